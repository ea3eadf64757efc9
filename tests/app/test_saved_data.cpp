// What the built game does with its data directory and resources at start:
// where it looks, what it refuses, and what it leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BinaryRunner.h"
#include "app/StartResources.h"
#include "engine/core/Value.h"
#include "engine/files/Plist.h"

namespace fs = std::filesystem;

namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

// Counted in days since the Unix epoch. The tests pass kToday * 86400 + 3600 as the fake time,
// which is 1728003600, one hour into day 20000, and then look up today's result under the key
// "20000".
constexpr long long kToday = 20000;

// Builds one entry of the result history in the shape the game stores. The caller files it under
// the day number written as a string.
engine::Value day(int score, int time, int winCount) {
    engine::ValueMap m;
    m["score"] = score;
    m["time"] = time;
    m["winCount"] = winCount;
    return engine::Value(m);
}

// A parse failure is recorded but does not end the test, because ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with whatever the map holds.
engine::ValueMap plistAt(const std::string& path) {
    engine::ValueMap map;
    EXPECT_TRUE(engine::parsePlist(readFile(path), map)) << path;
    return map;
}

// A returning player's stored game that the next move to the left ends:
// after the slide the only free cell sits between an 8 and a 16, so neither
// a 2 nor a 4 spawned there can merge.
engine::ValueMap oneMoveFromTheEnd() {
    // Swiping left turns the top row into 32, 64, 8 and a free cell, with 8 to its left and 16
    // below it. No two equal tiles are neighbours in any row or column, so once a 2 or 4 fills
    // that cell no move is left. Changing a single number can break this.
    const int board[4][4] = {{0, 32, 64, 8}, {2, 4, 2, 16}, {4, 2, 4, 2}, {2, 4, 2, 4}};
    engine::ValueMap s;
    s["KEY_COMPLETE_GAME"] = true;
    s["KEY_FirstOpen"] = false;
    s["key_state"] = true;
    // The slide merges nothing, so the score is still 500 when the game ends. The history test
    // relies on that exact number.
    s["key_sss"] = 500;
    s["key_ggg"] = 32;
    // Each cell has its own key, ending in the row and then the column: the 16 at row 1, column 3
    // is stored as "KEY_VALUE_13".
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) s["KEY_VALUE_" + std::to_string(r) + std::to_string(c)] = board[r][c];
    return s;
}

