// The search's board against the game's own: every move on many boards
// gives the same cells and score, and the search keeps its hands off the
// game's random stream and out of sure losses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "Board.h"
#include "solver/Bitboard.h"
#include "solver/Search.h"

namespace {

using kavrel2048::Board;
using kavrel2048::Direction;
using solver::Bits;
using solver::Move;

Direction directionOf(Move m) {
    switch (m) {
        case Move::Left:
            return Direction::Left;
        case Move::Right:
            return Direction::Right;
        case Move::Up:
            return Direction::Up;
        case Move::Down:
            break;
    }
    return Direction::Down;
}

// Boards with many equal neighbours and gaps, tiles up to 16384: the cases
// where merge order and packing matter.
Board randomBoard(std::mt19937& rng, int emptyPercent, int topExponent) {
    Board b;
    std::uniform_int_distribution<int> percent(0, 99), exponent(1, topExponent);
    for (auto& row : b.cells)
        for (int& v : row) v = percent(rng) < emptyPercent ? 0 : 1 << exponent(rng);
    return b;
}

std::string text(const int (&cells)[4][4]) {
    std::string out;
    for (const auto& row : cells) {
        for (int v : row) out += std::to_string(v) + " ";
        out += "/ ";
    }
    return out;
}

TEST(SolverBoard, EveryMoveMatchesTheGamesBoardOnRandomBoards) {
    std::mt19937 rng(2048);
    const struct {
        int emptyPercent;
        int topExponent;
    } kinds[] = {{0, 2}, {30, 3}, {50, 4}, {20, 14}, {80, 5}};
    for (const auto& kind : kinds)
        for (int i = 0; i < 4000; ++i) {
            Board board = randomBoard(rng, kind.emptyPercent, kind.topExponent);
            Bits bits = solver::pack(board.cells);
            int back[4][4];
            solver::unpack(bits, back);
            ASSERT_EQ(text(back), text(board.cells));
            for (Move m : solver::kMoves) {
                Board moved = board;
                std::uint32_t gain = 0;
                Bits after = solver::applyMove(bits, m, &gain);
                ASSERT_EQ(after != bits, board.canSlide(directionOf(m)))
                    << text(board.cells) << " move " << static_cast<int>(m);
                moved.slide(directionOf(m));
                int cells[4][4];
                solver::unpack(after, cells);
                ASSERT_EQ(text(cells), text(moved.cells))
                    << "from " << text(board.cells) << " move " << static_cast<int>(m);
                ASSERT_EQ(static_cast<int>(gain), moved.score) << text(board.cells);
            }
            bool stuck = true;
            for (Direction d : {Direction::Left, Direction::Right, Direction::Up, Direction::Down})
                stuck = stuck && !board.canSlide(d);
            ASSERT_EQ(solver::isOver(bits), stuck) << text(board.cells);
        }
}

TEST(SolverBoard, TransposeSwapsRowsAndColumns) {
    std::mt19937 rng(5);
    for (int i = 0; i < 200; ++i) {
        Bits b = (Bits(rng()) << 32) | rng();
        Bits t = solver::transpose(b);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) ASSERT_EQ(solver::exponentAt(t, c, r), solver::exponentAt(b, r, c));
        ASSERT_EQ(solver::transpose(t), b);
    }
}

TEST(SolverSearch, LeavesTheGamesRandomStreamAlone) {
    std::srand(99);
    int expected[8];
    for (int& x : expected) x = std::rand();

    std::srand(99);
    std::mt19937 rng(1);
    solver::Searcher searcher(solver::SpawnRules::game());
    for (int i = 0; i < 20; ++i) searcher.bestMove(solver::pack(randomBoard(rng, 40, 8).cells), {0, 3, 1e-3});
    for (int x : expected) EXPECT_EQ(std::rand(), x);
}

// Whether every spawn after move `m` leaves a board with no move.
bool surelyLost(Bits b, Move m) {
    Bits after = solver::applyMove(b, m);
    if (after == b) return false;
    for (int cell = 0; cell < 16; ++cell) {
        if ((after >> (4 * cell)) & 0xf) continue;
        for (Bits tile : {Bits{1}, Bits{2}})
            if (!solver::isOver(after | (tile << (4 * cell)))) return false;
    }
    return true;
}

TEST(SolverSearch, NeverChoosesASureLossWhenAnotherMoveLives) {
    std::mt19937 rng(77);
    int cases = 0;
    for (int i = 0; i < 200000 && cases < 300; ++i) {
        Board board = randomBoard(rng, 8, 4);
        Bits b = solver::pack(board.cells);
        int lost = 0, legal = 0;
        for (Move m : solver::kMoves) {
            if (solver::applyMove(b, m) == b) continue;
            ++legal;
            lost += surelyLost(b, m);
        }
        if (lost == 0 || lost == legal) continue;
        ++cases;
        for (auto rules : {solver::SpawnRules::game(), solver::SpawnRules::standard()}) {
            solver::Searcher searcher(rules);
            // One move deep sees only the board before the spawn.
            for (int depth : {2, 3}) {
                solver::SearchResult r = searcher.bestMove(b, {0, depth, 1e-4});
                ASSERT_TRUE(r.move.has_value());
                ASSERT_FALSE(surelyLost(b, *r.move)) << text(board.cells) << " depth " << depth;
            }
        }
    }
    EXPECT_GT(cases, 50);
}

TEST(SolverSearch, AnswersWithoutAMoveOnlyOnAFinishedBoard) {
    Board over;
    const int chess[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) over.cells[r][c] = chess[r][c];
    solver::Searcher searcher;
    EXPECT_FALSE(searcher.bestMove(solver::pack(over.cells)).move.has_value());

    Board columnsOnly;
    const int pairs[4][4] = {{2, 4, 8, 16}, {2, 4, 8, 16}, {32, 64, 128, 256}, {512, 1024, 2048, 4096}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) columnsOnly.cells[r][c] = pairs[r][c];
    auto r = searcher.bestMove(solver::pack(columnsOnly.cells), {0, 3, 1e-4});
    ASSERT_TRUE(r.move.has_value());
    EXPECT_TRUE(*r.move == Move::Up || *r.move == Move::Down);
}

// A clock that runs out during the first deeper search: the move found at
// the depth that finished stands, and it is a legal one.
TEST(SolverSearch, AClockThatRunsOutStillGivesALegalMove) {
    std::mt19937 rng(3);
    for (int i = 0; i < 50; ++i) {
        Board board = randomBoard(rng, 40, 9);
        Bits b = solver::pack(board.cells);
        if (solver::isOver(b)) continue;
        solver::Searcher searcher;
        std::int64_t now = 0;
        searcher.setClock([&now] { return now += 200000; });  // 0.2 ms a reading
        solver::SearchResult r = searcher.bestMove(b, {1.0, 10, 1e-6});
        ASSERT_TRUE(r.move.has_value());
        EXPECT_NE(solver::applyMove(b, *r.move), b) << text(board.cells);
        EXPECT_LT(r.depth, 10);
    }
}

}  // namespace
