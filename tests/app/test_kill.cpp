// The built game playing and saving in a loop, killed with SIGKILL at random
// moments, again and again on one data directory: whatever moment the kill
// hits, every file there still reads, the next start resumes exactly a game
// that was saved, and nothing half-written is left behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BinaryRunner.h"
#include "engine/core/Value.h"
#include "engine/files/Plist.h"

namespace {

using testsupport::Board;
using testsupport::boardText;
using testsupport::readFile;

struct Game {
    Board board{};
    int score = 0;
    bool over = false;
};

bool operator==(const Game& a, const Game& b) { return a.board == b.board && a.score == b.score; }

const char* const kDirections[] = {"left", "down", "right", "up"};
constexpr int kMoves = 600;

// Every move is followed by the state it left, so the test knows each game
// the process has been through up to the moment it died.
std::string loopScript() {
    std::string script = "wait 1.6\nstate -\n";
    for (int i = 0; i < kMoves; ++i)
        script += std::string("swipe ") + kDirections[i % 4] + "\nwait 0.2\nstate -\n";
    return script;
}

// The states printed one after another; a kill may cut the last one short.
std::vector<Game> printedGames(const std::string& text) {
    std::vector<Game> games;
    rapidjson::StringStream in(text.c_str());
    while (true) {
        while (in.Peek() == ' ' || in.Peek() == '\n') in.Take();
        if (in.Peek() == '\0') break;
        rapidjson::Document doc;
        doc.ParseStream<rapidjson::kParseStopWhenDoneFlag>(in);
        if (doc.HasParseError()) break;
        const rapidjson::Value& game = doc["game"];
        Game g;
        for (rapidjson::SizeType r = 0; r < 4; ++r)
            for (rapidjson::SizeType c = 0; c < 4; ++c) g.board[r][c] = game["board"][r][c].GetInt();
        g.score = game["score"].GetInt();
        g.over = game["isGameOver"].GetBool();
        games.push_back(g);
    }
    return games;
}

// The stored game in a settings file, when one is stored.
bool storedGame(const engine::ValueMap& settings, Game& out) {
    auto state = settings.find("key_state");
    if (state == settings.end() || !state->second.asBool()) return false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            auto it = settings.find("KEY_VALUE_" + std::to_string(r) + std::to_string(c));
            out.board[r][c] = it == settings.end() ? 0 : it->second.asInt();
        }
    auto score = settings.find("key_sss");
    out.score = score == settings.end() ? 0 : score->second.asInt();
    return true;
}

// The game one move after `from`: the slide in that direction, its merges
// scored, and one new 2 or 4 on a cell the slide left empty.
bool followsByOneMove(const Game& from, const std::string& direction, const Game& to) {
    int gained = 0;
    Board slid = testsupport::slide(from.board, direction, gained);
    if (slid == from.board || to.score != from.score + gained) return false;
    int spawned = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (slid[r][c] == to.board[r][c]) continue;
            if (slid[r][c] != 0 || (to.board[r][c] != 2 && to.board[r][c] != 4)) return false;
            ++spawned;
        }
    return spawned == 1;
}

std::vector<std::string> temporariesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.find(".tmp.") != std::string::npos) names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

class KillTest : public testsupport::BinaryFixture {
protected:
    // Every saved file there parses; answers the settings.
    engine::ValueMap expectFilesRead(const std::string& when) {
        SCOPED_TRACE(when);
        engine::ValueMap settings;
        if (testsupport::exists(data() + "settings.plist")) {
            EXPECT_TRUE(engine::parsePlist(readFile(data() + "settings.plist"), settings))
                << "settings.plist";
        }
        if (testsupport::exists(data() + "kavrel2048.sav")) {
            engine::ValueMap days;
            EXPECT_TRUE(engine::parsePlist(readFile(data() + "kavrel2048.sav"), days)) << "kavrel2048.sav";
            EXPECT_FALSE(days.empty());
        }
        if (testsupport::exists(data() + "bs.dat")) {
            EXPECT_EQ(readFile(data() + "bs.dat").size(), 64u) << "bs.dat";
        }
        EXPECT_FALSE(testsupport::exists(data() + "settings.plist.bad")) << "a settings file was damaged";
        EXPECT_FALSE(testsupport::exists(data() + "kavrel2048.sav.bad")) << "a result file was damaged";
        return settings;
    }
};

