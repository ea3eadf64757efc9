// A game in progress without a screen: what a move reports and who hears it,
// undo, and the saved game through its codec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "PlaySession.h"
#include "SavedGame.h"

namespace {

using kavrel2048::Direction;
using kavrel2048::MoveReport;
using kavrel2048::PlaySession;
using kavrel2048::SavedGame;
using Cells = int[4][4];

// A key-value store in memory, as the settings store answers.
class MapStore : public kavrel2048::KeyValueStore {
public:
    std::map<std::string, double> values;
    bool getBool(const std::string& key, bool fallback) const override {
        auto it = values.find(key);
        return it == values.end() ? fallback : it->second != 0;
    }
    int getInt(const std::string& key, int fallback) const override {
        auto it = values.find(key);
        return it == values.end() ? fallback : static_cast<int>(it->second);
    }
    float getFloat(const std::string& key, float fallback) const override {
        auto it = values.find(key);
        return it == values.end() ? fallback : static_cast<float>(it->second);
    }
    void setBool(const std::string& key, bool value) override { values[key] = value ? 1 : 0; }
    void setInt(const std::string& key, int value) override { values[key] = value; }
    void setFloat(const std::string& key, float value) override { values[key] = value; }
};

// Hands out the given draws, then fails the test.
struct Draws {
    std::deque<int> left;
    int operator()() {
        if (left.empty()) {
            ADD_FAILURE() << "more random draws than expected";
            return 0;
        }
        int v = left.front();
        left.pop_front();
        return v;
    }
};

class Recorder : public kavrel2048::PlaySessionListener {
public:
    std::vector<std::string> heard;
    void bestRaised(int best) override { heard.push_back("best " + std::to_string(best)); }
    void won() override { heard.push_back("won"); }
    void over(const kavrel2048::ResultInfo& r) override {
        heard.push_back("over " + std::to_string(r.getScore()) + " " + std::to_string(r.getTime()) + "min " +
                        std::to_string(r.getWinCount()) + "w");
    }
    void submission(int best) override { heard.push_back("submit " + std::to_string(best)); }
};

void setCells(PlaySession& s, const Cells& cells) { std::memcpy(s.board.cells, cells, sizeof s.board.cells); }

bool cellsAre(const PlaySession& s, const Cells& cells) {
    return std::memcmp(s.board.cells, cells, sizeof s.board.cells) == 0;
}

TEST(PlaySession, AMoveReportsWhatItDidAndListenersHearItInOrder) {
    struct Case {
        const char* name;
        Cells start;
        Direction d;
        int score, best;
        std::deque<int> draws;  // row, column, value: above 20 is a 2
        bool moved;
        int merges, gained;
        bool goalRaised, won, over, newBest;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"two pairs merge",
         {{2, 2, 2, 2}, {}, {}, {}},
         Direction::Left,
         0,
         100,
         {1, 1, 50},
         true,
         2,
         8,
         false,
         false,
         false,
         false,
         {}},
        {"blocked side: nothing drawn, nothing heard",
         {{2, 4, 8, 16}, {}, {}, {}},
         Direction::Left,
         30,
         0,
         {},
         false,
         0,
         0,
         false,
         false,
         false,
         false,
         {}},
        {"a merge reaches the goal and passes the best",
         {{0, 0, 8, 8}, {}, {}, {}},
         Direction::Right,
         0,
         10,
         {0, 0, 5},
         true,
         1,
         16,
         true,
         false,
         false,
         true,
         {"best 16"}},
        {"the first 2048 tile is a win, sent before the best is raised",
         {{1024, 1024, 0, 0}, {}, {}, {}},
         Direction::Left,
         2000,
         3000,
         {0, 3, 50},
         true,
         1,
         2048,
         true,
         true,
         false,
         true,
         {"won", "submit 3000", "best 4048"}},
        // Rows 0 to 2 a chessboard of 2 and 4: nothing there moves or merges.
        {"the spawn fills the board with no merge left: the old best is sent",
         {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {0, 8, 16, 32}},
         Direction::Left,
         500,
         400,
         {3, 3, 50},
         true,
         0,
         0,
         false,
         false,
         true,
         true,
         {"over 500 2min 0w", "submit 400", "best 500"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlaySession s;
        Recorder heard;
        s.addListener(&heard);
        setCells(s, c.start);
        s.board.score = c.score;
        s.best = c.best;
        s.playTime = 150.f;
        Draws draws{c.draws};
        MoveReport r = s.play(c.d, std::ref(draws));
        EXPECT_TRUE(draws.left.empty()) << "draws left over";
        EXPECT_EQ(r.moved, c.moved);
        EXPECT_EQ(r.merges, c.merges);
        EXPECT_EQ(r.gained, c.gained);
        EXPECT_EQ(s.board.score, c.score + c.gained);
        EXPECT_EQ(r.goalRaised, c.goalRaised);
        EXPECT_EQ(r.spawn.has_value(), c.moved);
        EXPECT_EQ(r.won, c.won);
        EXPECT_EQ(s.won, c.won);
        EXPECT_EQ(s.winCount, c.won ? 1 : 0);
        EXPECT_EQ(r.over, c.over);
        EXPECT_EQ(s.over, c.over);
        EXPECT_EQ(r.newBest, c.newBest);
        EXPECT_EQ(s.best, c.newBest ? s.board.score : c.best);
        EXPECT_EQ(heard.heard, c.heard);
        if (!c.moved) {
            EXPECT_TRUE(cellsAre(s, c.start)) << "a blocked move changed the board";
        }
    }
}

TEST(PlaySession, TheWinIsAnnouncedOnceAGameAndNoMoveFollowsTheEnd) {
    PlaySession s;
    Recorder heard;
    s.addListener(&heard);
    const Cells twoWins = {{1024, 1024, 0, 0}, {1024, 1024, 0, 0}, {}, {}};
    setCells(s, twoWins);
    Draws draws{{0, 3, 50}};
    MoveReport r = s.play(Direction::Left, std::ref(draws));
    EXPECT_TRUE(r.won);
    EXPECT_EQ(s.winCount, 1) << "two 2048 tiles in one move are one win";
    EXPECT_EQ(std::count(heard.heard.begin(), heard.heard.end(), "won"), 1);

    s.end();
    const Cells before = {{2048, 0, 0, 2}, {2048, 0, 0, 0}, {}, {}};
    EXPECT_TRUE(cellsAre(s, before));
    EXPECT_FALSE(s.play(Direction::Right, std::ref(draws)).moved) << "a move after the end";
    EXPECT_TRUE(cellsAre(s, before));
    EXPECT_FALSE(s.canUndo());
}

TEST(PlaySession, UndoTakesBackOneMoveButNotTheBest) {
    PlaySession s;
    const Cells start = {{1024, 1024, 8, 8}, {}, {}, {}};
    setCells(s, start);
    s.board.score = 40;
    s.best = 50;
    EXPECT_FALSE(s.canUndo()) << "nothing to take back before a move";
    Draws draws{{2, 2, 5}};
    ASSERT_TRUE(s.play(Direction::Left, std::ref(draws)).won);
    ASSERT_EQ(s.best, 40 + 2048 + 16);

    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(cellsAre(s, start)) << "the spawn and the merges are gone";
    EXPECT_EQ(s.board.score, 40);
    EXPECT_EQ(s.board.goal, kavrel2048::Board::kFirstGoal);
    EXPECT_FALSE(s.won);
    EXPECT_EQ(s.winCount, 0);
    EXPECT_EQ(s.best, 40 + 2048 + 16) << "a best once reached stays";
    EXPECT_FALSE(s.undo()) << "one move deep";

    // Won again after the undo: the 2048 tile is announced again.
    Recorder heard;
    s.addListener(&heard);
    Draws again{{2, 2, 5}};
    EXPECT_TRUE(s.play(Direction::Left, std::ref(again)).won);
    EXPECT_EQ(s.winCount, 1);
}

TEST(SavedGameCodec, AStoredGameComesBackAsItWasStored) {
    PlaySession s;
    const Cells cells = {{2, 0, 0, 4}, {0, 64, 0, 0}, {0, 0, 1024, 0}, {8, 0, 0, 2}};
    setCells(s, cells);
    s.board.score = 3000;
    s.board.goal = 2048;
    s.playTime = 321.5f;
    s.winCount = 3;
    s.solverPlayed = true;

    MapStore store;
    SavedGame::writeNewGame(store);
    EXPECT_FALSE(SavedGame::isStored(store));
    s.saved().write(store);
    ASSERT_TRUE(SavedGame::isStored(store));
    const SavedGame read = SavedGame::read(store);
    EXPECT_EQ(read.findDamage(), "");

    PlaySession back;
    back.best = 7;
    back.resume(read);
    EXPECT_TRUE(cellsAre(back, cells));
    EXPECT_EQ(back.board.score, 3000);
    EXPECT_EQ(back.board.goal, 2048);
    EXPECT_FLOAT_EQ(back.playTime, 321.5f);
    EXPECT_EQ(back.winCount, 0) << "the win count is the new game's, not stored with each move";
    EXPECT_FALSE(back.won) << "a 2048 tile is announced again after a resume";
    EXPECT_EQ(back.best, 7) << "the best score is not part of the game";
    EXPECT_TRUE(back.solverPlayed) << "a game the solver played stays one after a resume";

    SavedGame::clearStored(store);
    EXPECT_FALSE(SavedGame::isStored(store));
    EXPECT_EQ(SavedGame::read(store).cells[2][2], 1024)
        << "the cells stay when the game is no longer to resume";

    SavedGame::writeBest(store, 4096);
    EXPECT_EQ(SavedGame::readBest(store), 4096);
    EXPECT_EQ(SavedGame::readBest(MapStore()), 0);
}

TEST(SavedGameCodec, ADamagedStoredGameIsRefusedWithWhatIsWrong) {
    struct Case {
        const char* key;
        double value;
        const char* damage;  // "" for a game that may be resumed
    };
    const Case cases[] = {
        {"KEY_VALUE_12", 3, "cell KEY_VALUE_12 holds 3"},
        {"KEY_VALUE_00", -2, "cell KEY_VALUE_00 holds -2"},
        {"KEY_VALUE_33", 262144, "cell KEY_VALUE_33 holds 262144"},
        {"KEY_VALUE_33", 131072, ""},
        {"key_sss", -1, "score -1 cannot be reached"},
        {"key_sss", 9000, "score 9000 cannot be reached"},
        // Whatever the goal half holds, the restore makes a goal of it.
        {"key_ggg", 24, ""},
        {"key_ggg", -8, ""},
        {"key_playtime", -1, "play time is not a number"},
        {"key_playtime", std::numeric_limits<double>::infinity(), "play time is not a number"},
        {"key_wincount", -1, "win count -1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        MapStore store;
        PlaySession s;
        const Cells cells = {{2, 4, 0, 0}, {0, 256, 0, 0}, {}, {}};
        setCells(s, cells);
        s.board.score = 1000;
        s.saved().write(store);
        ASSERT_EQ(SavedGame::read(store).findDamage(), "");
        store.values[c.key] = c.value;
        const std::string damage = SavedGame::read(store).findDamage();
        if (*c.damage == 0) {
            EXPECT_EQ(damage, "");
        } else {
            EXPECT_EQ(damage.rfind(c.damage, 0), 0u) << damage;
        }
    }
    MapStore empty;
    empty.setBool("key_state", true);
    EXPECT_EQ(SavedGame::read(empty).findDamage(), "the board is empty");
}

}  // namespace