// Adds a bounded wait for the tests that start the game themselves. A game that hangs then fails
// its test instead of blocking the whole run.
class SavedDataTest : public testsupport::BinaryFixture {
protected:
    // Waits at most `seconds` for the child; a child still running then is
    // killed and reported as -1.
    static int waitBounded(pid_t pid, int seconds) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            // WNOHANG makes this a poll: it gives 0 while the child runs and its pid once it has
            // ended. That call also reaps the child, so the kill below is reached only for a pid
            // that has not been collected yet.
            if (waitpid(pid, &status, WNOHANG) == pid) return testsupport::exitCodeOf(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The blocking wait after SIGKILL reaps the child, so no zombie is left. The result -1
        // cannot be taken for the 0 that the callers expect.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
};

TEST_F(SavedDataTest, ARelativeDataDirectoryKeepsTheResultHistory) {
    // The game is started with data() as its working directory, so the relative name "saves" has
    // to lead to this directory.
    fs::create_directories(data() + "saves");
    writeFile(data() + "saves/settings.plist", engine::serializePlist(oneMoveFromTheEnd()));
    engine::ValueMap days;
    // Day 19997 is neither today nor yesterday. It must come through the rewrite of the history
    // untouched when today's result is added.
    days[std::to_string(kToday - 3)] = day(1500, 9, 0);
    writeFile(data() + "saves/kavrel2048.sav", engine::serializePlist(days));

    const testsupport::Env env = {{"KAVREL_FAKE_NOW", std::to_string(kToday * 86400 + 3600)}};
    RunResult r = testsupport::runGame(
        {"--headless", "--data-dir", "saves", "--script", scriptFile("wait 1.6\nswipe left\nwait 2\n")},
        scratch(""), env, "/dev/null", data());
    ASSERT_EQ(r.code, 0) << r.err;

    engine::ValueMap stored = plistAt(data() + "saves/kavrel2048.sav");
    EXPECT_EQ(stored.size(), 2u) << "the earlier day is kept beside today's";
    ASSERT_TRUE(stored.count(std::to_string(kToday - 3)));
    EXPECT_EQ(stored[std::to_string(kToday - 3)].asValueMap()["score"].asInt(), 1500);
    ASSERT_TRUE(stored.count(std::to_string(kToday)));
    EXPECT_EQ(stored[std::to_string(kToday)].asValueMap()["score"].asInt(), 500);
}

// The last move's writes are made behind the frames; a quit right after it
// (in the game's own time the script's waits take no real time) still finds
// every one of them on disk.
TEST_F(SavedDataTest, WhatTheLastMoveWroteIsOnDiskAfterTheQuit) {
    writeFile(data() + "settings.plist", engine::serializePlist(oneMoveFromTheEnd()));
    const testsupport::Env env = {{"KAVREL_FAKE_NOW", std::to_string(kToday * 86400 + 3600)}};
    RunResult r = testsupport::runGame(
        {"--headless", "--data-dir", data(), "--script",
         scriptFile("wait 1.6\nswipe left\nwait 0.2\nstate " + scratch("end.json") + "\n")},
        scratch(""), env, "/dev/null", data());
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document state;
    state.Parse(readFile(scratch("end.json")).c_str());
    ASSERT_TRUE(state.IsObject() && state.HasMember("game")) << readFile(scratch("end.json"));
    ASSERT_TRUE(state["game"]["isGameOver"].GetBool());
    // Taken from the game's own report, so the files below are compared with what the game held at
    // the end and not with a fixed number.
    const int score = state["game"]["score"].GetInt();

    // The best score rose with the move: the best board is the board it ended on.
    const std::string best = readFile(data() + "bs.dat");
    // Sixteen cells of four bytes each.
    ASSERT_EQ(best.size(), 64u);
    for (rapidjson::SizeType i = 0; i < 16; ++i) {
        const auto* b = reinterpret_cast<const unsigned char*>(best.data() + 4 * i);
        // The bytes are put together by hand as a little-endian integer, so the check does not
        // depend on the byte order of the machine. Cells run row by row: cell 6 takes bytes 24 to
        // 27 and is compared with board[1][2].
        EXPECT_EQ(static_cast<int>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24),
                  state["game"]["board"][i / 4][i % 4].GetInt())
            << "cell " << i;
    }
    engine::ValueMap days = plistAt(data() + "kavrel2048.sav");
    ASSERT_TRUE(days.count(std::to_string(kToday)));
    EXPECT_EQ(days[std::to_string(kToday)].asValueMap()["score"].asInt(), score);
    engine::ValueMap settings = plistAt(data() + "settings.plist");
    EXPECT_EQ(settings["key_bbb"].asInt(), score);
    EXPECT_FALSE(settings["key_state"].asBool()) << "an ended game is not resumed";
    EXPECT_NE(readFile(data() + "analytics.log").find("\"GameOver\""), std::string::npos);
}

// With both variables empty and no --data-dir there is nowhere to save. The game must end with
// code 2 and a message that starts with its name and mentions both HOME and the option that helps.
TEST_F(SavedDataTest, NoPlaceForTheSavedDataRefusesTheStart) {
    const testsupport::Env env = {{"HOME", ""}, {"XDG_DATA_HOME", ""}};
    RunResult r = testsupport::runGame({"--headless", "--script", scriptFile("quit\n")}, scratch(""), env,
                                       "/dev/null", data());
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err.rfind("kavrel2048: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("HOME"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--data-dir"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(data())) << "nothing is saved under the current directory instead";
}

// A plain open of a FIFO waits until the other end is opened too, and nobody does that here. A
// game that opened one of these files that way would hang, which the bounded wait turns into a
// failure.
TEST_F(SavedDataTest, APipeInPlaceOfASavedFileDoesNotHoldUpTheStart) {
    for (const char* file : {"settings.plist", "kavrel2048.sav", "bs.dat", "analytics.log"}) {
        SCOPED_TRACE(file);
        testsupport::TempDir dir;
        // When settings.plist is itself the pipe, its name must stay free for mkfifo, so that
        // round has no stored settings. The other rounds start as a returning player.
        if (std::string(file) != "settings.plist")
            writeFile(dir.path() + "settings.plist", testsupport::kReturningPlayer);
        ASSERT_EQ(mkfifo((dir.path() + file).c_str(), 0600), 0);
        pid_t pid = testsupport::startGame(
            {"--headless", "--data-dir", dir.path(), "--script",
             scriptFile("wait 1.6\nswipe left\nwait 0.3\nbackground\nstate " + scratch("pipe.json") + "\n")},
            scratch(""));
        ASSERT_GT(pid, 0);
        EXPECT_EQ(waitBounded(pid, 20), 0) << readFile(scratch("stderr.txt"));
        EXPECT_TRUE(exists(scratch("pipe.json")));
        // The scratch directory is shared by the rounds, while the data directory is new in each.
        // A report left here would let the next round pass without writing its own.
        fs::remove(scratch("pipe.json"));
    }
}

