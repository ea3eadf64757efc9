// The running game stored on going to the background and resumed by a new
// play scene, and the best-board file written after every new best score.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "BestBoard.h"
#include "GameApplication.h"
#include "PlayTestSupport.h"
#include "ResultManager.h"
#include "engine/core/Ref.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Plist.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "support/HeldWriter.h"

namespace {

using playtest::PlayTest;

// Shorthand for the shared settings object. It is asked for again on each use instead of being
// kept, so no test holds a pointer of its own.
engine::Settings* settings() { return engine::Settings::getInstance(); }

// The row digit is followed directly by the column digit with no separator, so cell (1, 2) is
// KEY_VALUE_12. The keys stay distinct because both indices run from 0 to 3 and take a single
// digit.
std::string cellKey(int r, int c) { return "KEY_VALUE_" + std::to_string(r) + std::to_string(c); }

int tileCountOf(const MainPlayScene* p) {
    int n = 0;
    for (auto& row : p->session.board.cells)
        for (int v : row) n += v != 0;
    return n;
}

// Fixture for tests that begin with a game already on stage. Tests change that game, send it to
// the background or swipe, and then read the settings or the best-board file. ResumedGame below
// does not launch in its set-up, because its settings must be filled in before a scene is created.
class SavedGame : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        launch();
    }
    // Leaves and returns at once, so a test can go on playing the same scene. What the tests read
    // afterwards has therefore also been through the return to the foreground, which must not use
    // up or clear the stored game.
    void background() {
        app_->applicationDidEnterBackground();
        app_->applicationWillEnterForeground();
    }
    // The default of -1 is a value no expected board holds. With 0 as the default, a cell that was
    // never written would pass for an empty one.
    void expectStoredBoard(const int (&expected)[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(settings()->getIntegerForKey(cellKey(r, c), -1), expected[r][c]) << cellKey(r, c);
    }
    std::string bestBoardFile() const { return dir_.path() + "bs.dat"; }
};

TEST_F(SavedGame, BackgroundStoresTheRunningGame) {
    const int board[4][4] = {{2, 0, 0, 4}, {0, 8, 0, 0}, {0, 0, 16, 0}, {32, 0, 0, 2048}};
    setBoard(board);
    play()->session.board.score = 1234;
    play()->session.board.goal = 64;
    play()->session.playTime = 75.5f;
    background();
    EXPECT_TRUE(settings()->getBoolForKey("key_state"));
    EXPECT_EQ(settings()->getIntegerForKey("key_sss"), 1234);
    EXPECT_EQ(settings()->getIntegerForKey("key_ggg"), 32);
    EXPECT_FLOAT_EQ(settings()->getFloatForKey("key_playtime"), 75.5f);
    expectStoredBoard(board);
}

TEST_F(SavedGame, SecondBackgroundOverwritesWithTheLatestState) {
    const int first[4][4] = {{2, 2, 0, 0}, {}, {}, {4, 0, 0, 0}};
    setBoard(first);
    background();
    step(0.3);
    swipe("left");
    step(kMove);
    int latest[4][4];
    std::memcpy(latest, play()->session.board.cells, sizeof latest);
    background();
    expectStoredBoard(latest);
    EXPECT_EQ(settings()->getIntegerForKey("key_sss"), 4);
}

TEST_F(SavedGame, BackgroundDuringTheSlideStoresTheMovedBoardWithoutItsSpawn) {
    // Row 0 becomes 4, 4: the two 2s merge, and the new 4 does not merge again with the 4 behind
    // it in the same move. That is why the score is 4 and not 12. The 8 in row 1 slides to column
    // 0.
    const int start[4][4] = {{2, 2, 4, 0}, {0, 0, 0, 8}, {}, {}};
    setBoard(start);
    step(0.3);
    swipe("left");
    // Half of the move time puts the background event in the middle of the slide. The assertion on
    // isRunning below proves it, since a slide that had already ended would make the test check an
    // ordinary stored move.
    step(kMove / 2);
    ASSERT_TRUE(play()->isRunning);
    background();
    const int moved[4][4] = {{4, 4, 0, 0}, {8, 0, 0, 0}, {}, {}};
    expectStoredBoard(moved);
    EXPECT_EQ(settings()->getIntegerForKey("key_sss"), 4);
}

