#include "solver/Bitboard.h"

#include <array>

namespace solver {

namespace {

std::uint16_t reverseLine(std::uint16_t line) {
    return static_cast<std::uint16_t>(((line & 0xf) << 12) | ((line & 0xf0) << 4) | ((line & 0xf00) >> 4) |
                                      (line >> 12));
}

struct LineTables {
    // Each entry is the changed bits (old xor new) of a row, so that one
    // xor applies it; the right move is stored already reversed.
    std::array<std::uint16_t, 65536> left;
    std::array<std::uint16_t, 65536> right;
    std::array<std::uint32_t, 65536> gain;
    LineTables() {
        for (std::uint32_t i = 0; i < 65536; ++i) {
            auto line = static_cast<std::uint16_t>(i);
            std::uint32_t g = 0;
            left[i] = static_cast<std::uint16_t>(line ^ slideLineLeft(line, &g));
            gain[i] = g;
            std::uint16_t rev = reverseLine(line);
            right[i] = static_cast<std::uint16_t>(line ^ reverseLine(slideLineLeft(rev, nullptr)));
        }
    }
};

const LineTables& tables() {
    static const LineTables t;
    return t;
}

// The right move makes the same score as the left move of the reversed row.
std::uint32_t rightGain(std::uint16_t line) { return tables().gain[reverseLine(line)]; }

Bits moveRows(Bits b, bool towardsColumn0, std::uint32_t* gain) {
    const LineTables& t = tables();
    Bits out = b;
    std::uint32_t g = 0;
    for (int r = 0; r < 4; ++r) {
        auto line = static_cast<std::uint16_t>(b >> (16 * r));
        out ^= Bits(towardsColumn0 ? t.left[line] : t.right[line]) << (16 * r);
        if (gain) g += towardsColumn0 ? t.gain[line] : rightGain(line);
    }
    if (gain) *gain = g;
    return out;
}

}  // namespace

std::uint16_t slideLineLeft(std::uint16_t line, std::uint32_t* gain) {
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = (line >> (4 * k)) & 0xf;
    int packed[4] = {0, 0, 0, 0};
    int n = 0;
    for (int x : v)
        if (x) packed[n++] = x;
    int out[4] = {0, 0, 0, 0};
    int o = 0;
    std::uint32_t g = 0;
    for (int k = 0; k < n; ++k) {
        if (k + 1 < n && packed[k] == packed[k + 1] && packed[k] < kMaxExponent) {
            out[o++] = packed[k] + 1;
            g += 1u << (packed[k] + 1);
            ++k;
        } else {
            out[o++] = packed[k];
        }
    }
    if (gain) *gain = g;
    return static_cast<std::uint16_t>(out[0] | (out[1] << 4) | (out[2] << 8) | (out[3] << 12));
}

Bits pack(const int (&cells)[4][4]) {
    Bits b = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int e = 0;
            for (int v = cells[r][c]; v > 1 && e < kMaxExponent; v >>= 1) ++e;
            b = withExponent(b, r, c, e);
        }
    return b;
}

void unpack(Bits b, int (&cells)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int e = exponentAt(b, r, c);
            cells[r][c] = e ? 1 << e : 0;
        }
}

// Swaps the board over its main diagonal: 2x2 blocks of cells, then cells.
Bits transpose(Bits x) {
    Bits a1 = x & 0xF0F00F0FF0F00F0FULL;
    Bits a2 = x & 0x0000F0F00000F0F0ULL;
    Bits a3 = x & 0x0F0F00000F0F0000ULL;
    Bits a = a1 | (a2 << 12) | (a3 >> 12);
    Bits b1 = a & 0xFF00FF0000FF00FFULL;
    Bits b2 = a & 0x00FF00FF00000000ULL;
    Bits b3 = a & 0x00000000FF00FF00ULL;
    return b1 | (b2 >> 24) | (b3 << 24);
}

int emptyCells(Bits b) {
    // A nibble is empty when none of its four bits is set.
    Bits any = b | (b >> 1);
    any |= any >> 2;
    any &= 0x1111111111111111ULL;
    return 16 - __builtin_popcountll(any);
}

Bits applyMove(Bits b, Move m, std::uint32_t* gain) {
    switch (m) {
        case Move::Left:
            return moveRows(b, true, gain);
        case Move::Right:
            return moveRows(b, false, gain);
        case Move::Up:
            return transpose(moveRows(transpose(b), true, gain));
        case Move::Down:
            break;
    }
    return transpose(moveRows(transpose(b), false, gain));
}

bool isOver(Bits b) {
    for (Move m : kMoves)
        if (applyMove(b, m) != b) return false;
    return true;
}

int maxExponent(Bits b) {
    int best = 0;
    for (; b; b >>= 4)
        if (static_cast<int>(b & 0xf) > best) best = static_cast<int>(b & 0xf);
    return best;
}

}  // namespace solver