TEST_F(SavedDataTest, StateIsWrittenIntoAPipeAsItIs) {
    const std::string pipe = scratch("state.pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Held open for reading and writing, so the game's open does not wait
    // and what it writes stays in the pipe until it is read here.
    int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    // Nothing reads the pipe while the game runs, so the whole report has to fit into the pipe's
    // buffer.
    RunResult r =
        run({"--headless", "--data-dir", data(), "--script", scriptFile("wait 0.1\nstate " + pipe + "\n")});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text;
    char buf[4096];
    // This descriptor is also a writing end, so the read never sees an end of file. Once the pipe
    // is drained, O_NONBLOCK makes read return -1, and that ends the loop.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe is not replaced by a file";
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    EXPECT_TRUE(doc.IsObject() && doc.HasMember("scenes"));
}

TEST_F(SavedDataTest, LeftoverTemporariesAreRemovedAtStart) {
    // A child that ends at once supplies a process id that was real but no longer belongs to a
    // running process. It leaves with _exit so that it does not run the test program's exit
    // handlers or flush its copied buffers.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Until it is reaped the child is a zombie and its id still counts as an existing process, so
    // files bearing that id might not look abandoned.
    waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone);
    writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    const std::vector<std::string> stale = {"settings.plist.tmp." + dead + ".0",
                                            "kavrel2048.sav.tmp." + dead + ".7", "bs.dat.tmp." + dead + ".2"};
    for (const std::string& name : stale) writeFile(data() + name, "<?xml half a fi");
    // The name contains ".tmp." as the stale ones do, but no process id and counter after it. A
    // cleanup that matched on ".tmp." alone would delete it.
    writeFile(data() + "notes.tmp.txt", "the player's own file");
    RunResult r = run({"--headless", "--data-dir", data(), "--script", scriptFile("quit\n")});
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& name : stale) EXPECT_FALSE(exists(data() + name)) << name;
    EXPECT_EQ(readFile(data() + "notes.tmp.txt"), "the player's own file");
}

TEST_F(SavedDataTest, QuitSignalsSaveTheGameBeforeTheProcessEnds) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        testsupport::TempDir dir;
        writeFile(dir.path() + "settings.plist", engine::serializePlist(oneMoveFromTheEnd()));
        std::remove(scratch("stderr.txt").c_str());  // the last round's must not be read as this one's
        // No script is given, so nothing but the signal is meant to end this game.
        pid_t pid = testsupport::startGame({"--headless", "--size", "216x384", "--data-dir", dir.path()},
                                           scratch(""));
        ASSERT_GT(pid, 0);
        // Signalled once the first frame is drawn, with the splash still up.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // stderr is polled for the line that tells of the first frame. After 20 seconds the loop
        // gives up and the signal is sent anyway, so a game that never draws cannot hold up the
        // test.
        while (readFile(scratch("stderr.txt")).find("First frame drawn") == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, signal);
        EXPECT_EQ(waitBounded(pid, 20), 0) << readFile(scratch("stderr.txt"));
        engine::ValueMap settings = plistAt(dir.path() + "settings.plist");
        EXPECT_EQ(settings["KEY_FirstOpen"].asBool(), false);
        EXPECT_TRUE(settings["key_state"].asBool()) << "the splash never consumed the stored game";
    }
}

// A copy of the Resources directory made of links, with one file taken
// away or replaced.
class BrokenResources : public SavedDataTest {
protected:
    // Only `keep` (relative paths) and the sounds, linked from the real Resources.
    std::string only(const std::vector<std::string>& keep) {
        const fs::path source = fs::path(KAVREL_SOURCE_DIR) / "Resources";
        // The counter gives each copy its own directory, since one test may build several. The
        // trailing slash lets relative paths be appended directly.
        const std::string root = scratch("res-" + std::to_string(mirrors_++) + "/");
        std::vector<std::string> files = keep;
        for (const auto& entry : fs::directory_iterator(source / "sound"))
            files.push_back("sound/" + entry.path().filename().string());
        for (const std::string& rel : files) {
            fs::create_directories(fs::path(root + rel).parent_path());
            // create_symlink throws if the name already exists, so `keep` must hold no duplicates
            // and none of the sounds added above. It does not check the target: a name missing
            // from Resources becomes a dangling link.
            fs::create_symlink(source / rel, root + rel);
        }
        return root;
    }

