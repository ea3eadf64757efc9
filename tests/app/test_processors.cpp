// The phone's processors: one seeded game, played by the built binary, must
// deal the same tiles, reach the same scores and leave the same stored files
// on x86-64, arm64 and i386. tests/fixtures/processors/<processor>/ keeps
// what each processor wrote; every run compares its own files with all of
// them byte for byte and reads each set back.
//
// After a deliberate change to a stored file or to how the game plays,
// record all three sets again and commit them:
//   KAVREL_WRITE_PROCESSOR_FIXTURES=1 ctest --test-dir build -R ProcessorsTest
//   KAVREL_WRITE_PROCESSOR_FIXTURES=1 scripts/test-cross arm64 -R ProcessorsTest
//   KAVREL_WRITE_PROCESSOR_FIXTURES=1 scripts/test-cross i386 -R ProcessorsTest
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "BestBoard.h"
#include "app/BinaryRunner.h"
#include "engine/core/Value.h"
#include "engine/files/FileUtils.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Board;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::writeFile;

#if defined(__x86_64__)
const char* const kThisProcessor = "x86_64";
#elif defined(__aarch64__)
const char* const kThisProcessor = "arm64";
#elif defined(__i386__)
const char* const kThisProcessor = "i386";
#elif defined(__arm__)
const char* const kThisProcessor = "armhf";
#else
const char* const kThisProcessor = "other";
#endif
const char* const kProcessors[] = {"x86_64", "arm64", "i386"};

// The stored files after the first part of the game (the running game in
// the settings) and after its end (the day's result and the best board).
const char* const kMidGameFiles[] = {"settings.plist", "bs.dat"};
const char* const kEndedFiles[] = {"settings.plist", "kavrel2048.sav", "bs.dat"};

// 2025-06-01 12:00 UTC: the result file is keyed by the day.
const char* const kNow = "1748779200";
const int64_t kDay = 1748779200 / 86400;
const char* const kSeed = "29";
const size_t kMidGameSwipes = 40;
const size_t kMostSwipes = 2500;

std::string fixtureDir(const std::string& processor) {
    return std::string(KAVREL_SOURCE_DIR) + "/tests/fixtures/processors/" + processor + "/";
}

// The same swipes on every processor: mt19937 is fully specified by the
// standard, and only its raw output is used.
std::vector<std::string> swipes() {
    static const char* const directions[] = {"left", "down", "right", "up"};
    std::mt19937 random(2048);
    std::vector<std::string> out;
    for (size_t i = 0; i < kMostSwipes; ++i) out.push_back(directions[random() % 4]);
    return out;
}

// One line per state: the board (row 0 first), the score, the best score,
// and whether the game is over.
std::string stepLine(const rapidjson::Value& st) {
    const rapidjson::Value& game = st["game"];
    std::string line;
    for (const auto& row : game["board"].GetArray())
        for (const auto& cell : row.GetArray()) line += std::to_string(cell.GetInt()) + " ";
    line += "score " + std::to_string(game["score"].GetInt());
    line += " best " + std::to_string(game["bestScore"].GetInt());
    line += game["isGameOver"].GetBool() ? " over" : "";
    return line;
}

struct Step {
    Board board{};
    int64_t score = 0;
    int64_t best = 0;
    bool over = false;
};

Step parseStep(const std::string& line) {
    Step s;
    std::istringstream in(line);
    for (auto& row : s.board)
        for (int& cell : row) in >> cell;
    std::string word;
    in >> word >> s.score >> word >> s.best >> word;
    s.over = word == "over";
    return s;
}

std::vector<std::string> linesOf(const std::string& text) { return testsupport::lines(text); }

class ProcessorsTest : public testsupport::BinaryFixture {
protected:
    // Runs `script` on `dir` with the seed and the day pinned, as a returning
    // player; the states it writes to standard output become step lines.
    std::vector<std::string> play(const std::string& script, const std::string& dir) {
        std::vector<std::string> args = {"--headless", "--size",   "216x384",          "--data-dir",
                                         dir,          "--script", scriptFile(script), "--seed",
                                         kSeed,        "--offline"};
        RunResult r = run(args, {{"KAVREL_FAKE_NOW", kNow}});
        EXPECT_EQ(r.code, 0) << r.err;
        std::vector<std::string> steps;
        rapidjson::Document doc;
        rapidjson::StringStream stream(r.out.c_str());
        while (stream.Peek() != '\0') {
            doc.ParseStream<rapidjson::kParseStopWhenDoneFlag>(stream);
            if (doc.HasParseError()) {
                ADD_FAILURE() << "standard output is not a run of JSON states";
                break;
            }
            steps.push_back(stepLine(doc));
            while (stream.Peek() == '\n' || stream.Peek() == ' ') stream.Take();
        }
        return steps;
    }

    static std::string swipeScript(size_t from, size_t to) {
        const std::vector<std::string> all = swipes();
        std::string script;
        // Slower than a move (0.175 s), so every swipe is played.
        for (size_t i = from; i < to; ++i) script += "swipe " + all[i] + "\nwait 0.2\nstate -\n";
        return script;
    }

    // Plays the game in two runs: the first part, then (after a quit that
    // stores the running game) from the resumed game to its end. `mid` and
    // `ended` receive copies of the stored files after each run.
    std::vector<std::string> playWholeGame(const std::string& mid, const std::string& ended, size_t last) {
        writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
        // The splash stays 1.5 s; a returning player then sees the board.
        std::vector<std::string> steps = play("wait 1.6\nstate -\n" + swipeScript(0, kMidGameSwipes), data());
        copyFiles(data(), mid, kMidGameFiles);
        std::vector<std::string> rest =
            play("wait 1.6\nstate -\n" + swipeScript(kMidGameSwipes, last), data());
        copyFiles(data(), ended, kEndedFiles);
        steps.insert(steps.end(), rest.begin(), rest.end());
        return steps;
    }