TEST_F(SavedGame, FinishedGameIsNotStored) {
    const int earlier[4][4] = {{8, 0, 0, 0}, {}, {}, {}};
    setBoard(earlier);
    background();
    play()->GameOver();
    EXPECT_FALSE(settings()->getBoolForKey("key_state", true));
    setBoard(earlier);
    play()->session.board.cells[0][0] = 16;
    background();
    EXPECT_FALSE(settings()->getBoolForKey("key_state", true));
    EXPECT_EQ(settings()->getIntegerForKey(cellKey(0, 0)), 8);
}

TEST_F(SavedGame, EveryCompletedMoveStoresTheGame) {
    const int start[4][4] = {{2, 2, 0, 0}, {}, {}, {4, 0, 0, 0}};
    setBoard(start);
    step(0.3);
    ASSERT_FALSE(settings()->getBoolForKey("key_state"));
    swipe("left");
    step(kFrame);
    EXPECT_FALSE(settings()->getBoolForKey("key_state")) << "nothing is stored while the tiles slide";
    step(kMove);
    for (const char* next : {"", "right", "down"}) {
        SCOPED_TRACE(next);
        if (*next) {
            swipe(next);
            step(kMove + kFrame);
        }
        EXPECT_TRUE(settings()->getBoolForKey("key_state"));
        EXPECT_EQ(settings()->getIntegerForKey("key_sss", -1), play()->session.board.score);
        EXPECT_EQ(settings()->getIntegerForKey("key_ggg", -1), play()->session.board.goal / 2);
        expectStoredBoard(play()->session.board.cells);
    }
}

// A new play scene asked to resume, from settings prepared as a background
// event leaves them.
class ResumedGame : public PlayTest {
protected:
    void store(const int (&board)[4][4], int score, int halfGoal, float playTime, int winCount) {
        settings()->setBoolForKey("key_state", true);
        settings()->setIntegerForKey("key_sss", score);
        if (halfGoal != -1) settings()->setIntegerForKey("key_ggg", halfGoal);
        settings()->setFloatForKey("key_playtime", playTime);
        settings()->setIntegerForKey("key_wincount", winCount);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) settings()->setIntegerForKey(cellKey(r, c), board[r][c]);
    }
    std::string badFile() const { return settings()->filePath() + ".bad"; }
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    MainPlayScene* resume(engine::RefPtr<engine::Scene>& holder, bool restore = true) {
        holder = MainPlayScene::createScene(restore);
        if (!holder) return nullptr;
        return dynamic_cast<MainPlayScene*>(holder->getChildByName("MainScene"));
    }
};

TEST_F(ResumedGame, ResumesBoardScoreAndGoalOnce) {
    const int board[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 128, 0}, {0, 0, 0, 64}};
    const struct {
        int halfGoal;  // -1: key missing
        int goal;
    } cases[] = {{16, 32},
                 {8, 16},
                 {-1, 16},
                 {64, 128},
                 // Not what the game stores, yet no reason to lose the board:
                 // the goal check takes them as they are.
                 {5, 16},
                 {-16, 16},
                 {0, 16},
                 {24, 48},
                 {262144, 524288}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.halfGoal);
        settings()->resetForTests();
        store(board, 1000, c.halfGoal, 90.f, 1);
        engine::RefPtr<engine::Scene> scene;
        MainPlayScene* p = resume(scene);
        ASSERT_NE(p, nullptr);
        // Consumed at once: a later crash must not resume it a second time.
        EXPECT_FALSE(settings()->getBoolForKey("key_state", true));
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                EXPECT_EQ(p->session.board.cells[r][col], board[r][col]);
                EXPECT_EQ(p->tiles[r][col] != nullptr, board[r][col] != 0);
            }
        EXPECT_EQ(p->session.board.score, 1000);
        EXPECT_EQ(p->scoreLabel->getString(), "1000");
        EXPECT_FLOAT_EQ(p->session.playTime, 90.f);
        EXPECT_EQ(p->session.winCount, 1);
        EXPECT_EQ(p->session.board.goal, c.goal);
        EXPECT_EQ(p->goalLabel->getString(),
                  "YOUR NEXT GOAL IS TO GET THE " + std::to_string(c.goal) + " TILE!");

        engine::RefPtr<engine::Scene> again;
        MainPlayScene* second = resume(again);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->session.board.score, 0);
        EXPECT_EQ(tileCountOf(second), 2);
    }
}

