// What keys and gamepad buttons mean in the game. The engine hands over
// plain key presses; this turns them into moves on the board (arrows, WASD,
// the D-pad and the left stick), the back key (Escape, the phone's back key,
// the gamepad's B), undo (Ctrl+Z or U), the pause menu (the gamepad's
// Start), the hint (H, the gamepad's Y), autoplay (P, the gamepad's X; any
// other key hands the board back), and focus moves between buttons (Tab, Shift+Tab, arrows where
// there is no board; Enter, Space or the gamepad's A press).
//
// While a move animates one move key is kept and played the moment the
// move ends; later ones are dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Board.h"
#include "engine/core/Ref.h"
#include "engine/events/InputEvent.h"

namespace engine {
class Node;
}

namespace kavrel2048 {

class PlayTarget;

class KeyboardControl {
public:
    static KeyboardControl* getInstance();

    // Makes this the input router's key handler.
    void install();
    void handle(const engine::KeyPress& press);

    // The play scene while a move animates; clearing plays a kept move.
    void setMoveBusy(bool busy);
    bool isMoveBusy() const { return moveBusy_; }
    bool hasPendingMove() const { return pendingMove_.has_value(); }
    void dropPendingMove() { pendingMove_.reset(); }

    // The back key on whatever is on top: a message box, the top dialog,
    // a pushed screen or the play scene. False when it did nothing.
    bool back();
    // "left", "right", "up", "down" for the move keys, "" for the rest.
    static std::string moveFor(const engine::KeyPress& press);
    // The play screen when its board takes moves: on top, no dialog, no
    // message box, no overlay over the board.
    static PlayTarget* activeBoard();

    // The buttons Tab moves between: those of the top message box, else of
    // the top dialog, else of the screen (the score screen over the board
    // when it is up), visible, answering and on screen, in reading order.
    static std::vector<engine::Node*> focusableButtons();
    // Moves the focus ring to the next (+1) or previous (-1) button.
    void moveFocus(int step);
    // Presses the button with the focus ring as a tap would; false without one.
    bool pressFocused();
    engine::Node* focused() const;
    // The ring drawn around the focused button (null before the first Tab).
    engine::Node* ring() const { return ring_.get(); }

private:
    KeyboardControl() = default;
    void move(Direction direction);
    // The hint and autoplay keys; true when the key was one of them.
    bool handleAssistantKey(const engine::KeyPress& press);
    void placeRing();
    void hideRing();
    // Every frame: keeps the ring on its button while the button is focusable.
    void followFocus();

    bool moveBusy_ = false;
    std::optional<Direction> pendingMove_;
    engine::Node* focused_ = nullptr;  // weak: checked against focusableButtons() before use
    engine::RefPtr<engine::Node> ring_;
};

}  // namespace kavrel2048
