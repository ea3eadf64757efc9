// A new player's whole journey through the built kavrel2048, one process per
// sitting: first start and tutorial, the pause menu and what it opens, a game
// played to its end with feedback sent from the score screen, and the next
// start resuming an unfinished game.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BinaryRunner.h"

namespace {

using testsupport::Board;
using testsupport::boardText;
using testsupport::contains;
using testsupport::Env;
using testsupport::exists;
using testsupport::kReturningPlayer;
using testsupport::lines;
using testsupport::readFile;
using testsupport::RunResult;
using testsupport::tileCount;
using testsupport::writeFile;

// Every state the script wrote with "state -", in order.
std::vector<rapidjson::Document> statesIn(const std::string& out) {
    std::vector<rapidjson::Document> docs;
    rapidjson::StringStream stream(out.c_str());
    while (true) {
        while (stream.Peek() == ' ' || stream.Peek() == '\n' || stream.Peek() == '\r' ||
               stream.Peek() == '\t')
            stream.Take();
        if (stream.Peek() == '\0') break;
        rapidjson::Document doc;
        doc.ParseStream<rapidjson::kParseStopWhenDoneFlag>(stream);
        EXPECT_FALSE(doc.HasParseError())
            << "standard output is not a run of JSON documents at " << stream.Tell();
        if (doc.HasParseError()) break;
        docs.push_back(std::move(doc));
    }
    return docs;
}

Board boardOf(const rapidjson::Value& st) {
    Board board{};
    bool usable = st.IsObject() && st.HasMember("game") && st["game"].IsObject() &&
                  st["game"]["board"].IsArray() && st["game"]["board"].Size() == 4;
    EXPECT_TRUE(usable) << "the state has no game board";
    if (!usable) return board;
    const rapidjson::Value& rows = st["game"]["board"];
    for (rapidjson::SizeType r = 0; r < 4; ++r)
        for (rapidjson::SizeType c = 0; c < 4 && c < rows[r].Size(); ++c) board[r][c] = rows[r][c].GetInt();
    return board;
}

int scoreOf(const rapidjson::Value& st) {
    bool usable = st.IsObject() && st.HasMember("game") && st["game"].IsObject();
    EXPECT_TRUE(usable) << "the state has no game";
    return usable ? st["game"]["score"].GetInt() : -1;
}

bool gameOver(const rapidjson::Value& st) {
    return st.IsObject() && st.HasMember("game") && st["game"].IsObject() &&
           st["game"]["isGameOver"].GetBool();
}

using Names = std::vector<std::string>;

Names stringsOf(const rapidjson::Value& st, const char* key) {
    Names out;
    if (!st.IsObject() || !st.HasMember(key) || !st[key].IsArray()) {
        ADD_FAILURE() << "the state has no list \"" << key << "\"";
        return out;
    }
    for (const auto& v : st[key].GetArray()) out.push_back(v.IsString() ? v.GetString() : "<null>");
    return out;
}

std::vector<int> pagesOf(const rapidjson::Value& st) {
    std::vector<int> out;
    for (const auto& v : st["pages"].GetArray()) out.push_back(v.GetInt());
    return out;
}

// The splash stays 1.5 s; a first start then shows the tutorial, a later one the game.
const char* const kPastSplash = "wait 1.6\n";

class PlayerFlowTest : public testsupport::BinaryFixture {
protected:
    RunResult play(const std::string& script, std::vector<std::string> extra, const std::string& dataDir,
                   const Env& env = {}) {
        // A small frame of the usual 9:16 shape: the same 384-wide design at a
        // quarter of the pixels, which is most of what a headless frame costs.
        std::vector<std::string> args = {"--headless", "--size",   "216x384",         "--data-dir",
                                         dataDir,      "--script", scriptFile(script)};
        args.insert(args.end(), extra.begin(), extra.end());
        // The child never looks up the public geolocation service.
        Env withGeo = {{"KAVREL_GEO_URL", "http://127.0.0.1:9/json"}};
        withGeo.insert(withGeo.end(), env.begin(), env.end());
        return run(args, withGeo);
    }

    // "state <file>" for the named snapshot; read it back with state(name).
    std::string snap(const std::string& name) const { return "state " + scratch(name + ".json") + "\n"; }