TEST_F(ResumedGame, IsStoredAgainOnceItHasRunAFewSeconds) {
    const int board[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 128, 0}, {0, 0, 0, 64}};
    store(board, 1000, 32, 90.f, 0);
    launch();
    ASSERT_EQ(play()->session.board.score, 1000);
    // A stored game that breaks the game at every start would be resumed
    // for ever if it were stored again at once.
    step(2.5);
    EXPECT_FALSE(settings()->getBoolForKey("key_state", true));
    step(1.0);
    EXPECT_TRUE(settings()->getBoolForKey("key_state"));
    EXPECT_EQ(settings()->getIntegerForKey("key_sss"), 1000);
    EXPECT_EQ(settings()->getIntegerForKey("key_ggg"), 32);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(settings()->getIntegerForKey(cellKey(r, c), -1), board[r][c]);
}

// Stored games the game could never have produced. Each starts a new game
// and leaves the settings as they were found in settings.plist.bad.
TEST_F(ResumedGame, ADamagedStoredGameIsKeptAsideAndANewOneStarts) {
    const int good[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 128, 0}, {0, 0, 0, 64}};  // worth at most 1188
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        int cell;  // replaces good[1][1] (a 4)
        int score;
        int halfGoal;  // -1: key missing
        float playTime;
        int winCount;
        bool damaged;
    } cases[] = {
        {"as the game leaves it", 4, 1188, 64, 90.f, 1, false},
        {"the largest tile", 131072, 20, -1, 0.f, 0, false},
        {"tile 3", 3, 100, 64, 90.f, 1, true},
        {"tile 7", 7, 100, 64, 90.f, 1, true},
        {"tile -2", -2, 100, 64, 90.f, 1, true},
        {"tile 1", 1, 100, 64, 90.f, 1, true},
        {"tile past the largest", 262144, 100, 64, 90.f, 1, true},
        {"negative score", 4, -1, 64, 90.f, 1, true},
        {"score above what the board is worth", 4, 1189, 64, 90.f, 1, true},
        {"play time NaN", 4, 100, 64, kNaN, 1, true},
        {"play time infinite", 4, 100, 64, kInf, 1, true},
        {"negative play time", 4, 100, 64, -5.f, 1, true},
        {"negative win count", 4, 100, 64, 90.f, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings()->resetForTests();
        std::filesystem::remove(badFile());
        int board[4][4];
        std::memcpy(board, good, sizeof board);
        board[1][1] = c.cell;
        store(board, c.score, -1, c.playTime, c.winCount);
        // store() writes no goal half for -1.
        if (c.halfGoal != -1) settings()->setIntegerForKey("key_ggg", c.halfGoal);
        ASSERT_TRUE(settings()->flush());

        engine::RefPtr<engine::Scene> scene;
        MainPlayScene* p = resume(scene);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(settings()->getBoolForKey("key_state", true));
        if (!c.damaged) {
            EXPECT_EQ(p->session.board.cells[1][1], c.cell);
            EXPECT_EQ(p->session.board.score, c.score);
            EXPECT_FALSE(std::filesystem::exists(badFile()));
            continue;
        }
        EXPECT_EQ(p->session.board.score, 0);
        EXPECT_EQ(tileCountOf(p), 2);
        EXPECT_EQ(p->session.board.goal, 16);
        EXPECT_EQ(p->session.winCount, 0);
        EXPECT_EQ(p->session.playTime, 0.f);
        // The copy holds the game as it was found, to be looked at by hand.
        engine::ValueMap aside;
        ASSERT_TRUE(engine::parsePlist(readFile(badFile()), aside));
        EXPECT_TRUE(aside["key_state"].asBool());
        EXPECT_EQ(aside[cellKey(1, 1)].asInt(), c.cell);
        EXPECT_EQ(aside["key_sss"].asInt(), c.score);
        // And the settings file itself still reads.
        engine::ValueMap current;
        EXPECT_TRUE(engine::parsePlist(readFile(settings()->filePath()), current));
    }
}

