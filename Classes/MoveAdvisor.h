// The solver seen from the game: the board model in the search's form, the
// search's move as a direction, and a search run off the main thread whose
// answer comes back on the main thread, or not at all when the board it
// was asked about is no longer the board.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Board.h"
#include "solver/Bitboard.h"

namespace kavrel2048 {

solver::Bits bitsOf(const Board& board);
Direction directionOf(solver::Move m);
// "left", "right", "up" or "down".
const char* nameOf(Direction d);

}  // namespace kavrel2048
