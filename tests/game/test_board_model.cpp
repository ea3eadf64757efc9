// The board on its own: slides, merges, availability, goal, end of game and
// the spawn, with no scene, no tiles and no engine.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Board.h"

namespace {

using kavrel2048::Board;
using kavrel2048::Cell;
using kavrel2048::Direction;

const Direction kAll[] = {Direction::Left, Direction::Right, Direction::Up, Direction::Down};

std::string name(Direction d) {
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

std::string text(const Board& b) {
    std::string out;
    for (const auto& row : b.cells) {
        for (int v : row) out += std::to_string(v) + " ";
        out += "/ ";
    }
    return out;
}

// A line read from the side the tiles move to, and what a move makes of it.
// A merge mark stays on the cell where the merge happened, also when the
// second slide carries the tile on (2 2 2 2: the second 4 ends at 1, the
// mark at 2), as the scene has always drawn it.
struct LineCase {
    int line[4];
    int packed[4];
    int gained;
    bool merged[4];
};

const LineCase kLines[] = {
    {{2, 2, 2, 2}, {4, 4, 0, 0}, 8, {true, false, true, false}},
    {{2, 2, 4, 0}, {4, 4, 0, 0}, 4, {true, false, false, false}},  // the new 4 stays apart from the old one
    {{4, 4, 8, 0}, {8, 8, 0, 0}, 8, {true, false, false, false}},
    {{2, 0, 0, 2}, {4, 0, 0, 0}, 4, {true, false, false, false}},
    {{0, 2, 2, 2}, {4, 2, 0, 0}, 4, {true, false, false, false}},
    {{2, 2, 2, 0}, {4, 2, 0, 0}, 4, {true, false, false, false}},
    {{0, 0, 0, 8}, {8, 0, 0, 0}, 0, {}},
    {{4, 0, 4, 4}, {8, 4, 0, 0}, 8, {true, false, false, false}},
    {{8, 8, 16, 16}, {16, 32, 0, 0}, 48, {true, false, true, false}},
    {{2, 4, 0, 2}, {2, 4, 2, 0}, 0, {}},
    {{0, 4, 0, 4}, {8, 0, 0, 0}, 8, {true, false, false, false}},
};

// Follows every tile through the observer's reports, the way the scene
// moves its nodes.
class Tracker : public kavrel2048::MoveObserver {
public:
    explicit Tracker(const Board& b) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) ids[r][c] = b.cells[r][c] ? r * 4 + c + 1 : 0;
    }
    void shifted(Cell from, Cell to) override {
        EXPECT_EQ(ids[to.row][to.column], 0) << "shifted onto a tile";
        EXPECT_NE(ids[from.row][from.column], 0) << "shifted an empty cell";
        ids[to.row][to.column] = ids[from.row][from.column];
        ids[from.row][from.column] = 0;
    }
    void mergedInto(Cell into, Cell from) override {
        EXPECT_NE(ids[into.row][into.column], 0);
        absorbed.push_back({ids[from.row][from.column], into});
        ids[from.row][from.column] = 0;
    }
    void goalRaised(int goal) override { goals.push_back(goal); }

    struct Absorbed {
        int id;
        Cell into;
    };
    int ids[4][4];
    std::vector<Absorbed> absorbed;
    std::vector<int> goals;
};