    // Links everything except `without`, which is left out if `remove` is set and otherwise
    // becomes a file holding `replacement`. An empty `without` matches no entry and gives a
    // complete copy.
    std::string mirror(const std::string& without, const std::string& replacement, bool remove) {
        const fs::path source = fs::path(KAVREL_SOURCE_DIR) / "Resources";
        const std::string root = scratch("res-" + std::to_string(mirrors_++) + "/");
        // The iterator visits a directory before its contents, so each directory exists by the
        // time links are made in it.
        for (const auto& entry : fs::recursive_directory_iterator(source)) {
            const std::string rel = fs::relative(entry.path(), source).string();
            if (entry.is_directory()) {
                fs::create_directories(root + rel);
            } else if (rel == without) {
                // Written as a real file in the copy, never through a link, so the real Resources
                // stay unchanged.
                if (!remove) writeFile(root + rel, replacement);
            } else {
                fs::create_symlink(entry.path(), root + rel);
            }
        }
        return root;
    }
    int mirrors_ = 0;
};

// The files checked at start are all that the splash, the tutorial and a
// game need: with nothing else there, a first start through the tutorial
// into a game says and shows exactly what it does with every resource.
TEST_F(BrokenResources, TheCheckedFilesAreAllTheFirstScreensNeed) {
    const std::string script =
        "wait 1.6\nwait 3\nwait 2.5\ntap-node letPlayButton\nwait 0.5\nswipe left\nwait 0.3\nswipe up\n"
        "wait 0.3\nstate -\nscreenshot " +
        scratch("shot.png") + "\n";
    const std::string full = std::string(KAVREL_SOURCE_DIR) + "/Resources/";
    std::vector<std::string> checked = app::startResourceFiles(full);
    // Guards against a list that is empty or nearly so, which would make the comparison say little
    // about the files checked at start.
    ASSERT_GT(checked.size(), 10u);
    struct Run {
        std::vector<std::string> log;
        std::string state, shot;
    };
    // Each call uses a new data directory, so both runs are first starts, and the same seed, so
    // their random choices can match.
    auto firstStart = [&](const std::string& resources) {
        testsupport::TempDir dir;
        // --verbose: the debug lines are part of what must match.
        RunResult r = run({"--headless", "--verbose", "--seed", "3", "--data-dir", dir.path(), "--resources",
                           resources, "--script", scriptFile(script)});
        EXPECT_EQ(r.code, 0) << r.err;
        Run out;
        out.state = r.out;
        out.shot = readFile(scratch("shot.png"));
        for (std::string line : testsupport::lines(r.err)) {
            // Timings differ from run to run.
            if (line.rfind("First frame drawn", 0) == 0 || line.rfind("error buffer:", 0) == 0) continue;
            // The two runs differ in their resource and data paths, so both are replaced by the
            // same text. These paths end in a slash, as the replacement does, and the replacement
            // does not contain them, so the inner loop ends.
            for (const std::string& path : {resources, dir.path()})
                for (size_t at; (at = line.find(path)) != std::string::npos;)
                    line.replace(at, path.size(), "<dir>/");
            out.log.push_back(line);
        }
        // Only which lines appear, and how often, is compared. Their order is not.
        std::sort(out.log.begin(), out.log.end());
        return out;
    };
    Run whole = firstStart(full);
    Run checkedOnly = firstStart(only(checked));
    EXPECT_EQ(checkedOnly.log, whole.log);
    EXPECT_EQ(checkedOnly.state, whole.state);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole PNG files.
    EXPECT_TRUE(checkedOnly.shot == whole.shot) << "the screens look different without the unchecked files";
}

TEST_F(BrokenResources, AFirstScreenResourceThatIsMissingOrBrokenIsNamed) {
    struct Case {
        const char* file;
        bool remove;  // else replaced by junk
    };
    const Case cases[] = {
        {"fonts/UTM AVO.TTF", true},           {"fonts/UTM ERICSSON CAPITAL.TTF", false},
        {"ipadhd/buttons.plist", false},       {"ipadhd/main.png", true},
        {"ipadhd/background.jpg", true},       {"layouts/Tutorial2.layout", true},
        {"layouts/SplashScreen.layout", true}, {"ipadhd/logo.png", true},
    };
    writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string resources = mirror(c.file, "this is not what it should be", c.remove);
        RunResult r = run({"--headless", "--data-dir", data(), "--resources", resources, "--script",
                           scriptFile("wait 1.6\nswipe left\nwait 0.3\n")});
        EXPECT_EQ(r.code, 2) << r.err;
        std::vector<std::string> lines = testsupport::lines(r.err);
        ASSERT_FALSE(lines.empty());
        // The last line on stderr must begin with this text, including the full path of the
        // damaged file. What follows the path is left open.
        EXPECT_EQ(lines.back().rfind("kavrel2048: the game's resource " + resources + c.file, 0), 0u)
            << r.err;
    }
    // The same copy with nothing taken away starts.
    RunResult whole = run({"--headless", "--data-dir", data(), "--resources", mirror("", "", true),
                           "--script", scriptFile("wait 1.6\nswipe left\nwait 0.3\n")});
    EXPECT_EQ(whole.code, 0) << whole.err;
}

}  // namespace