TEST_F(ResumedGame, AnEmptyBoardOrValuesPastTheIntegersAreDamagedAndNaNReadsAsZero) {
    const int empty[4][4] = {};
    const int one[4][4] = {{2}};
    const struct {
        const char* what;
        const int (*board)[4][4];
        const char* key;
        engine::Value value;
        bool damaged;
    } cases[] = {
        {"empty board", &empty, "key_sss", engine::Value(0), true},
        {"score 1e300", &one, "key_sss", engine::Value(1e300), true},
        {"score past 64 bits", &one, "key_sss", engine::Value("99999999999999999999999"), true},
        {"cell 1e300", &one, "KEY_VALUE_00", engine::Value(1e300), true},
        {"cell -1e300", &one, "KEY_VALUE_00", engine::Value(-1e300), true},
        {"score NaN", &one, "key_sss", engine::Value(std::nan("")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        settings()->resetForTests();
        store(*c.board, 0, -1, 0.f, 0);
        engine::ValueMap values = settings()->values();
        values[c.key] = c.value;
        ASSERT_TRUE(engine::FileUtils::getInstance()->writeValueMapToFile(values, settings()->filePath()));
        settings()->resetForTests();

        engine::RefPtr<engine::Scene> scene;
        MainPlayScene* p = resume(scene);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->session.board.score, 0);
        if (c.damaged) {
            EXPECT_EQ(tileCountOf(p), 2);
        } else {
            EXPECT_EQ(tileCountOf(p), 1);
            EXPECT_EQ(p->session.board.cells[0][0], 2);
        }
    }
}

TEST_F(ResumedGame, NewGameIgnoresAStoredOne) {
    const int board[4][4] = {{2, 4, 8, 16}, {}, {}, {}};
    store(board, 300, 16, 10.f, 0);
    engine::RefPtr<engine::Scene> scene;
    MainPlayScene* p = resume(scene, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->session.board.score, 0);
    EXPECT_EQ(p->session.board.goal, 16);
    EXPECT_EQ(settings()->getIntegerForKey("key_sss", -1), 0);
    EXPECT_FLOAT_EQ(settings()->getFloatForKey("key_playtime", -1.f), 0.f);
    // Left for the next background event to overwrite.
    EXPECT_TRUE(settings()->getBoolForKey("key_state"));
}

TEST_F(SavedGame, BestBoardFileHoldsTheBoardOfTheNewBestAfterItsSpawn) {
    EXPECT_FALSE(std::filesystem::exists(bestBoardFile()));
    const int noMerge[4][4] = {{0, 2, 0, 4}, {}, {}, {}};
    setBoard(noMerge);
    step(0.3);
    swipe("left");
    step(kMove);
    EXPECT_FALSE(std::filesystem::exists(bestBoardFile())) << "best is still 0";

    const int merge[4][4] = {{2, 2, 0, 0}, {0, 0, 8, 0}, {}, {0, 0, 0, 1024}};
    setBoard(merge);
    step(0.3);
    swipe("left");
    step(kMove);
    ASSERT_EQ(play()->session.best, 4);
    // Written off the frame; it lands all the same.
    engine::FileWriter::instance().finish();
    std::ifstream in(bestBoardFile(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 64u);
    for (int i = 0; i < 16; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        int32_t value =
            static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
        EXPECT_EQ(value, play()->session.board.cells[i / 4][i % 4]) << "cell " << i;
    }
    EXPECT_EQ(tileCount(), 4);  // the file was written after the spawn
    int decoded[4][4];
    ASSERT_TRUE(kavrel2048::BestBoard::load(bestBoardFile(), decoded));
    EXPECT_EQ(std::memcmp(decoded, play()->session.board.cells, sizeof decoded), 0);
    EXPECT_EQ(play()->session.board.cells[3][0], 1024);
}

TEST_F(SavedGame, MovesLeaveTheDiskToTheWriterAndItsWritesLand) {
    const int merge[4][4] = {{2, 2, 0, 0}, {0, 0, 8, 0}, {}, {}};
    setBoard(merge);
    step(0.3);
    int before[4][4];
    {
        testsupport::HeldWriter held;
        swipe("left");
        step(kMove);
        ASSERT_EQ(play()->session.best, 4);
        // A game over records the game in the result store.
        play()->GameOver();
        EXPECT_FALSE(std::filesystem::exists(bestBoardFile())) << "the move waited for the disk";
        EXPECT_FALSE(std::filesystem::exists(kavrel2048::ResultManager::filePath()))
            << "the game over waited for the disk";
        std::memcpy(before, play()->session.board.cells, sizeof before);
    }
    int stored[4][4];
    ASSERT_TRUE(kavrel2048::BestBoard::load(bestBoardFile(), stored));
    EXPECT_EQ(std::memcmp(stored, before, sizeof stored), 0);
    engine::ValueMap days =
        engine::FileUtils::getInstance()->getValueMapFromFile(kavrel2048::ResultManager::filePath());
    EXPECT_EQ(days.size(), 1u);
}

// The high-score board reads back only files the game could have written.
TEST(BestBoardFile, DecodesOnlyExactlySixteenTileValues) {
    // Includes 131072, the largest tile accepted, so the upper limit is tested from both sides
    // together with the 262144 in the table.
    const int board[4][4] = {{2, 0, 0, 4}, {0, 8, 0, 0}, {0, 0, 131072, 0}, {32, 0, 0, 2048}};
    const std::string good = kavrel2048::BestBoard::encode(board);
    ASSERT_EQ(good.size(), 64u);
    // The length of 8 is given explicitly because the text contains zero bytes and would otherwise
    // end after the first character. The eight bytes are the first two cells, 2 and 0.
    EXPECT_EQ(good.substr(0, 8), std::string("\x02\0\0\0\0\0\0\0", 8));  // little-endian, row 0 first
    // Returns a copy of the good file with one cell overwritten, lowest byte first. For 262144,
    // which is 0x00040000, the four bytes are 0, 0, 4, 0. The size stays 64, so a rejection can
    // only come from the value.
    auto withCell = [&](size_t cell, uint32_t v) {
        std::string bytes = good;
        for (int b = 0; b < 4; ++b) bytes[4 * cell + b] = static_cast<char>((v >> (8 * b)) & 0xFF);
        return bytes;
    };
    const struct {
        const char* what;
        std::string bytes;
        bool ok;
    } cases[] = {
        {"as written", good, true},
        {"all empty", std::string(64, '\0'), true},
        {"one byte short", good.substr(0, 63), false},
        {"one byte long", good + '\0', false},
        {"empty file", "", false},
        {"tile 3", withCell(1, 3), false},
        {"tile -2", withCell(1, static_cast<uint32_t>(-2)), false},
        {"tile past the largest", withCell(1, 262144), false},
        {"most negative", withCell(15, 0x80000000u), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int out[4][4];
        // Fills the output with a pattern that is neither 0 nor a tile. A decode that refused the
        // bytes but left the output untouched would then fail, since a refused file must give an
        // empty board.
        std::memset(out, 0x7f, sizeof out);
        EXPECT_EQ(kavrel2048::BestBoard::decode(c.bytes, out), c.ok);
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col) {
                // The condition before the question mark covers both reasons for zeros: the bytes
                // were refused, or they are valid and describe an empty board. In the remaining
                // row the original board must come back.
                int expected = !c.ok || c.bytes == std::string(64, '\0') ? 0 : board[r][col];
                EXPECT_EQ(out[r][col], expected);
            }
    }
}

TEST_F(SavedGame, UnwritableBestBoardStillKeepsTheBestScore) {
    // A directory in the file's place makes the write fail without depending on access rights. It
    // must still be a directory afterwards, so the game may not clear it away to make room.
    std::filesystem::create_directory(bestBoardFile());
    const int merge[4][4] = {{8, 8, 0, 0}, {}, {}, {}};
    setBoard(merge);
    step(0.3);
    swipe("left");
    step(kMove);
    // The two 8s merge into 16. The best score is kept in the settings, apart from the board file,
    // so it survives when that file cannot be written.
    EXPECT_EQ(settings()->getIntegerForKey("key_bbb"), 16);
    EXPECT_TRUE(std::filesystem::is_directory(bestBoardFile()));
    // And the game goes on.
    step(0.3);
    // The direction is chosen by what the board allows, because a swipe that moves nothing would
    // not show whether the game still responds.
    swipe(play()->CheckHorizontalAvailableRight() ? "right" : "down");
    EXPECT_TRUE(play()->isRunning);
}

}  // namespace
