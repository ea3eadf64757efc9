// Board rules: slides and merges in all four directions, which directions
// are open, the next goal, the end of the game and the spawn's value.
#include <cstring>

#include "PlayTestSupport.h"
#include "engine/core/Log.h"
#include "engine/nodes/Label.h"

namespace {

using playtest::PlayTest;

// Checks the board rules by writing a position with setBoard(), making a move and comparing the
// board, score, goal and tiles with worked-out results. Moves are made either by calling the Turn
// methods directly or by a swipe through the input path. Both change the board at once, while
// step(kMove) then runs the post-move step that settles the tiles and spawns a new one. Tests that
// depend on the spawn find or replay a seed first and call srand() right before the code that
// draws, because other draws in between would shift the sequence.
enum class Dir { Left, Right, Up, Down };

const char* name(Dir d) {
    switch (d) {
        case Dir::Left:
            return "left";
        case Dir::Right:
            return "right";
        case Dir::Up:
            return "up";
        default:
            return "down";
    }
}

// A line is read along the axis of the move, from the side the tiles go to
// for left/up; right/down reuse the same case mirrored.
struct LineCase {
    int line[4];
    // The expected line before the spawn, with index 0 at the side the tiles move to.
    int packed[4];  // after a move towards index 0
    // Sum of the merged tiles' new values: 8 8 16 16 gives 16 + 32 = 48, and a plain slide gives
    // 0.
    int gained;
};

// Pairs are formed from the target side, so 2 2 2 0 becomes 4 2 and not 2 4. Every entry changes
// under its move, which the availability assertion in the test relies on; a line that is already
// packed and has no pair would fail there.
const LineCase kLines[] = {
    {{2, 2, 2, 2}, {4, 4, 0, 0}, 8}, {{2, 2, 4, 0}, {4, 4, 0, 0}, 4},  // the new 4 does not merge again
    {{4, 4, 8, 0}, {8, 8, 0, 0}, 8},                                   // nor the new 8
    {{2, 0, 0, 2}, {4, 0, 0, 0}, 4}, {{0, 2, 2, 2}, {4, 2, 0, 0}, 4}, {{2, 2, 2, 0}, {4, 2, 0, 0}, 4},
    {{0, 0, 0, 8}, {8, 0, 0, 0}, 0}, {{4, 0, 4, 4}, {8, 4, 0, 0}, 8}, {{8, 8, 16, 16}, {16, 32, 0, 0}, 48},
    {{2, 4, 0, 2}, {2, 4, 2, 0}, 0},
};

// Cell (line i, position k) of a move in direction d.
int& cellOf(int (&board)[4][4], Dir d, int i, int k) {
    // k counts away from the side the tiles move to, so k = 0 is column 3 for Right and row 3 for
    // Down. Returning a reference lets the same mapping write both the start and the expected
    // board.
    switch (d) {
        case Dir::Left:
            return board[i][k];
        case Dir::Right:
            return board[i][3 - k];
        case Dir::Up:
            return board[k][i];
        default:
            return board[3 - k][i];
    }
}

class BoardMoves : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        launch();
    }

    bool available(Dir d) {
        switch (d) {
            case Dir::Left:
                return play()->CheckHorizontalAvailableLeft();
            case Dir::Right:
                return play()->CheckHorizontalAvailableRight();
            case Dir::Up:
                return play()->CheckVerticalAvailableUp();
            default:
                return play()->CheckVerticalAvailableDown();
        }
    }
    // Calls the move directly, without a touch, so no gesture handling or availability check comes
    // before it.
    void turn(Dir d) {
        switch (d) {
            case Dir::Left:
                play()->TurnLeft();
                break;
            case Dir::Right:
                play()->TurnRight();
                break;
            case Dir::Up:
                play()->TurnUp();
                break;
            default:
                play()->TurnDown();
                break;
        }
    }
};

TEST_F(BoardMoves, EveryLineSlidesAndMergesTheSameWayInEveryDirection) {
    int caseIndex = 0;
    for (const LineCase& c : kLines) {
        ++caseIndex;
        int dirIndex = 0;
        for (Dir d : {Dir::Left, Dir::Right, Dir::Up, Dir::Down}) {
            // Each case runs on a different line per direction, so every line index is used.
            const int line = (caseIndex + dirIndex++) % 4;
            SCOPED_TRACE(std::string(name(d)) + " line " + std::to_string(line) + " case " +
                         std::to_string(c.line[0]) + " " + std::to_string(c.line[1]) + " " +
                         std::to_string(c.line[2]) + " " + std::to_string(c.line[3]));
            int start[4][4] = {};
            for (int k = 0; k < 4; ++k) cellOf(start, d, line, k) = c.line[k];
            setBoard(start);
            int scoreBefore = play()->session.board.score = 100;

            ASSERT_TRUE(available(d));
            turn(d);
            int expected[4][4] = {};
            for (int k = 0; k < 4; ++k) cellOf(expected, d, line, k) = c.packed[k];
            EXPECT_TRUE(boardIs(expected)) << boardText();
            EXPECT_EQ(play()->session.board.score - scoreBefore, c.gained);
            EXPECT_TRUE(play()->absorbedTiles.empty());

            // The post-move step settles the tiles on the new values and adds one.
            step(kMove);
            EXPECT_FALSE(play()->isRunning);
            int filled = 0;
            for (int v : c.packed) filled += v != 0;
            EXPECT_EQ(tileCount(), filled + 1);
            expectTilesMatchBoard();
            play()->isTouchUsed = false;
        }
    }
}