    rapidjson::Document state(const std::string& name) { return stateAt(scratch(name + ".json"), name); }
};

// ------------------------------------------------------------ first start

TEST_F(PlayerFlowTest, AFirstStartShowsSplashThenTheTutorialThatLeadsIntoAGame) {
    // The tutorial turns a page every 2.5 s from when it comes up at 1.5 s.
    std::string script = "wait 0.5\n" + snap("splash") + "wait 1.1\n" + snap("page0") + "wait 3\n" +
                         snap("page1") + "wait 2.5\n" + snap("page2") + "tap-node letPlayButton\nwait 0.5\n" +
                         snap("play");
    RunResult r = play(script, {"--seed", "4"}, data());
    ASSERT_EQ(r.code, 0) << r.err;

    EXPECT_EQ(stringsOf(state("splash"), "scenes"), Names{"SplashScreen"});
    rapidjson::Document page0 = state("page0");
    EXPECT_EQ(stringsOf(page0, "scenes"), Names{"TutorialScreen"});
    EXPECT_EQ(pagesOf(page0), std::vector<int>{0});
    EXPECT_EQ(pagesOf(state("page1")), std::vector<int>{1}) << "the tutorial did not turn its page by itself";
    EXPECT_EQ(pagesOf(state("page2")), std::vector<int>{2});

    rapidjson::Document game = state("play");
    EXPECT_EQ(stringsOf(game, "scenes"), Names{"MainPlayScene"});
    EXPECT_EQ(tileCount(boardOf(game)), 2) << boardText(boardOf(game));
    EXPECT_EQ(scoreOf(game), 0);
}

// ------------------------------------------------------------ pause menu

TEST_F(PlayerFlowTest, ThePauseMenuHoldsTheGameAndEveryEntryDoesItsJob) {
    writeFile(data() + "settings.plist", kReturningPlayer);
    // Drags are in design units: 384 wide in portrait; the page view spans the screen.
    std::string script = std::string(kPastSplash) + snap("start");
    script += "swipe left\nwait 0.3\nswipe down\nwait 0.3\nswipe right\nwait 0.3\n" + snap("played");
    script += "tap-node menuButton\nwait 0.6\n" + snap("menu");
    script += "swipe up\nwait 0.3\nswipe left\nwait 0.3\n" + snap("swipedUnderMenu");
    script += "drag 330 340 60 340\nwait 1\n" + snap("secondPage");
    script += "drag 60 340 330 340\nwait 1\n" + snap("firstPage");
    script += "tap-node btnSoundOn\nwait 0.2\n" + snap("soundOff");
    script += "tap-node btnSoundOff\nwait 0.2\n" + snap("soundOn");
    script += "tap-node btnHowToPlay\nwait 0.5\n" + snap("howToPlay");
    // The let's-play button sits on the last page, reached by itself after 5 s.
    script += "wait 5.5\ntap-node letPlayButton\nwait 0.5\n" + snap("backFromTutorial");
    script += "tap-node btnStatistic\nwait 0.5\n" + snap("statistics");
    // Each tab hides its own "unselected" twin and shows the others' again,
    // so these taps only find their buttons when the tab before switched.
    script += "tap-node btnMonthUnselect\nwait 0.2\ntap-node btnWeekUnselect\nwait 0.2\n";
    script += "tap-node btnYearUnselect\nwait 0.2\ntap-node btnWeekUnselect\nwait 0.2\n";
    script += "tap-node btnBack\nwait 0.5\n" + snap("backFromStatistics");
    script += "tap-node btnKeepGoing\nwait 0.5\n" + snap("keptGoing");
    script += "swipe up\nwait 0.3\nswipe left\nwait 0.3\n" + snap("swipedAgain");
    script += "tap-node menuButton\nwait 0.6\ntap-node btnNewGame\nwait 1\n" + snap("newGame");
    RunResult r = play(script, {"--seed", "21"}, data());
    ASSERT_EQ(r.code, 0) << r.err;

    Board start = boardOf(state("start"));
    rapidjson::Document played = state("played");
    Board before = boardOf(played);
    EXPECT_NE(before, start) << "swipes did not move the board: " << boardText(before);

    rapidjson::Document menu = state("menu");
    EXPECT_EQ(stringsOf(menu, "dialogs"), Names{"MenuDialog"});
    EXPECT_EQ(pagesOf(menu), std::vector<int>{2}) << "the main page comes up first";
    rapidjson::Document under = state("swipedUnderMenu");
    EXPECT_EQ(boardOf(under), before)
        << "a swipe reached the board under the menu: " << boardText(boardOf(under));
    EXPECT_EQ(scoreOf(under), scoreOf(played));

    EXPECT_EQ(pagesOf(state("secondPage")), std::vector<int>{3})
        << "a drag to the left turns to the next page";
    EXPECT_EQ(pagesOf(state("firstPage")), std::vector<int>{2}) << "a drag to the right turns back";

    rapidjson::Document soundOff = state("soundOff");
    ASSERT_TRUE(soundOff["settings"].HasMember("sound_enable"));
    EXPECT_FALSE(soundOff["settings"]["sound_enable"].GetBool());
    EXPECT_TRUE(contains(stringsOf(soundOff, "analytics"), "ClickSoundOff"));
    rapidjson::Document soundOn = state("soundOn");
    ASSERT_TRUE(soundOn["settings"].HasMember("sound_enable"));
    EXPECT_TRUE(soundOn["settings"]["sound_enable"].GetBool());
    EXPECT_TRUE(contains(stringsOf(soundOn, "analytics"), "ClickSoundOn"));

    EXPECT_EQ(stringsOf(state("howToPlay"), "scenes"), (Names{"MainPlayScene", "TutorialScreen"}));
    rapidjson::Document back = state("backFromTutorial");
    EXPECT_EQ(stringsOf(back, "scenes"), Names{"MainPlayScene"});
    EXPECT_EQ(stringsOf(back, "dialogs"), Names{"MenuDialog"}) << "the menu stays open under the tutorial";

    EXPECT_EQ(stringsOf(state("statistics"), "scenes"), (Names{"MainPlayScene", "StatisticScreen"}));
    rapidjson::Document fromStats = state("backFromStatistics");
    EXPECT_EQ(stringsOf(fromStats, "scenes"), Names{"MainPlayScene"});
    EXPECT_EQ(stringsOf(fromStats, "dialogs"), Names{"MenuDialog"});
    EXPECT_EQ(boardOf(fromStats), before) << "visiting the menu's screens must not touch the game";

    EXPECT_TRUE(stringsOf(state("keptGoing"), "dialogs").empty());
    rapidjson::Document again = state("swipedAgain");
    EXPECT_NE(boardOf(again), before) << "swipes do not work after keep going";
    ASSERT_GT(scoreOf(again), 0)
        << "no merge before the new game, so its score of 0 proves nothing; pick another seed";

    rapidjson::Document fresh = state("newGame");
    EXPECT_TRUE(stringsOf(fresh, "dialogs").empty());
    EXPECT_EQ(tileCount(boardOf(fresh)), 2) << boardText(boardOf(fresh));
    EXPECT_EQ(scoreOf(fresh), 0);
}

TEST_F(PlayerFlowTest, TheChosenStatisticsTabHidesItsUnselectedButton) {
    writeFile(data() + "settings.plist", kReturningPlayer);
    // Week is chosen on entry; month is not, so its twin can be tapped but week's cannot.
    std::string script = std::string(kPastSplash) +
                         "tap-node menuButton\nwait 0.6\ntap-node btnStatistic\nwait 0.5\n"
                         "tap-node btnMonthUnselect\nwait 0.2\ntap-node btnMonthUnselect\n";
    RunResult r = play(script, {}, data());
    EXPECT_EQ(r.code, 2);
    std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "script:8: no visible node named \"btnMonthUnselect\"") << r.err;
}

