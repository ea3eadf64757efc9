// The built kavrel2048 run as a separate process: scripts, the state it
// reports, what it keeps between runs, and how it refuses bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "BinaryRunner.h"

namespace {

using testsupport::Board;
using testsupport::boardText;
using testsupport::contains;
using testsupport::exists;
using testsupport::lines;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::slide;
using testsupport::tileCount;
using testsupport::writeFile;

bool hasLineStartingWith(const std::string& text, const std::string& prefix) {
    // compare stops at the end of a short line, so a line shorter than the prefix does not match.
    for (const std::string& line : lines(text))
        if (line.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// One process per test with its own data directory and scratch space.
class BinaryTest : public testsupport::BinaryFixture {
protected:
    // Runs a headless script on the given data directory (default: this test's),
    // as a returning player: past the splash screen (1.5 s) into the game.
    // A directory without settings gets the completed-first-start flag only.
    RunResult runScript(const std::string& script, std::vector<std::string> extra = {},
                        std::string dataDir = "") {
        std::string dir = dataDir.empty() ? data() : dataDir;
        // The file name is appended directly below, so the slash has to be there.
        if (dir.back() != '/') dir += '/';
        // Written only when missing: a second run on the same directory must find the settings the
        // first one left, and a test may have put a damaged file there on purpose.
        if (!std::ifstream(dir + "settings.plist"))
            writeFile(dir + "settings.plist", testsupport::kReturningPlayer);
        return runRawScript("wait 1.6\n" + script, std::move(extra), dataDir);
    }

    // The script as it stands, on whatever the data directory holds.
    RunResult runRawScript(const std::string& script, std::vector<std::string> extra = {},
                           std::string dataDir = "") {
        std::vector<std::string> args = {"--headless", "--data-dir", dataDir.empty() ? data() : dataDir,
                                         "--script", scriptFile(script)};
        // The extra flags come after the standard ones.
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    }

    // Parses a state file the script wrote; fails the test when it is not JSON.
    rapidjson::Document state(const std::string& name) { return stateAt(scratch(name), name); }
};

// Reports a malformed state as a test failure but still returns a board, with zeros for whatever
// could not be read. ASSERT is no use here because it can only leave a function that returns void.
Board boardOf(const rapidjson::Value& st) {
    Board board{};
    EXPECT_TRUE(st.IsObject() && st.HasMember("game") && st["game"].IsObject());
    if (!st.IsObject() || !st.HasMember("game") || !st["game"].IsObject()) return board;
    const rapidjson::Value& rows = st["game"]["board"];
    EXPECT_TRUE(rows.IsArray() && rows.Size() == 4);
    if (!rows.IsArray() || rows.Size() != 4) return board;
    for (rapidjson::SizeType r = 0; r < 4; ++r) {
        EXPECT_TRUE(rows[r].IsArray() && rows[r].Size() == 4) << "row " << r;
        // A bad row stays empty while the remaining rows are still read.
        if (!rows[r].IsArray() || rows[r].Size() != 4) continue;
        for (rapidjson::SizeType c = 0; c < 4; ++c) board[r][c] = rows[r][c].GetInt();
    }
    return board;
}

// Unlike boardOf this checks nothing first: the state must hold a game with a whole-number score.
int scoreOf(const rapidjson::Value& st) { return st["game"]["score"].GetInt(); }

// Merging leaves this sum alone (2 + 2 becomes 4), so between two states it grows only by the tile
// that appeared.
int tileSum(const Board& b) {
    int n = 0;
    for (const auto& row : b)
        for (int v : row) n += v;
    return n;
}

// The member has to be present and an array of strings; an order or count difference then shows up
// in a plain vector comparison.
std::vector<std::string> stringsOf(const rapidjson::Value& st, const char* key) {
    std::vector<std::string> out;
    for (const auto& v : st[key].GetArray()) out.push_back(v.GetString());
    return out;
}

// Width and height from a PNG's header; {0, 0} when it is not a PNG.
std::pair<unsigned, unsigned> pngSize(const std::string& bytes) {
    static const std::string signature = "\x89PNG\r\n\x1a\n";
    // 24 bytes reach exactly to the end of the height: 8 of signature, 4 of chunk length, 4 for
    // "IHDR", 4 of width and 4 of height.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](size_t at) {
        unsigned v = 0;
        // Most significant byte first: 00 00 02 1C gives 2 * 256 + 28 = 540. The cast keeps bytes
        // from 0x80 up from turning negative where char is signed.
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// Each direction comes twice, and each swipe is at right angles to the one before it, which makes
// moves that change nothing less likely.
const std::vector<std::string> kSwipes = {"left", "up", "right", "down", "left", "down", "right", "up"};

// A script that reports the state before the first swipe and after each one.
std::string swipeScript(const std::string& stateDir) {
    // Writes nine states, state-0.json to state-8.json, so state i + 1 is the result of
    // kSwipes[i]. The half second after a swipe lets the move finish before it is reported.
    std::string s = "wait 0.5\nstate " + stateDir + "state-0.json\n";
    for (size_t i = 0; i < kSwipes.size(); ++i)
        s += "swipe " + kSwipes[i] + "\nwait 0.5\nstate " + stateDir + "state-" + std::to_string(i + 1) +
             ".json\n";
    return s;
}

// ------------------------------------------------------------ playing

TEST_F(BinaryTest, SwipesSlideMergeAndSpawnOneTile) {
    // The seed is fixed so that the deal, and with it the counts checked at the end, stay the same
    // from run to run.
    RunResult r = runScript(swipeScript(scratch("")), {"--seed", "11"});
    ASSERT_EQ(r.code, 0) << r.err;

    rapidjson::Document first = state("state-0.json");
    ASSERT_TRUE(first["scenes"].IsArray());
    // The splash screen must be gone by now, leaving the game as the only scene.
    EXPECT_EQ(stringsOf(first, "scenes"), std::vector<std::string>{"MainPlayScene"});
    Board before = boardOf(first);
    EXPECT_EQ(tileCount(before), 2) << boardText(before);
    EXPECT_EQ(scoreOf(first), 0);

    int changed = 0, merges = 0, score = 0;
    for (size_t i = 0; i < kSwipes.size(); ++i) {
        SCOPED_TRACE("swipe " + std::to_string(i + 1) + " " + kSwipes[i] + " from " + boardText(before));
        rapidjson::Document next = state("state-" + std::to_string(i + 1) + ".json");
        Board after = boardOf(next);
        int gained = 0;
        // The expected board is worked out from the state reported before this swipe, not from a
        // board simulated since the start, so one wrong move does not spoil the board checks of
        // the later ones.
        Board slid = slide(before, kSwipes[i], gained);
        if (slid == before) {
            // A swipe that moves nothing must not spawn a tile either.
            EXPECT_EQ(after, before) << boardText(after);
        } else {
            ++changed;
            int spawned = 0, differing = 0;
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 4; ++c) {
                    // Cells that match the slid board are settled; whatever differs has to be the
                    // new tile. If 2 2 0 0 slides left to 4 0 0 0, then 4 0 0 2 is accepted, and 4
                    // 2 0 2 fails the count below.
                    if (after[row][c] == slid[row][c]) continue;
                    ++differing;
                    EXPECT_EQ(slid[row][c], 0) << "the new tile landed on a taken cell " << row << "," << c;
                    spawned = after[row][c];
                }
            EXPECT_EQ(differing, 1) << "expected " << boardText(slid) << " plus one tile, got "
                                    << boardText(after);
            EXPECT_TRUE(spawned == 2 || spawned == 4) << spawned;
            // Merges keep the sum, so the difference has to be the value of the new tile alone.
            EXPECT_EQ(tileSum(after) - tileSum(before), spawned);
        }
        // Two 2s merging into a 4 add 4. The total runs over all swipes, because the game reports
        // its score since the deal and not per move.
        score += gained;
        merges += gained > 0;
        EXPECT_EQ(scoreOf(next), score) << "the score grows by the value of every merged tile";
        // Still running here would mean that the state was taken in the middle of a move.
        EXPECT_FALSE(next["game"]["isRunning"].GetBool());
        before = after;
    }
    // Without these two limits a run in which nothing moved or merged would pass all the checks in
    // the loop.
    EXPECT_GE(changed, 4) << "the swipes hardly tested anything";
    EXPECT_GE(merges, 1) << "no swipe merged tiles; pick another seed";
}

// Both runs use the test's own data directory. The first finds only the completed-first-start flag
// there, which must not count as an earlier run; the second finds what the first one left.
TEST_F(BinaryTest, FirstOpenIsReportedOnTheFirstRunOnly) {
    std::string script = "wait 0.2\nstate " + scratch("first.json") + "\n";
    ASSERT_EQ(runScript(script).code, 0);
    EXPECT_TRUE(contains(stringsOf(state("first.json"), "analytics"), "FirstOpen"));

    script = "wait 0.2\nstate " + scratch("second.json") + "\n";
    RunResult second = runScript(script);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_FALSE(contains(stringsOf(state("second.json"), "analytics"), "FirstOpen"));
}

TEST_F(BinaryTest, TheSameSeedDealsTheSameGameOnFreshDataDirectories) {
    // The second run needs a directory of its own, or it would resume the first run's saved game
    // instead of dealing. Both write to one scratch directory, so the "a-" and "b-" prefixes keep
    // their states apart.
    testsupport::TempDir otherData;
    std::string script = swipeScript(scratch("a-"));
    ASSERT_EQ(runScript(script, {"--seed", "123"}).code, 0);
    script = swipeScript(scratch("b-"));
    ASSERT_EQ(runScript(script, {"--seed", "123"}, otherData.path()).code, 0);
    // The bound is inclusive because state-0, the deal itself, is compared along with the eight
    // swipes.
    for (size_t i = 0; i <= kSwipes.size(); ++i) {
        std::string name = "state-" + std::to_string(i) + ".json";
        EXPECT_EQ(boardOf(state("a-" + name)), boardOf(state("b-" + name))) << name;
    }
}

// ------------------------------------------------------------ saved game

TEST_F(BinaryTest, AGameIsResumedByTheNextProcess) {
    // Ctrl+Q stops the run on the spot, saving like a close: the state after it is never written.
    for (const std::string& ending :
         std::vector<std::string>{"", "quit\n", "key ctrl+q\nstate " + scratch("after-quit.json") + "\n"}) {
        SCOPED_TRACE("ended by " + (ending.empty() ? std::string("the end of the script") : ending));
        testsupport::TempDir dir;
        // The state is written before the ending, so end.json holds the position the next process
        // has to bring back however the run stops.
        std::string script =
            "wait 0.3\nswipe left\nwait 0.3\nswipe up\nwait 0.3\nswipe right\nwait 0.3\n"
            "swipe down\nwait 0.3\nstate " +
            scratch("end.json") + "\n" + ending;
        RunResult first = runScript(script, {"--seed", "5"}, dir.path());
        ASSERT_EQ(first.code, 0) << first.err;
        // Only the Ctrl+Q round could write this file; in the other two the check holds trivially.
        EXPECT_FALSE(exists(scratch("after-quit.json")));
        EXPECT_TRUE(exists(dir.path() + "settings.plist"));
        rapidjson::Document end = state("end.json");
        Board saved = boardOf(end);
        // A new game starts with two tiles, so a board with more than that cannot be mistaken for
        // a new deal.
        ASSERT_GT(tileCount(saved), 2) << "no swipe moved anything: " << boardText(saved);

        // Another seed, so a fresh deal could not match by chance.
        RunResult second = runScript("state " + scratch("resumed.json") + "\n", {"--seed", "99"}, dir.path());
        ASSERT_EQ(second.code, 0) << second.err;
        rapidjson::Document resumed = state("resumed.json");
        EXPECT_EQ(boardOf(resumed), saved) << boardText(boardOf(resumed));
        EXPECT_EQ(scoreOf(resumed), scoreOf(end));
        // A resumed game also has to count as a later run.
        EXPECT_FALSE(contains(stringsOf(resumed, "analytics"), "FirstOpen"));
    }
}

// ------------------------------------------------------------ screen

TEST_F(BinaryTest, ResizeTurnsToLandscapeAndScreenshotsMatchTheFrame) {
    // One process goes from portrait to landscape and back, reporting a state in each position and
    // taking a picture in the first two. No swipe comes in between, so any change to the board
    // would be the fault of the resizing.
    std::string script = "wait 0.2\nstate " + scratch("portrait.json") + "\nscreenshot " +
                         scratch("portrait.png") + "\nresize 768 432\nwait 0.2\nstate " +
                         scratch("landscape.json") + "\nscreenshot " + scratch("landscape.png") +
                         "\nresize 540 960\nwait 0.2\nstate " + scratch("back.json") + "\n";
    RunResult r = runScript(script, {"--size", "540x960"});
    ASSERT_EQ(r.code, 0) << r.err;

    rapidjson::Document portrait = state("portrait.json");
    EXPECT_STREQ(portrait["orientation"].GetString(), "portrait");
    EXPECT_EQ(portrait["frameSize"]["width"].GetDouble(), 540);
    EXPECT_EQ(portrait["frameSize"]["height"].GetDouble(), 960);
    // The short side keeps 384 design units in both positions: the width here, the height in
    // landscape.
    EXPECT_EQ(portrait["designSize"]["width"].GetDouble(), 384);
    EXPECT_EQ(pngSize(readFile(scratch("portrait.png"))), std::make_pair(540u, 960u));

    rapidjson::Document landscape = state("landscape.json");
    EXPECT_STREQ(landscape["orientation"].GetString(), "landscape");
    EXPECT_EQ(landscape["frameSize"]["width"].GetDouble(), 768);
    EXPECT_EQ(landscape["frameSize"]["height"].GetDouble(), 432);
    EXPECT_NEAR(landscape["designSize"]["height"].GetDouble(), 384, 1e-3);
    // At 384 units to 432 pixels, 768 pixels come to about 683 units, so the limit of 512 leaves
    // room.
    EXPECT_GE(landscape["visibleSize"]["width"].GetDouble(), 512);
    EXPECT_EQ(pngSize(readFile(scratch("landscape.png"))), std::make_pair(768u, 432u));
    EXPECT_EQ(boardOf(landscape), boardOf(portrait)) << "turning the screen must not touch the game";

    // Turning back has to restore the portrait layout, not just the window size.
    rapidjson::Document back = state("back.json");
    EXPECT_STREQ(back["orientation"].GetString(), "portrait");
    EXPECT_EQ(back["designSize"]["width"].GetDouble(), 384);
}

TEST_F(BinaryTest, StateGoesToStandardOutputWithDash) {
    RunResult r = runScript("wait 0.1\nstate -\n");
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document doc;
    // The whole of standard output is parsed as one document, so a log line before or after the
    // state would fail the test.
    doc.Parse(r.out.c_str());
    ASSERT_FALSE(doc.HasParseError()) << r.out;
    EXPECT_EQ(tileCount(boardOf(doc)), 2);
}

TEST_F(BinaryTest, AScriptCanComeFromStandardInput) {
    // A first start: the splash leads to the tutorial, whose page view is up.
    writeFile(scratch("piped.txt"), "wait 1.6\nstate " + scratch("piped.json") + "\n");
    testsupport::TempDir nested;
    // None of the three levels exists yet. There is no slash at the end, so the check below adds
    // its own.
    std::string dir = nested.path() + "not/yet/there";
    // The "-" takes the script from standard input, which is the file written above. Calling run
    // directly avoids runScript, which would put settings in place and so skip the first start.
    RunResult r = run({"--headless", "--data-dir", dir, "--script", "-"}, {}, scratch("piped.txt"));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(stringsOf(state("piped.json"), "scenes"), std::vector<std::string>{"TutorialScreen"});
    EXPECT_TRUE(exists(dir + "/settings.plist")) << "the missing data directory is made, parents included";
}

// ------------------------------------------------------------ refusals

TEST_F(BinaryTest, BadFlagsExitWithOneLineOfError) {
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    // Covers bad values both as a separate argument and after an equals sign, a value given to a
    // flag that takes none, an unknown flag, and flags whose value is missing or empty.
    const Case cases[] = {
        {{"--size", "10x10"}, "--size"},
        {{"--seed", "-1"}, "--seed"},
        {{"--renderer", "foo"}, "--renderer"},
        {{"--size=10x10"}, "--size"},
        {{"--fullscreen=yes"}, "--fullscreen"},
        {{"--window"}, "--window"},
        {{"--script"}, "--script"},
        {{"--script="}, "--script"},
        {{"--headless", "--seed"}, "--seed"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--data-dir", data() + "never"};
        // The case's flags go last, so that a flag without its value really has nothing after it.
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.front());
        RunResult r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(r.err.rfind("kavrel2048: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        EXPECT_FALSE(exists(data() + "never")) << "a refused command line must not touch the disk";
    }
}

TEST_F(BinaryTest, BadScriptLinesNameTheirLine) {
    struct Case {
        const char* script;
        int line;
        const char* mentions;
    };
    const Case cases[] = {
        {"wait 0.1\njump 3\n", 2, "unknown command"},
        {"# warm up\n\nwait 0.1\ntap 10\n", 4, "tap takes 2 arguments"},
        {"swipe left\nswipe left right\n", 2, "swipe takes 1 argument"},
        {"swipe sideways\n", 1, "sideways"},
        {"wait 0.1  # short\nwait abc\n", 2, "\"abc\" is not a number"},
        {"wait 1\nresize 10 10\n", 2, "resize"},
        {"quit\nquit now\nfly\n", 2, "quit takes 0 arguments"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        testsupport::TempDir dir;
        // runScript would shift the line numbers by one and create the very settings file whose
        // absence is checked below.
        RunResult r = runRawScript(c.script, {}, dir.path());
        EXPECT_EQ(r.code, 2);
        std::string prefix = "script:" + std::to_string(c.line) + ": ";
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // The script is read whole before the game starts, so nothing ran.
        EXPECT_FALSE(exists(dir.path() + "settings.plist"));
    }
}

// A wrong node name is a valid script line, so unlike the errors above it comes up only while the
// script runs. The message is looked for among all the lines because the running game may print
// others, and the state after the failed tap must not be written.
TEST_F(BinaryTest, TappingAMissingNodeStopsTheScript) {
    RunResult r = runRawScript("wait 0.1\ntap-node NoSuchButton\nstate " + scratch("never.json") + "\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(hasLineStartingWith(r.err, "script:2: no visible node named \"NoSuchButton\"")) << r.err;
    EXPECT_FALSE(exists(scratch("never.json")));
}

TEST_F(BinaryTest, WithoutADisplayAWindowIsRefusedInsteadOfDrawnNowhere) {
    // No X, no Wayland and no video driver asked for by name: SDL would fall
    // back to its offscreen driver and run unseen, holding the lock.
    const testsupport::Env noDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
    // The empty driver replaces the dummy one startGame sets, because the test's variables are
    // applied after it. Otherwise a driver would be named and the refusal would not come.
    RunResult r = run({"--data-dir", data()}, noDisplay);
    EXPECT_EQ(r.code, 2);
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind("kavrel2048: no display", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    // The same without a window runs.
    RunResult headless =
        run({"--headless", "--data-dir", data(), "--script", scriptFile("wait 0.1\n")}, noDisplay);
    // Headless must work under the same empty variables, which shows that the refusal is about the
    // window and not the environment.
    EXPECT_EQ(headless.code, 0) << headless.err;
}

TEST_F(BinaryTest, DebugLinesReachStderrOnlyWhenAskedFor) {
    // A layout that cannot be read is a warning, and warnings always show.
    const std::string script = scriptFile("wait 0.1\n");
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        testsupport::Env env;
        bool debug;
    };
    const Case cases[] = {
        {"default", {}, {}, false},
        {"--verbose", {"--verbose"}, {}, true},
        {"KAVREL_LOG=debug", {}, {{"KAVREL_LOG", "debug"}}, true},
        {"KAVREL_LOG=warning", {}, {{"KAVREL_LOG", "warning"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case makes every run a first start, so that nothing saved by
        // an earlier one changes its log.
        testsupport::TempDir dir;
        std::vector<std::string> args = {"--headless", "--data-dir", dir.path(), "--script", script};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = run(args, c.env);
        ASSERT_EQ(r.code, 0) << r.err;
        // Two debug messages from different parts of the game have to be there together before a
        // run counts as traced.
        const bool traced = r.err.find("First frame drawn") != std::string::npos &&
                            r.err.find("SplashScreen::onEnter()") != std::string::npos;
        EXPECT_EQ(traced, c.debug) << r.err;
        if (!c.debug) {
            // A "%s" still in the text would mean that a message was printed without its values
            // filled in.
            for (const std::string& line : lines(r.err))
                EXPECT_EQ(line.find("%s"), std::string::npos) << line;
        }
    }
}

TEST_F(BinaryTest, OfflineContactsNoServerAndSaysSoWhereThePlayerAsks) {
    // The script runs through run and not runScript, so the settings that skip the tutorial are
    // written here.
    testsupport::writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    // A valid form, sent; then the store page from the menu's last page.
    const std::string script = scriptFile(
        "wait 1.7\ntap-node menuButton\nwait 0.6\ntap-node btnRate\nwait 0.6\n"
        "tap-node emailBox\ntype ab@c.de\ntap-node feedbackBox\ntype Nice\ntap-node btnSend\nwait 0.5\n"
        "state " +
        scratch("sent.json") + "\n" +
        // Closes whatever box the send brought, the form, and goes to the store page.
        "key return\nkey escape\nwait 0.6\ndrag 330 250 60 250\nwait 0.8\n"
        "tap-node btnMoreGames\nwait 0.5\nstate " +
        scratch("store.json") + "\n");
    // Offline is asked for once by flag and once by variable; both must behave alike. The rounds
    // share a data directory and write the same state files, so each reads them before the next
    // begins.
    for (const testsupport::Env& env : {testsupport::Env{}, testsupport::Env{{"KAVREL_OFFLINE", "1"}}}) {
        SCOPED_TRACE(env.empty() ? "--offline" : "KAVREL_OFFLINE=1");
        std::vector<std::string> args = {"--headless", "--data-dir", data(), "--script", script};
        if (env.empty()) args.push_back("--offline");
        // An address that would answer if anything were sent.
        testsupport::Env withServer = env;
        withServer.push_back({"KAVREL_GEO_URL", "http://127.0.0.1:9/json"});
        RunResult r = run(args, withServer);
        ASSERT_EQ(r.code, 0) << r.err;
        rapidjson::Document sent = stateAt(scratch("sent.json"), "sent");
        EXPECT_EQ(sent["http"].Size(), 0u) << "neither the country lookup nor the feedback went out";
        // The send is answered by a message that has to mention being offline, so the player
        // learns that the form did not go out.
        ASSERT_EQ(sent["messageBoxes"].Size(), 1u);
        EXPECT_NE(std::string(sent["messageBoxes"][0]["text"].GetString()).find("offline"),
                  std::string::npos);
        // The form lies on top of the menu, and the list gives the lower one first.
        EXPECT_EQ(stringsOf(sent, "dialogs"), (std::vector<std::string>{"MenuDialog", "FeedbackDialog"}));
        rapidjson::Document store = stateAt(scratch("store.json"), "store");
        EXPECT_EQ(store["openedUrls"].Size(), 0u);
        // The list keeps earlier messages, so the one about the store is the second, at index 1.
        ASSERT_EQ(store["messageBoxes"].Size(), 2u);
        EXPECT_STREQ(store["messageBoxes"][1]["title"].GetString(), "More games");
        EXPECT_EQ(store["http"].Size(), 0u);
    }
    // The same run online asks for the country and sends the form.
    RunResult online =
        run({"--headless", "--data-dir", data(), "--script", script},
            {{"KAVREL_GEO_URL", "http://127.0.0.1:9/json"}, {"KAVREL_FEEDBACK_URL", "http://127.0.0.1:9"}});
    ASSERT_EQ(online.code, 0) << online.err;
    // The counterpart to the zeros above: one request for the country and one for the form, both
    // to a port on this machine. Without it the offline rounds would also pass if the script never
    // reached the send button.
    EXPECT_EQ(stateAt(scratch("sent.json"), "online")["http"].Size(), 2u);
    // The store page is opened once, where the offline runs showed a message instead.
    EXPECT_EQ(stateAt(scratch("store.json"), "online store")["openedUrls"].Size(), 1u);
}

// Offline is no network as far as sharing and the leaderboard go: they say
// so and capture nothing.
TEST_F(BinaryTest, OfflineTheShareAndTheLeaderboardSayThereIsNoInternet) {
    testsupport::writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    const std::string script =
        scriptFile("wait 1.7\ntap-node leaderboardButton\nwait 0.3\nstate " + scratch("board.json") +
                   "\nkey return\nwait 0.3\ntap-node menuButton\nwait 0.6\ndrag 60 250 330 250\nwait 0.8\n"
                   "drag 60 250 330 250\nwait 0.8\ntap-node btnShare\nwait 0.5\nstate " +
                   scratch("share.json") + "\n");
    RunResult r = run({"--headless", "--data-dir", data(), "--script", script, "--offline"});
    ASSERT_EQ(r.code, 0) << r.err;
    const char* const kNoInternet = "There's no internet available, please check your connection";
    rapidjson::Document board = stateAt(scratch("board.json"), "leaderboard");
    ASSERT_EQ(board["messageBoxes"].Size(), 1u);
    EXPECT_STREQ(board["messageBoxes"][0]["title"].GetString(), "Alert");
    EXPECT_STREQ(board["messageBoxes"][0]["text"].GetString(), kNoInternet);
    rapidjson::Document share = stateAt(scratch("share.json"), "share");
    ASSERT_EQ(share["messageBoxes"].Size(), 2u);
    EXPECT_STREQ(share["messageBoxes"][1]["title"].GetString(), "Alert");
    EXPECT_STREQ(share["messageBoxes"][1]["text"].GetString(), kNoInternet);
    EXPECT_FALSE(exists(data() + "screenshot.png"));
    EXPECT_EQ(share["http"].Size(), 0u);
}

// A value the game cannot use is named once on stderr and the default
// stands; a machine without sound says so in one line, without the sound
// library's own chatter.
TEST_F(BinaryTest, ABadSettingOrNoSoundIsOneLineOnStderr) {
    testsupport::writeFile(data() + "settings.plist", testsupport::kReturningPlayer);
    // The menu button plays the click, which opens the sound device.
    const std::string script = scriptFile("wait 1.7\ntap-node menuButton\nwait 0.6\nquit\n");
    const struct {
        const char* what;
        testsupport::Env env;
        const char* named;
    } cases[] = {
        {"server not an address", {{"KAVREL_SERVER_URL", "127.0.0.1:8765"}}, "KAVREL_SERVER_URL"},
        {"feedback not http", {{"KAVREL_FEEDBACK_URL", "ftp://127.0.0.1"}}, "KAVREL_FEEDBACK_URL"},
        {"graph not an address", {{"KAVREL_GRAPH_URL", "graph"}}, "KAVREL_GRAPH_URL"},
        {"games not an address", {{"KAVREL_GAMES_URL", "games"}}, "KAVREL_GAMES_URL"},
        {"auth not an address", {{"KAVREL_AUTH_URL", "auth"}}, "KAVREL_AUTH_URL"},
        {"geo not an address", {{"KAVREL_GEO_URL", "ipapi.co/json"}}, "KAVREL_GEO_URL"},
        {"store not an address", {{"KAVREL_STORE_URL", "store"}}, "KAVREL_STORE_URL"},
        {"app id with a blank", {{"KAVREL_FB_APP_ID", "12 34"}}, "KAVREL_FB_APP_ID"},
        {"leaderboard id with a slash", {{"KAVREL_LEADERBOARD_ID", "a/b"}}, "KAVREL_LEADERBOARD_ID"},
        {"package id with a blank", {{"KAVREL_PACKAGE_ID", "com.kavrel game"}}, "KAVREL_PACKAGE_ID"},
        {"offline not 0 or 1", {{"KAVREL_OFFLINE", "maybe"}}, "KAVREL_OFFLINE"},
        {"log level unknown", {{"KAVREL_LOG", "loud"}}, "KAVREL_LOG"},
        {"network name far too long",
         {{"KAVREL_NETWORK_NAME", std::string(300, 'n')}},
         "KAVREL_NETWORK_NAME"},
        // A card that does not exist: the sound library fails as on a
        // machine without one, wherever the test runs.
        {"no sound card", {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CARD", "kavrel-no-such-card"}}, "audio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Env env = c.env;
        env.push_back({"KAVREL_OFFLINE", "1"});  // nothing goes out, whatever the addresses say
        if (std::string(c.named) == "KAVREL_OFFLINE") env.pop_back();
        RunResult r = run({"--headless", "--data-dir", data(), "--script", script}, env);
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    }
}

// Here the command line itself is well formed, but something it points to cannot be used. Each
// case has to end with code 2 and a message that says which part was at fault.
TEST_F(BinaryTest, UnusableSetUpsExitWithAReason) {
    testsupport::TempDir emptyResources;
    std::string dataFile = scratch("data-is-a-file");
    writeFile(dataFile, "not a directory");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    };
    // /dev/zero never ends, so that case passes only if reading stops at the size limit.
    const Case cases[] = {
        {"no such resources", {"--resources", "/nonexistent"}, "resources"},
        {"resources without pictures", {"--resources", emptyResources.path()}, "resources"},
        {"data dir is a file", {"--data-dir", dataFile}, "data directory"},
        {"unreadable script", {"--script", scratch("no-such-script.txt")}, "script"},
        {"script is a directory", {"--script", scratch("")}, "is a directory"},
        {"endless script", {"--script", "/dev/zero"}, "longer than 4 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a command line that would work and appends the case's flag. Cases that name
        // --script or --data-dir again rely on the later value being the one used.
        std::vector<std::string> args = {"--headless", "--data-dir", data(), "--script", scratch("quit.txt")};
        writeFile(scratch("quit.txt"), "quit\n");
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = run(args);
        EXPECT_EQ(r.code, 2);
        // Other lines may come before the reason, so it is searched for and the lines are not
        // counted.
        EXPECT_TRUE(hasLineStartingWith(r.err, "kavrel2048: ")) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    }
}

TEST_F(BinaryTest, DamagedFilesDoNotStopTheGame) {
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string garbage("\x00\xff<plist>\x01\x02garbage\x7f\xfe", 20);
    for (const char* file : {"settings.plist", "kavrel2048.sav", "bs.dat"}) {
        SCOPED_TRACE(file);
        testsupport::TempDir dir;
        writeFile(dir.path() + file, garbage);
        std::string out = scratch(std::string(file) + ".json");
        // For settings.plist the helper finds a file and leaves the damage alone. For the other
        // two it adds good settings, so the game gets past the tutorial and has to cope with the
        // damaged file itself.
        RunResult r = runScript("wait 0.2\nswipe left\nwait 0.3\nswipe up\nwait 0.3\nstate " + out + "\n", {},
                                dir.path());
        EXPECT_EQ(r.code, 0) << r.err;
        rapidjson::Document doc = state(std::string(file) + ".json");
        if (std::string(file) == "settings.plist") {
            // Lost settings read as a first start: the tutorial comes up.
            EXPECT_EQ(stringsOf(doc, "scenes"), std::vector<std::string>{"TutorialScreen"});
        } else {
            // Two tiles are the least a new deal shows, and the swipes may have added more, so the
            // exact number is left open.
            EXPECT_GE(tileCount(boardOf(doc)), 2);
        }
    }
}

TEST_F(BinaryTest, ASecondCopyOnTheSameDataDirectoryIsRefused) {
    // The test holds the lock itself in place of a first copy. O_CLOEXEC matters because a
    // descriptor inherited by the game would share this lock and keep it after the close below.
    int fd = open((data() + "kavrel2048.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that is already taken fail at once and not hang the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // The raw form is needed because runScript would write settings.plist, which must still be
    // missing afterwards.
    RunResult held = runRawScript("quit\n");
    EXPECT_EQ(held.code, 2);
    EXPECT_NE(held.err.find("another copy"), std::string::npos) << held.err;
    EXPECT_FALSE(exists(data() + "settings.plist")) << "the refused copy must not write the other's data";
    // Closing the descriptor gives up the lock but leaves the file. The next run has to be
    // accepted all the same, so it is the lock that counts and not the file's existence.
    close(fd);

    RunResult freed = runScript("quit\n");
    EXPECT_EQ(freed.code, 0) << freed.err;
}

// ------------------------------------------------------------ help

TEST_F(BinaryTest, HelpAndVersion) {
    // Neither a data directory nor --headless is given; both flags have to answer and exit without
    // them.
    RunResult help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("usage: kavrel2048", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--script"), std::string::npos);

    RunResult version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    // regex_match covers the whole output, so it must be exactly one line with three numbers, such
    // as "kavrel2048 1.2.3".
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kavrel2048 [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
}

}  // namespace
