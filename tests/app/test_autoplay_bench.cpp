// kavrel2048 --autoplay-bench as a separate process: its log replays on the
// game's board model, and the game of a seed is the one a player gets with
// that seed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "BinaryRunner.h"
#include "support/AutoplayReplay.h"

namespace {

using testsupport::lines;
using testsupport::readFile;

class AutoplayBench : public testsupport::BinaryFixture {};

TEST_F(AutoplayBench, EveryLoggedGameReplaysFromItsSeedToItsScore) {
    for (const char* rules : {"game", "standard"}) {
        SCOPED_TRACE(rules);
        const std::string log = scratch(std::string(rules) + ".jsonl");
        testsupport::RunResult r = run({"--headless", "--autoplay-bench", "--games", "3", "--seed", "900",
                                        "--jobs", "2", "--think-ms", "0.05", "--rules", rules, "--log", log});
        ASSERT_EQ(r.code, 0) << r.err;
        const std::vector<std::string> games = lines(readFile(log));
        ASSERT_EQ(games.size(), 3u);
        for (unsigned k = 0; k < 3; ++k) {
            testsupport::Replayed game = testsupport::replayLogLine(games[k], rules);
            ASSERT_TRUE(game.parsed) << games[k];
            EXPECT_EQ(game.seed, 900 + k) << "in seed order";
            EXPECT_EQ(game.problem, "");
            EXPECT_EQ(game.score, game.loggedScore);
            EXPECT_EQ(game.maxTile, game.loggedMaxTile);
        }
        for (const char* row : {"reached", "2048", "32768", "games (%)", "mean score", "median", "p99"})
            EXPECT_NE(r.out.find(row), std::string::npos) << row << " in\n" << r.out;
    }
}

// The first moves of a logged game, swiped in the game itself started
// with the same seed, give the board the log's replay has after them.
TEST_F(AutoplayBench, TheGameOfASeedIsTheGameThatSeedGivesAPlayer) {
    const std::string log = scratch("one.jsonl");
    ASSERT_EQ(
        run({"--autoplay-bench", "--games", "1", "--seed", "4242", "--think-ms", "0.05", "--log", log}).code,
        0);
    std::vector<std::string> games = lines(readFile(log));
    ASSERT_EQ(games.size(), 1u);
    const size_t at = games[0].find("\"moves\": \"") + 10;
    const std::string moves = games[0].substr(at, 12);

    std::srand(4242);
    kavrel2048::Board board;
    board.spawn(std::rand);
    board.spawn(std::rand);
    std::string script = "wait 1.6\n";
    for (char m : moves) {
        const char* name = m == 'L' ? "left" : m == 'R' ? "right" : m == 'U' ? "up" : "down";
        script += std::string("swipe ") + name + "\nwait 0.3\n";
        board.slide(m == 'L'   ? kavrel2048::Direction::Left
                    : m == 'R' ? kavrel2048::Direction::Right
                    : m == 'U' ? kavrel2048::Direction::Up
                               : kavrel2048::Direction::Down);
        board.spawn(std::rand);
    }
    script += "state " + scratch("state.json") + "\n";
    std::string dir = data();
    if (dir.back() != '/') dir += '/';
    testsupport::writeFile(dir + "settings.plist", testsupport::kReturningPlayer);
    testsupport::RunResult r =
        run({"--headless", "--seed", "4242", "--data-dir", data(), "--script", scriptFile(script)});
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document st = stateAt(scratch("state.json"), "state");
    const rapidjson::Value& rows = st["game"]["board"];
    for (rapidjson::SizeType row = 0; row < 4; ++row)
        for (rapidjson::SizeType c = 0; c < 4; ++c)
            EXPECT_EQ(rows[row][c].GetInt(), board.cells[row][c]) << row << "," << c;
    EXPECT_EQ(st["game"]["score"].GetInt(), board.score);
}

}  // namespace

namespace {

// A script presses H and P as a player would, and the state report says
// what the board shows and who plays.
TEST_F(AutoplayBench, AScriptAsksForAHintAndHandsTheBoardToTheSolverAndBack) {
    std::string dir = data();
    if (dir.back() != '/') dir += '/';
    testsupport::writeFile(dir + "settings.plist", testsupport::kReturningPlayer);
    const std::string script = "wait 1.6\nstate " + scratch("0.json") + "\nkey h\nwait 0.1\nstate " +
                               scratch("1.json") + "\nkey p\nwait 4\nstate " + scratch("2.json") +
                               "\nkey f5\nwait 0.5\nstate " + scratch("3.json") + "\nwait 2\nstate " +
                               scratch("4.json") + "\n";
    testsupport::RunResult r =
        run({"--headless", "--seed", "77", "--data-dir", data(), "--script", scriptFile(script)});
    ASSERT_EQ(r.code, 0) << r.err;
    auto game = [this](const char* name) {
        rapidjson::Document st = stateAt(scratch(name), name);
        rapidjson::Document out;
        out.CopyFrom(st["game"], out.GetAllocator());
        return out;
    };
    rapidjson::Document before = game("0.json"), hinted = game("1.json"), playing = game("2.json"),
                        back = game("3.json"), later = game("4.json");
    EXPECT_TRUE(before["hint"].IsNull());
    EXPECT_FALSE(before["autoplay"].GetBool());
    ASSERT_TRUE(hinted["hint"].IsString());
    const std::string hint = hinted["hint"].GetString();
    EXPECT_TRUE(hint == "left" || hint == "right" || hint == "up" || hint == "down") << hint;
    EXPECT_TRUE(playing["autoplay"].GetBool());
    EXPECT_GT(playing["score"].GetInt(), 0) << "the solver moved and merged";
    EXPECT_FALSE(back["autoplay"].GetBool());
    EXPECT_EQ(back["board"], later["board"]) << "the board is the player's again";
}

}  // namespace