// ------------------------------------------------------------ a whole game

#ifdef KAVREL_SERVER_BINARY

// Seeded random swipes: the same list every run and on every platform.
std::vector<std::string> randomSwipes(unsigned seed, size_t count) {
    static const char* const directions[] = {"left", "right", "up", "down"};
    std::mt19937 random(seed);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(directions[random() % 4]);
    return out;
}

// Slower than a move (0.175 s), so every swipe is played.
const char* const kSwipeGap = "wait 0.2\n";

TEST_F(PlayerFlowTest, AGamePlayedToItsEndLeadsToTheScoreScreenAndFeedbackArrives) {
    const std::vector<std::string> swipes = randomSwipes(2048, 3000);
    const std::vector<std::string> seed = {"--seed", "3"};

    // The same seed on a fresh directory deals the same game, so a first run
    // finds the swipe that ends it; the journey below stops right there.
    size_t lastSwipe = 0;
    for (size_t length : {size_t(250), size_t(1000), swipes.size()}) {
        if (lastSwipe > 0) break;
        testsupport::TempDir probeDir;
        writeFile(probeDir.path() + "settings.plist", kReturningPlayer);
        std::string probe = kPastSplash;
        for (size_t i = 0; i < length; ++i) probe += "swipe " + swipes[i] + "\n" + kSwipeGap + "state -\n";
        RunResult r = play(probe, seed, probeDir.path());
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<rapidjson::Document> states = statesIn(r.out);
        ASSERT_EQ(states.size(), length);
        for (size_t i = 0; i < states.size() && lastSwipe == 0; ++i)
            if (gameOver(states[i])) lastSwipe = i + 1;
    }
    ASSERT_GT(lastSwipe, 0u) << swipes.size() << " swipes did not end the game";

    testsupport::TempDir serverDir;
    testsupport::FeedbackServer server;
    std::string problem;
    ASSERT_TRUE(server.start(serverDir.path() + "server.db", &problem))
        << "the server did not start: " << problem;

    const std::string email = "ann.o'neil@example.com";
    const std::string firstLine = "Tiles are \"sticky\" when";
    const std::string secondLine = "I swipe fast, and \\ slashes!";
    writeFile(data() + "settings.plist", kReturningPlayer);
    std::string script = kPastSplash;
    for (size_t i = 0; i + 1 < lastSwipe; ++i) script += "swipe " + swipes[i] + "\n" + kSwipeGap;
    script += snap("lastMove") + "swipe " + swipes[lastSwipe - 1] + "\n" + kSwipeGap + snap("over");
    // The score screen comes 1.5 s after the move ends and takes about a second to slide in.
    script += "wait 2.5\n";
    // No server runs at the default address: the share's sign-in says so, and the box is closed.
    script += "tap-node shareButton\nwait 0.3\n" + snap("shared") + "tap-node messageBoxOk\nwait 0.3\n";
    script += "tap-node statisticButton\nwait 0.5\n" + snap("statistics") + "tap-node btnBack\nwait 0.5\n";
    script += "tap-node rateButton\nwait 0.6\n" + snap("feedback");
    script += "tap-node emailBox\ntype " + email + "\ntap-node feedbackBox\ntype " + firstLine +
              "\nkey return\ntype " + secondLine + "\ntap-node btnSend\n";
    // The script's clock is the game's own, but the reply comes over a real
    // socket: a few screenshots let real time pass without moving the game.
    for (int i = 0; i < 5; ++i)
        script += "screenshot " + scratch("sending-" + std::to_string(i) + ".png") + "\n";
    const int polls = 100;
    for (int i = 0; i < polls; ++i) script += "wait 0.1\nstate -\n";
    script += "tap-node keepButton\nwait 2\n" + snap("nextGame");

    RunResult r = play(script, seed, data(),
                       {{"KAVREL_FEEDBACK_URL", "http://127.0.0.1:" + std::to_string(server.port())}});
    ASSERT_EQ(r.code, 0) << r.err;

    EXPECT_FALSE(gameOver(state("lastMove")));
    rapidjson::Document over = state("over");
    ASSERT_TRUE(gameOver(over)) << boardText(boardOf(over));
    EXPECT_EQ(tileCount(boardOf(over)), 16);
    int finalScore = scoreOf(over);
    EXPECT_GT(finalScore, 0);
    EXPECT_TRUE(exists(data() + "kavrel2048.sav")) << "the results of the finished game were not saved";

    rapidjson::Document shared = state("shared");
    EXPECT_TRUE(contains(stringsOf(shared, "analytics"), "Share"));
    EXPECT_TRUE(exists(data() + "scoreshot.png")) << "sharing captures the score board";
    // Nobody is logged in, so the share starts a sign-in (which checks first that the server is there).
    bool signIn = false;
    for (const auto& request : shared["http"].GetArray())
        signIn = signIn || std::string(request["tag"].GetString()) == "signInPrecheck";
    EXPECT_TRUE(signIn) << "sharing while logged out starts no login";
    ASSERT_EQ(shared["messageBoxes"].Size(), 1u) << "the failed sign-in of the share said nothing";
    EXPECT_STREQ(shared["messageBoxes"][0]["text"].GetString(),
                 "Can't reach Kavrel Online at 127.0.0.1:8765. Is the server running?");
    EXPECT_EQ(stringsOf(state("statistics"), "scenes"), (Names{"MainPlayScene", "StatisticScreen"}));
    EXPECT_EQ(stringsOf(state("feedback"), "dialogs"), Names{"FeedbackDialog"});

    // Exactly one record, with the typed texts as they were typed.
    std::string received = server.records();
    std::vector<std::string> records = lines(received);
    ASSERT_EQ(records.size(), 1u) << received;
    rapidjson::Document record;
    record.Parse(records[0].c_str());
    ASSERT_FALSE(record.HasParseError()) << records[0];
    ASSERT_TRUE(record.IsObject() && record.HasMember("email") && record.HasMember("feedback")) << records[0];
    EXPECT_EQ(record["email"].GetString(), email);
    EXPECT_EQ(std::string(record["feedback"].GetString(), record["feedback"].GetStringLength()),
              firstLine + "\n" + secondLine);

    std::vector<rapidjson::Document> after = statesIn(r.out);
    ASSERT_EQ(after.size(), static_cast<size_t>(polls));
    int opened = -1, closed = -1;
    for (int i = 0; i < polls; ++i) {
        Names dialogs = stringsOf(after[i], "dialogs");
        if (opened < 0 && dialogs == Names{"ThankDialog"}) opened = i;
        if (opened >= 0 && closed < 0 && dialogs.empty()) closed = i;
    }
    ASSERT_GE(opened, 0) << "the thank-you note never came up";
    EXPECT_TRUE(contains(stringsOf(after[opened], "analytics"), "SendFeedback"));
    ASSERT_GE(closed, 0) << "the thank-you note did not close by itself";
    // It stays 2 s; a poll is 0.1 s.
    EXPECT_GE(closed - opened, 19) << "the thank-you note closed too soon";
    EXPECT_EQ(boardOf(after[closed]), boardOf(over)) << "feedback must not touch the finished game";

    rapidjson::Document next = state("nextGame");
    EXPECT_TRUE(contains(stringsOf(next, "analytics"), "KeepGoing"));
    EXPECT_FALSE(gameOver(next));
    EXPECT_EQ(tileCount(boardOf(next)), 2) << boardText(boardOf(next));
    EXPECT_EQ(scoreOf(next), 0);
    EXPECT_EQ(next["game"]["bestScore"].GetInt(), finalScore);
}