TEST_F(KillTest, SavedDataSurvivesKillsAtAnyMoment) {
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    testsupport::writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    const std::string script = scriptFile(loopScript());
    const std::vector<std::string> args = {"--headless", "--size",   "216x384", "--data-dir",
                                           data(),       "--script", script};

    // How long this machine (or build) takes to bring the game up, so the
    // kills land from before the data directory is touched to well into the
    // moves however fast it is.
    auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run({"--headless", "--size", "216x384", "--data-dir", data(), "--script",
                   scriptFile("wait 1.6\nstate -\nquit\n")})
                  .code,
              0);
    const int startMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count());
    std::uniform_int_distribution<int> killAfterMs(0, startMs + 350);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(50);
    int kills = 0, resumed = 0, storedAfterKill = 0;
    for (; kills < 100 && std::chrono::steady_clock::now() < deadline; ++kills) {
        SCOPED_TRACE("kill " + std::to_string(kills));
        Game before;
        const bool hadStored = storedGame(expectFilesRead("before the start"), before);

        // A kill before the child opens its output must not leave the last run's states to be read.
        std::remove(scratch("stdout.txt").c_str());
        pid_t pid = testsupport::startGame(args, scratch(""));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs(random)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        engine::ValueMap settings = expectFilesRead("after the kill");
        std::vector<Game> printed = printedGames(readFile(scratch("stdout.txt")));
        if (printed.empty()) continue;  // killed before the game came up

        // The start resumed the stored game exactly, or began a new one when none was stored.
        if (hadStored) {
            ++resumed;
            EXPECT_TRUE(printed[0] == before)
                << "stored " << boardText(before.board) << " score " << before.score << "\nresumed "
                << boardText(printed[0].board) << " score " << printed[0].score;
        } else {
            EXPECT_EQ(testsupport::tileCount(printed[0].board), 2) << boardText(printed[0].board);
            EXPECT_EQ(printed[0].score, 0);
        }

        // What is stored now is a game the process really went through: one
        // it printed, the one it resumed, or the one move it made after its
        // last print.
        Game stored;
        if (storedGame(settings, stored)) {
            ++storedAfterKill;
            bool known = stored == before;
            for (const Game& g : printed) known = known || (!g.over && g == stored);
            const std::string next = kDirections[(printed.size() - 1) % 4];
            known = known || followsByOneMove(printed.back(), next, stored);
            EXPECT_TRUE(known) << "stored " << boardText(stored.board) << " score " << stored.score
                               << "\nlast printed " << boardText(printed.back().board) << " score "
                               << printed.back().score;
        }

        // This start swept up what earlier kills left; only the killed process's own may remain.
        for (const std::string& name : temporariesIn(data()))
            EXPECT_NE(name.find(".tmp." + std::to_string(pid) + "."), std::string::npos) << name;
        if (HasFailure()) break;
    }
    EXPECT_GE(kills, 20) << "too few kills in the time allowed to mean anything";
    EXPECT_GT(resumed, 0) << "no start found a stored game to resume";
    EXPECT_GT(storedAfterKill, 0) << "no kill found a stored game";

    // A last, undisturbed start resumes what is stored and leaves no temporaries at all.
    Game before;
    const bool hadStored = storedGame(expectFilesRead("before the last start"), before);
    testsupport::RunResult last = run({"--headless", "--size", "216x384", "--data-dir", data(), "--script",
                                       scriptFile("wait 1.6\nstate -\nquit\n")});
    ASSERT_EQ(last.code, 0) << last.err;
    std::vector<Game> printed = printedGames(last.out);
    ASSERT_EQ(printed.size(), 1u) << last.out;
    if (hadStored) {
        EXPECT_TRUE(printed[0] == before) << boardText(printed[0].board);
    }
    EXPECT_TRUE(temporariesIn(data()).empty());
}

}  // namespace