    template <size_t N>
    static void copyFiles(const std::string& from, const std::string& to, const char* const (&names)[N]) {
        fs::create_directories(to);
        for (const char* name : names) {
            EXPECT_TRUE(testsupport::exists(from + name)) << name << " was not written";
            writeFile(to + name, readFile(from + name));
        }
    }
};

TEST_F(ProcessorsTest, TheSeededGameAndItsStoredFilesAreTheSameOnEveryProcessor) {
    const bool recording = std::getenv("KAVREL_WRITE_PROCESSOR_FIXTURES") != nullptr;
    size_t last = kMostSwipes;
    if (!recording) {
        // The recorded game's length, so this run stops where it ended.
        std::vector<std::string> recorded = linesOf(readFile(fixtureDir("x86_64") + "steps.txt"));
        ASSERT_GT(recorded.size(), kMidGameSwipes + 2) << "no steps recorded on x86_64";
        last = recorded.size() - 2;
    }
    const std::string mid = scratch("mid/"), ended = scratch("ended/");
    std::vector<std::string> steps = playWholeGame(mid, ended, last);
    ASSERT_FALSE(steps.empty());
    // Both runs begin with the board as it stands.
    ASSERT_EQ(steps.size(), last + 2);
    EXPECT_EQ(steps[kMidGameSwipes], steps[kMidGameSwipes + 1]) << "the resumed game is not the stored one";

    std::string text;
    size_t end = 0;
    while (end < steps.size() && !parseStep(steps[end]).over) ++end;
    ASSERT_LT(end, steps.size()) << last << " swipes did not end the game";
    for (size_t i = 0; i <= end; ++i) text += steps[i] + "\n";

    if (recording) {
        const std::string dir = fixtureDir(kThisProcessor);
        fs::create_directories(dir);
        writeFile(dir + "steps.txt", text);
        copyFiles(mid, dir + "mid/", kMidGameFiles);
        copyFiles(ended, dir + "ended/", kEndedFiles);
        GTEST_SKIP() << "recorded the " << kThisProcessor << " files in " << dir;
    }

    for (const char* processor : kProcessors) {
        SCOPED_TRACE(std::string("against the files written on ") + processor);
        const std::string dir = fixtureDir(processor);
        ASSERT_TRUE(fs::exists(dir + "steps.txt")) << "nothing recorded on " << processor;
        EXPECT_EQ(text, readFile(dir + "steps.txt"));
        for (const char* name : kMidGameFiles)
            EXPECT_EQ(readFile(mid + name), readFile(dir + "mid/" + name)) << "mid-game " << name;
        for (const char* name : kEndedFiles)
            EXPECT_EQ(readFile(ended + name), readFile(dir + "ended/" + name)) << "game over " << name;
    }
}

TEST_F(ProcessorsTest, FilesWrittenOnEveryProcessorReadBackTheSame) {
    for (const char* processor : kProcessors) {
        SCOPED_TRACE(std::string("files written on ") + processor);
        const std::string dir = fixtureDir(processor);
        std::vector<std::string> recorded = linesOf(readFile(dir + "steps.txt"));
        ASSERT_GT(recorded.size(), kMidGameSwipes + 1) << "nothing recorded on " << processor;
        const Step atQuit = parseStep(recorded[kMidGameSwipes]);
        const Step final = parseStep(recorded.back());
        ASSERT_TRUE(final.over);

        // The running game stored in the settings resumes as it was.
        testsupport::TempDir resumed;
        for (const char* name : kMidGameFiles)
            writeFile(resumed.path() + name, readFile(dir + "mid/" + name));
        std::vector<std::string> states = play("wait 1.6\nstate -\n", resumed.path());
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(states[0], recorded[kMidGameSwipes]);
        EXPECT_GT(atQuit.score, 0);

        // The best board is the one on which the final best score was made.
        int best[4][4] = {};
        ASSERT_TRUE(kavrel2048::BestBoard::load(dir + "ended/bs.dat", best));
        bool found = false;
        for (const std::string& line : recorded) {
            Step s = parseStep(line);
            bool same = s.score == final.best;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) same = same && s.board[r][c] == best[r][c];
            found = found || same;
        }
        EXPECT_TRUE(found) << "bs.dat holds a board the game never had at its best score";

        // The day's result is the finished game's.
        engine::ValueMap days =
            engine::FileUtils::getInstance()->getValueMapFromFile(dir + "ended/kavrel2048.sav");
        ASSERT_EQ(days.size(), 1u);
        const engine::Value& result = days.begin()->second;
        EXPECT_EQ(days.begin()->first, std::to_string(kDay));
        ASSERT_EQ(result.getType(), engine::Value::Type::Map);
        EXPECT_EQ(result.asValueMap().at("score").asInt(), final.score);

        // A later start on the finished game's settings keeps its best score.
        testsupport::TempDir later;
        for (const char* name : kEndedFiles) writeFile(later.path() + name, readFile(dir + "ended/" + name));
        states = play("wait 1.6\nstate -\n", later.path());
        ASSERT_EQ(states.size(), 1u);
        EXPECT_EQ(parseStep(states[0]).best, final.best);
        EXPECT_FALSE(parseStep(states[0]).over);
    }
}

}  // namespace