TEST(BoardModel, EveryLineSlidesTheSameWayInEveryDirectionAndOnEveryLine) {
    for (const LineCase& c : kLines)
        for (Direction d : kAll)
            for (int line = 0; line < 4; ++line) {
                SCOPED_TRACE(name(d) + " line " + std::to_string(line) + " case " +
                             std::to_string(c.line[0]) + " " + std::to_string(c.line[1]) + " " +
                             std::to_string(c.line[2]) + " " + std::to_string(c.line[3]));
                Board b;
                b.score = 100;
                for (int k = 0; k < 4; ++k) b.at(Board::cellOf(d, line, k)) = c.line[k];
                bool changes = false;
                for (int k = 0; k < 4; ++k) changes |= c.line[k] != c.packed[k];
                EXPECT_EQ(b.canSlide(d), changes);

                Tracker tiles(b);
                b.slide(d, &tiles);
                Board expected;
                for (int k = 0; k < 4; ++k) expected.at(Board::cellOf(d, line, k)) = c.packed[k];
                for (int r = 0; r < 4; ++r)
                    for (int col = 0; col < 4; ++col) {
                        EXPECT_EQ(b.cells[r][col], expected.cells[r][col]) << text(b);
                        // Every value has exactly its own tile, no empty cell keeps one.
                        EXPECT_EQ(tiles.ids[r][col] != 0, b.cells[r][col] != 0) << r << "," << col;
                    }
                for (int k = 0; k < 4; ++k) {
                    Cell cell = Board::cellOf(d, line, k);
                    EXPECT_EQ(b.merged[cell.row][cell.column], c.merged[k]) << "position " << k;
                }
                EXPECT_EQ(b.score - 100, c.gained);
                EXPECT_EQ(b.scoreChanged, c.gained != 0);
                // A swallowed tile goes to a cell that merged.
                for (const auto& a : tiles.absorbed) {
                    EXPECT_NE(a.id, 0);
                    EXPECT_TRUE(b.merged[a.into.row][a.into.column]);
                }
            }
}

TEST(BoardModel, TilesKeepTheirIdentityThroughAMove) {
    // 2 2 4 0 moved left: the first 2 stays and doubles, the second 2 is
    // swallowed into column 0, the 4 slides to column 1.
    Board b;
    b.cells[1][0] = 2;
    b.cells[1][1] = 2;
    b.cells[1][2] = 4;
    Tracker tiles(b);
    const int first = tiles.ids[1][0], second = tiles.ids[1][1], four = tiles.ids[1][2];
    b.slide(Direction::Left, &tiles);
    EXPECT_EQ(tiles.ids[1][0], first);
    EXPECT_EQ(tiles.ids[1][1], four);
    ASSERT_EQ(tiles.absorbed.size(), 1u);
    EXPECT_EQ(tiles.absorbed[0].id, second);
    EXPECT_EQ(tiles.absorbed[0].into, (Cell{1, 0}));
}

TEST(BoardModel, MovesOverTheWholeBoardKeepLinesApart) {
    Board b;
    const int start[4][4] = {{2, 2, 0, 4}, {0, 0, 0, 0}, {8, 0, 8, 8}, {2, 4, 8, 16}};
    std::copy(&start[0][0], &start[0][0] + 16, &b.cells[0][0]);
    ASSERT_TRUE(b.canSlide(Direction::Right));
    b.slide(Direction::Right);
    const int right[4][4] = {{0, 0, 4, 4}, {0, 0, 0, 0}, {0, 0, 8, 16}, {2, 4, 8, 16}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(b.cells[r][c], right[r][c]) << text(b);
    EXPECT_EQ(b.score, 4 + 16);

    ASSERT_TRUE(b.canSlide(Direction::Down));
    b.clearMerged();
    b.slide(Direction::Down);
    const int down[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 4, 4}, {2, 4, 16, 32}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(b.cells[r][c], down[r][c]) << text(b);
    EXPECT_TRUE(b.merged[3][2]);
    EXPECT_TRUE(b.merged[3][3]);
    EXPECT_FALSE(b.merged[2][2]);
    EXPECT_EQ(b.score, 20 + 16 + 32);
}

TEST(BoardModel, ABlockedSideIsNotOpen) {
    Board b;
    const int packedLeft[4][4] = {{2, 4, 0, 0}, {8, 0, 0, 0}, {0, 0, 0, 0}, {4, 2, 4, 2}};
    std::copy(&packedLeft[0][0], &packedLeft[0][0] + 16, &b.cells[0][0]);
    EXPECT_FALSE(b.canSlide(Direction::Left));
    EXPECT_TRUE(b.canSlide(Direction::Right));
    EXPECT_TRUE(b.canSlide(Direction::Up));    // row 3 rises into the empty row 2
    EXPECT_TRUE(b.canSlide(Direction::Down));  // the 8 falls into the empty row 2
    Board empty;
    for (Direction d : kAll) EXPECT_FALSE(empty.canSlide(d)) << name(d);
}

TEST(BoardModel, TheGoalFollowsEachMergeInScanOrder) {
    struct GoalCase {
        int line[4];
        int goalBefore;
        std::vector<int> raised;
    };
    const GoalCase cases[] = {
        {{4, 4, 0, 0}, 16, {}},                     // 8 is below the goal
        {{8, 8, 0, 0}, 16, {32}},                   // reaching it doubles it
        {{32, 32, 0, 0}, 16, {128}},                // past it goes straight to twice the merge
        {{8, 8, 16, 16}, 16, {32, 64}},             // 16 then 32, in the order of the scan
        {{16, 16, 8, 8}, 16, {64}},                 // 32 first, then 16 is below the new goal
        {{1 << 30, 1 << 30, 0, 0}, 16, {INT_MAX}},  // sums stick at the top instead of wrapping
    };
    for (const GoalCase& c : cases) {
        Board b;
        b.goal = c.goalBefore;
        for (int k = 0; k < 4; ++k) b.cells[2][k] = c.line[k];
        Tracker t(b);
        b.slide(Direction::Left, &t);
        EXPECT_EQ(t.goals, c.raised) << c.line[0] << " " << c.line[1] << " " << c.line[2] << " " << c.line[3];
        EXPECT_EQ(b.goal, c.raised.empty() ? c.goalBefore : c.raised.back());
    }
}

TEST(BoardModel, TheGameEndsOnlyOnAFullBoardWithoutEqualNeighbours) {
    Board chess;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) chess.cells[r][c] = (r + c) % 2 ? 4 : 2;
    EXPECT_TRUE(chess.full());
    EXPECT_FALSE(chess.hasEqualNeighbours());
    for (Direction d : kAll) EXPECT_FALSE(chess.canSlide(d));

    Board rowPair = chess;
    rowPair.cells[3][3] = 4;  // equal to its left neighbour
    EXPECT_TRUE(rowPair.hasEqualNeighbours());
    EXPECT_TRUE(rowPair.canSlide(Direction::Left));
    Board columnPair = chess;
    columnPair.cells[0][0] = 4;  // equal to the cell below
    EXPECT_TRUE(columnPair.hasEqualNeighbours());
    EXPECT_TRUE(columnPair.canSlide(Direction::Up));

    Board gap = chess;
    gap.cells[1][2] = 0;
    EXPECT_FALSE(gap.full());
}