struct OpenCase {
    const char* what;
    int board[4][4];
    bool left, right, up, down;
};

// A direction is open when some tile has a gap ahead of it or an equal tile next to it along that
// axis. In 2 4 4 16 no gap exists, yet left and right are open because of the 4s; up is closed
// because the row is already at the top. The four flags read left, right, up, down.
const OpenCase kOpen[] = {
    {"tile in the top-left corner",
     {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     false,
     true,
     false,
     true},
    {"tile in the bottom-right corner",
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 8}},
     true,
     false,
     true,
     false},
    {"full row without pairs",
     {{2, 4, 8, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     false,
     false,
     false,
     true},
    {"horizontal pair in a full row",
     {{2, 4, 4, 16}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     true,
     true,
     false,
     true},
    {"packed left, gap on the right",
     {{2, 4, 0, 0}, {8, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
     false,
     true,
     false,
     true},
    {"vertical pair in a full column",
     {{2, 0, 0, 0}, {8, 0, 0, 0}, {8, 0, 0, 0}, {4, 0, 0, 0}},
     false,
     true,
     true,
     true},
    {"full column without pairs",
     {{2, 0, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}, {16, 0, 0, 0}},
     false,
     true,
     false,
     false},
};

// Redrawing random cells until one is empty would never end on a full board, so AddElement() has
// to detect this case and return.
TEST_F(BoardMoves, SpawnOnAFullBoardAddsNothingAndSaysSo) {
    std::vector<std::string> lines;
    // The sink writes to a local vector by reference and must be removed before the test returns.
    int sink = engine::addLogSink([&](const std::string& line) { lines.push_back(line); });
    int full[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) full[r][c] = (r + c) % 2 ? 4 : 2;
    setBoard(full);
    // The board array alone would not reveal a tile node added to the scene without a cell, so the
    // child count is compared too.
    const size_t children = play()->gameBoard->getChildrenCount();
    play()->AddElement();
    engine::removeLogSink(sink);
    EXPECT_TRUE(boardIs(full)) << boardText();
    EXPECT_EQ(play()->gameBoard->getChildrenCount(), children);
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("no empty cell") != std::string::npos; }),
              lines.end());
}

TEST_F(BoardMoves, OpenDirectionsAreThoseThatChangeTheBoard) {
    for (const OpenCase& c : kOpen) {
        SCOPED_TRACE(c.what);
        setBoard(c.board);
        EXPECT_EQ(play()->CheckHorizontalAvailableLeft(), c.left);
        EXPECT_EQ(play()->CheckHorizontalAvailableRight(), c.right);
        EXPECT_EQ(play()->CheckVerticalAvailableUp(), c.up);
        EXPECT_EQ(play()->CheckVerticalAvailableDown(), c.down);
    }
}

TEST_F(BoardMoves, SwipeTowardsABlockedSideChangesNothing) {
    const int start[4][4] = {{2, 4, 8, 16}, {4, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    const struct {
        const char* swipe;
        bool moves;
    } cases[] = {{"left", false}, {"up", false}, {"right", true}, {"down", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.swipe);
        setBoard(start);
        play()->session.board.score = 12;
        step(0.3);  // tiles grown in
        swipe(c.swipe);
        EXPECT_EQ(play()->isRunning, c.moves);
        step(kMove);
        if (c.moves) {
            EXPECT_EQ(tileCount(), 6);
        } else {
            EXPECT_TRUE(boardIs(start)) << boardText();
            EXPECT_EQ(play()->session.board.score, 12);
            for (int r = 0; r < 4; ++r)
                for (int col = 0; col < 4; ++col)
                    if (ObjectT* tile = play()->tiles[r][col]) {
                        EXPECT_EQ(tile->getNumberOfRunningActions(), 0u);
                    }
        }
    }
}

TEST_F(BoardMoves, GoalRisesToTwiceTheMergeThatReachedIt) {
    const struct {
        int row[4];
        int goal;
    } cases[] = {
        {{4, 4, 0, 0}, 16},     // 8 stays below the goal
        {{8, 8, 0, 0}, 32},     // 16 reaches it
        {{32, 32, 0, 0}, 128},  // 64 jumps past 32 straight to 128
        {{8, 8, 16, 16}, 64},   // 16 then 32 in one move
        {{16, 16, 2, 2}, 64},   // the smaller merge after the larger one does not lower it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.goal);
        const int start[4][4] = {{c.row[0], c.row[1], c.row[2], c.row[3]}, {}, {}, {}};
        setBoard(start);
        play()->session.board.goal = 16;
        play()->TurnLeft();
        EXPECT_EQ(play()->session.board.goal, c.goal);
        EXPECT_EQ(play()->goalLabel->getString(),
                  "YOUR NEXT GOAL IS TO GET THE " + std::to_string(c.goal) + " TILE!");
        step(kMove);
        play()->isTouchUsed = false;
    }
}

TEST_F(BoardMoves, GameEndsOnlyOnAFullBoardWithoutEqualNeighbours) {
    const int chess[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}};
    setBoard(chess);
    EXPECT_TRUE(play()->CheckFullElement());
    EXPECT_TRUE(play()->CheckGameOver());

    int pairInRow[4][4];
    std::memcpy(pairInRow, chess, sizeof chess);
    pairInRow[3][3] = 4;  // equals its left neighbour
    setBoard(pairInRow);
    EXPECT_FALSE(play()->CheckGameOver());

    int pairInColumn[4][4];
    std::memcpy(pairInColumn, chess, sizeof chess);
    pairInColumn[0][0] = 4;  // equals the cell below it
    // The chessboard has a 4 here, which would also pair with the new corner; the 8 leaves the
    // vertical pair as the only one.
    pairInColumn[0][1] = 8;
    setBoard(pairInColumn);
    EXPECT_FALSE(play()->CheckGameOver());
}

// The last free cell is filled by the move's spawn: a 2 completes a
// chessboard of 2 and 4 (over); a 4 sits next to a 4 (play goes on).
TEST_F(BoardMoves, SpawnThatFillsTheBoardEndsTheGameOnlyWithoutAMerge) {
    const int start[4][4] = {{0, 4, 2, 4}, {2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}};
    const int afterSlide[4][4] = {{4, 2, 4, 0}, {2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}};
    for (int spawned : {2, 4}) {
        SCOPED_TRACE(spawned);
        setBoard(start);
        play()->session.over = false;
        int overBefore = eventCount("GameOver");
        step(0.3);
        unsigned seed =
            playtest::seedFor(afterSlide, [&](const playtest::Spawn& s) { return s.value == spawned; });
        swipe("left");
        ASSERT_TRUE(boardIs(afterSlide)) << boardText();
        srand(seed);
        step(kMove);
        EXPECT_EQ(play()->session.board.cells[0][3], spawned);
        EXPECT_TRUE(play()->CheckFullElement());
        EXPECT_EQ(play()->session.over, spawned == 2);
        EXPECT_EQ(eventCount("GameOver") - overBefore, spawned == 2 ? 1 : 0);
    }
}

TEST_F(BoardMoves, BoardWithAFreeCellLeftAfterTheSpawnGoesOn) {
    // Two isolated holes after the slide; the spawn fills one, the other stays
    // free with no equal neighbours anywhere.
    const int start[4][4] = {{0, 8, 16, 8}, {16, 8, 16, 8}, {0, 8, 16, 8}, {16, 8, 16, 8}};
    setBoard(start);
    step(0.3);
    swipe("left");
    step(kMove);
    EXPECT_EQ(tileCount(), 15);
    EXPECT_FALSE(play()->session.over);
    EXPECT_EQ(eventCount("GameOver"), 0);
}

TEST_F(BoardMoves, SpawnValueFollowsTheHundredAndOneSidedDraw) {
    // Seeds whose value draw lands on the edges of the 4 range.
    const struct {
        int draw;
        int value;
    } cases[] = {{0, 4}, {20, 4}, {21, 2}, {100, 2}};
    const int empty[4][4] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.draw);
        unsigned seed = 0;
        int row = -1, column = -1;
        for (unsigned s = 1; s < 200000 && seed == 0; ++s) {
            srand(s);
            int r = rand() % 4, col = rand() % 4;
            if (rand() % 101 == c.draw) {
                seed = s;
                row = r;
                column = col;
            }
        }
        ASSERT_NE(seed, 0u);
        setBoard(empty);
        srand(seed);
        play()->AddElement();
        EXPECT_EQ(play()->session.board.cells[row][column], c.value);
        EXPECT_EQ(tileCount(), 1);
    }
}

TEST_F(BoardMoves, SpawnRedrawsUntilItFindsAnEmptyCell) {
    const int almostFull[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 0, 4}, {4, 2, 4, 2}};
    for (unsigned seed : {3u, 11u, 12345u}) {
        SCOPED_TRACE(seed);
        setBoard(almostFull);
        playtest::Spawn expected = playtest::replaySpawn(almostFull, seed);
        srand(seed);
        play()->AddElement();
        EXPECT_EQ(expected.row, 2);
        EXPECT_EQ(expected.column, 2);
        EXPECT_EQ(play()->session.board.cells[2][2], expected.value);
    }
}

}  // namespace
