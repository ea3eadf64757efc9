// The hint and the autoplayer of the play screen. The hint shows the
// solver's move for the board as it stands as an arrow over the board
// until the board changes; the autoplayer asks for a move whenever the
// board takes one and plays it through the screen's move path, as a key
// does, so it goes the same way as a player's move. Searches run on the advisor's thread: the screen never
// waits for one, and an answer about a board that has changed since is
// dropped.
#pragma once

#include <optional>

#include "Board.h"
#include "MoveAdvisor.h"
#include "engine/nodes/Node.h"

namespace engine {
class EventListenerTouchOneByOne;
class Sprite;
namespace ui {
class Button;
}
}  // namespace engine

namespace kavrel2048 {

class PlayTarget;

class PlayAssistant : public engine::Node {
public:
    static constexpr const char* kName = "playAssistant";
    // Added to `play` (which must have built its board picture).
    static PlayAssistant* create(PlayTarget* play);
    bool init(PlayTarget* play);
    // The assistant of a play screen's node, if it has one.
    static PlayAssistant* of(const engine::Node* play);
    // The solver's time for one move, for every assistant from now on.
    static void setThinkMs(double ms);
    // Under a manual clock: the frame after a question waits for its answer.
    static void setAnswerByNextFrame(bool wait);

    void requestHint();
    void toggleAutoplay();
    // A key or a touch of the player's: control goes back at once.
    void handBack();
    bool isAutoplaying() const { return autoplay_; }
    // The direction the arrow shows, if it shows.
    std::optional<Direction> hint() const { return hint_; }

    // Places the hint button for the orientation.
    void layout();
    void onEnter() override;
    void onExit() override;
    ~PlayAssistant() override;

private:
    PlayAssistant() = default;
    // Only ever made for a play scene.
    using engine::Node::init;
    solver::Bits boardBits() const;
    void ask(bool forAutoplay);
    void answered(solver::Bits asked, bool forAutoplay, std::optional<Direction> move);
    void showArrow(std::optional<Direction> d);
    void step();

    PlayTarget* play_ = nullptr;  // the parent
    engine::Sprite* arrow_ = nullptr;
    engine::ui::Button* button_ = nullptr;
    engine::EventListenerTouchOneByOne* touchWatch_ = nullptr;
    std::unique_ptr<MoveAdvisor> advisor_;
    std::optional<Direction> hint_;
    solver::Bits hintBoard_ = 0;
    bool autoplay_ = false;
    bool waiting_ = false;
};

}  // namespace kavrel2048