// Plays back a fixed list of draws.
struct Draws {
    std::vector<int> values;
    size_t next = 0;
    int operator()() {
        EXPECT_LT(next, values.size()) << "drew more than expected";
        return next < values.size() ? values[next++] : 0;
    }
};

TEST(BoardModel, SpawnDrawsRowColumnUntilEmptyThenTheValue) {
    struct SpawnCase {
        std::vector<int> draws;
        Cell cell;
        int value;
    };
    const SpawnCase cases[] = {
        {{6, 3, 20}, {2, 3}, 4},         // 6 mod 4 = row 2; 20 is the last draw giving a 4
        {{0, 1, 21}, {0, 1}, 2},         // 21 is the first giving a 2
        {{0, 0, 5, 2, 100}, {1, 2}, 2},  // (0, 0) is taken: both are drawn again
        {{0, 0, 1, 1, 101}, {1, 1}, 4},  // 101 mod 101 = 0
    };
    for (const SpawnCase& c : cases) {
        Board b;
        b.cells[0][0] = 8;
        Draws draws{c.draws};
        auto s = b.spawn(std::ref(draws));
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->cell, c.cell);
        EXPECT_EQ(s->value, c.value);
        EXPECT_EQ(b.cells[c.cell.row][c.cell.column], c.value);
        EXPECT_EQ(draws.next, c.draws.size());
    }
}

TEST(BoardModel, SpawnOnAFullBoardIsRefusedWithoutDrawing) {
    Board b;
    for (auto& row : b.cells)
        for (int& v : row) v = 2;
    Draws none;
    const Board before = b;
    EXPECT_FALSE(b.spawn(std::ref(none)).has_value());
    EXPECT_EQ(none.next, 0u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(b.cells[r][c], before.cells[r][c]);

    // The last empty cell is found however many draws miss it.
    b.cells[3][1] = 0;
    Draws misses{{0, 0, 1, 1, 2, 2, 3, 3, 3, 1, 50}};
    auto s = b.spawn(std::ref(misses));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->cell, (Cell{3, 1}));
    EXPECT_TRUE(b.full());
}

}  // namespace