#else

TEST_F(PlayerFlowTest, AGamePlayedToItsEndLeadsToTheScoreScreenAndFeedbackArrives) {
    GTEST_SKIP() << "kavrel2048-server was not configured in this build";
}

#endif  // KAVREL_SERVER_BINARY

// ------------------------------------------------------------ next start

TEST_F(PlayerFlowTest, TheNextStartResumesAnUnfinishedGameRightAfterTheSplash) {
    std::string first = "wait 7\ntap-node letPlayButton\nwait 0.5\n";
    for (const char* direction : {"left", "up", "right", "down", "left", "up"})
        first += std::string("swipe ") + direction + "\n" + kSwipeGap;
    first += snap("left") + "quit\n";
    RunResult r = play(first, {"--seed", "8"}, data());
    ASSERT_EQ(r.code, 0) << r.err;
    rapidjson::Document left = state("left");
    Board saved = boardOf(left);
    ASSERT_GT(tileCount(saved), 2) << "no swipe moved anything: " << boardText(saved);
    ASSERT_GT(scoreOf(left), 0) << "no merge, so a resumed score proves nothing; pick another seed";

    // Another seed, so a fresh deal could not match by chance.
    RunResult again =
        play("wait 0.5\n" + snap("splash") + "wait 1.1\n" + snap("resumed"), {"--seed", "99"}, data());
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(stringsOf(state("splash"), "scenes"), Names{"SplashScreen"});
    rapidjson::Document resumed = state("resumed");
    EXPECT_EQ(stringsOf(resumed, "scenes"), Names{"MainPlayScene"}) << "no tutorial the second time";
    EXPECT_EQ(boardOf(resumed), saved) << boardText(boardOf(resumed));
    EXPECT_EQ(scoreOf(resumed), scoreOf(left));
}

}  // namespace
