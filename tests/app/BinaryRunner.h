// Runs the built kavrel2048 (and its online services server) as separate processes
// for the app tests: command line, stdin, environment, captured output and
// exit code, and the small readers the tests share for what the runs leave.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/types.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/HeadlessStage.h"

namespace testsupport {

using Board = std::array<std::array<int, 4>, 4>;
using Env = std::vector<std::pair<std::string, std::string>>;

struct RunResult {
    int code = -1;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
std::vector<std::string> lines(const std::string& text);

// The emulator a game built for another processor runs under, with its
// options (KAVREL_TEST_EMULATOR, split at spaces); empty for a native build.
std::vector<std::string> emulatorCommand();

// Runs the binary with `args`, `input` as its standard input and `env` set on
// top of this process's environment (plus dummy audio and video drivers).
// Its output goes to files in `scratch` so a chatty run cannot fill a pipe
// and stall.
RunResult runGame(const std::vector<std::string>& args, const std::string& scratch, const Env& env = {},
                  const std::string& input = "/dev/null", const std::string& cwd = "");
// The same, without waiting: the child's pid (stdout.txt and stderr.txt in
// `scratch` fill as it runs), for tests that signal or kill it themselves.
pid_t startGame(const std::vector<std::string>& args, const std::string& scratch, const Env& env = {},
                const std::string& input = "/dev/null", const std::string& cwd = "");
// The exit code as runGame reports it: 128 + the signal for a killed process.
int exitCodeOf(int waitStatus);

// A settings file that makes a data directory a returning player's.
extern const char* const kReturningPlayer;

int tileCount(const Board& b);
std::string boardText(const Board& b);
bool contains(const std::vector<std::string>& list, const std::string& item);
// The board as a move in `direction` leaves it before the new tile appears;
// `gained` is what its merges add to the score.
Board slide(const Board& b, const std::string& direction, int& gained);

// One data directory and one scratch directory per test.
class BinaryFixture : public ::testing::Test {
protected:
    std::string data() const { return data_.path(); }
    std::string scratch(const std::string& name) const { return scratch_.path() + name; }
    // Writes `script` to a file of its own in the scratch directory; returns its path.
    std::string scriptFile(const std::string& script);
    RunResult run(const std::vector<std::string>& args, const Env& env = {},
                  const std::string& input = "/dev/null") const;
    // Parses a state file a script wrote; fails the test when it is not JSON.
    rapidjson::Document stateAt(const std::string& path, const std::string& label) const;

    TempDir data_;
    TempDir scratch_;
    int runs_ = 0;
};

#ifdef KAVREL_SERVER_BINARY

// The game's online services server on a free port, keeping what it stores
// in an SQLite file; stopped with SIGTERM at the end.
class FeedbackServer {
public:
    FeedbackServer() = default;
    ~FeedbackServer();
    FeedbackServer(const FeedbackServer&) = delete;
    FeedbackServer& operator=(const FeedbackServer&) = delete;

    // Starts it on the database file `db` and reads the port from its first
    // line; false, with the reason in *problem, when it does not start or
    // says something else.
    bool start(const std::string& db, std::string* problem = nullptr);
    int port() const { return port_; }
    // The feedback records it stored, one JSON line each, as its export
    // command prints them.
    std::string records() const;

private:
    pid_t pid_ = -1;
    FILE* stdout_ = nullptr;
    int port_ = 0;
    std::string db_;
};

#endif  // KAVREL_SERVER_BINARY

}  // namespace testsupport
