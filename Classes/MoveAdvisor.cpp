#include "MoveAdvisor.h"

namespace kavrel2048 {

solver::Bits bitsOf(const Board& board) { return solver::pack(board.cells); }

Direction directionOf(solver::Move m) {
    switch (m) {
        case solver::Move::Left:
            return Direction::Left;
        case solver::Move::Right:
            return Direction::Right;
        case solver::Move::Up:
            return Direction::Up;
        case solver::Move::Down:
            break;
    }
    return Direction::Down;
}

const char* nameOf(Direction d) {
    switch (d) {
        case Direction::Left:
            return "left";
        case Direction::Right:
            return "right";
        case Direction::Up:
            return "up";
        case Direction::Down:
            break;
    }
    return "down";
}

}  // namespace kavrel2048
