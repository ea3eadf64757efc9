// The board as 64 bits for the search: sixteen 4-bit cells, each the
// exponent of its tile (0 empty, 1 for 2, ... 15 for 32768), row 0 in the
// low 16 bits and column 0 in the low nibble of its row. A move on a line
// is a lookup in a table made once, and a column move is a row move on the
// transposed board, so the four directions cannot disagree.
//
// The line move has the game's own semantics: pack towards the side, merge
// neighbours equal from the side outwards (a tile takes part in at most one
// merge), pack again. Two 32768 tiles do not merge here: a cell cannot hold
// more, and the search only needs to see such a board as a good one.
#pragma once

#include <cstdint>

namespace solver {

using Bits = std::uint64_t;

enum class Move { Left = 0, Right = 1, Up = 2, Down = 3 };
inline constexpr Move kMoves[4] = {Move::Left, Move::Right, Move::Up, Move::Down};
inline constexpr int kMaxExponent = 15;

// Cell values in the game's form (0 or a power of two; above 32768 counts
// as 32768) to bits, and back.
Bits pack(const int (&cells)[4][4]);
void unpack(Bits b, int (&cells)[4][4]);

inline int exponentAt(Bits b, int row, int column) {
    return static_cast<int>((b >> (16 * row + 4 * column)) & 0xf);
}
inline Bits withExponent(Bits b, int row, int column, int exponent) {
    int shift = 16 * row + 4 * column;
    return (b & ~(Bits{0xf} << shift)) | (Bits(exponent) << shift);
}

Bits transpose(Bits b);
int emptyCells(Bits b);

// The board after the move and the score it makes; equal to `b` when the
// move changes nothing.
Bits applyMove(Bits b, Move m, std::uint32_t* gain = nullptr);
// True when no move changes the board.
bool isOver(Bits b);
int maxExponent(Bits b);

// The left move of one row (nibble 0 towards the side): the row after it
// and the score it makes. Exposed for the evaluation tables.
std::uint16_t slideLineLeft(std::uint16_t line, std::uint32_t* gain);

}  // namespace solver
