// A screen that shows a game in progress and takes its moves, as the keys,
// the state report and the application's background handler see it.
#pragma once

#include "Board.h"

namespace engine {
class Node;
}

namespace kavrel2048 {

class PlaySession;

class PlayTarget {
public:
    virtual ~PlayTarget() = default;
    virtual const PlaySession& playSession() const = 0;
    // The move animation runs; moves wait for it to end.
    virtual bool isMoving() const = 0;
    // The score screen or the 2048 overlay when one covers the board.
    virtual engine::Node* overlay() const = 0;
    // The screen's node, and the board picture the tiles stand on.
    virtual engine::Node* playView() const = 0;
    virtual engine::Node* boardPicture() const = 0;
    // A move towards `d` as a key makes it: the same move, animations,
    // sounds, saved game and best score as a swipe. False when it moved
    // nothing (the board is busy, over, or cannot go that way).
    virtual bool playMove(Direction d) = 0;
    virtual bool Undo() = 0;
    // Opens the pause menu.
    virtual void cbMenuClick() = 0;
    // Stores the running game, unless it is over.
    virtual void SaveGameState() = 0;
    // Before the solver's first move in this game: from then on it is not
    // submitted or posted.
    virtual void MarkSolverPlayed() = 0;
};

}  // namespace kavrel2048
