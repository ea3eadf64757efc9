// The per-day result store with the day pinned through KAVREL_FAKE_NOW:
// what a finished game writes, which stored days count for which period,
// damaged files, and a restart; and the game-over step that feeds it.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "DayResultFile.h"
#include "GUtils.h"
#include "PlayTestSupport.h"
#include "ResultManager.h"
#include "TimeUtils.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Plist.h"
#include "engine/files/Settings.h"

namespace {

using kavrel2048::ResultInfo;
using kavrel2048::ResultManager;

// A day number counted from the epoch, at 86400 seconds a day. Fixed, so that the ages of stored
// days do not depend on the real clock.
constexpr int64_t kToday = 20000;

// Raw bytes, so that a damaged file can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the store against a fresh directory on a pinned day. Tests put days on disk with
// writeDays(), which also reloads the store, and then compare two views: the records in memory and
// the file itself.
class Results : public testsupport::GameFixture {
protected:
    void SetUp() override {
        // Before the base SetUp(), because the store loads there and the age of a stored day is
        // measured from the current one.
        pinDay(kToday);
        testsupport::GameFixture::SetUp();  // loads the (empty) store of the fresh directory
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a pinned day would carry over into
        // later tests.
        unsetenv("KAVREL_FAKE_NOW");
        testsupport::GameFixture::TearDown();
    }
    static void pinDay(int64_t day, int64_t secondsIntoDay = 3600) {
        // Day 20000 with the default offset becomes 1728003600, one hour after midnight UTC.
        setenv("KAVREL_FAKE_NOW", std::to_string(day * 86400 + secondsIntoDay).c_str(), 1);
    }
    ResultManager* store() const { return ResultManager::getInstance(); }
    engine::ValueMap file() const {
        // A game over hands its write to the background writer.
        engine::FileWriter::instance().finish();
        return engine::FileUtils::getInstance()->getValueMapFromFile(ResultManager::filePath());
    }
    void writeDays(const engine::ValueMap& days) {
        // A write still waiting from an earlier game could otherwise land on top of the file
        // written next.
        engine::FileWriter::instance().finish();
        // A failed ASSERT in a helper leaves the helper but not the test that called it.
        ASSERT_TRUE(engine::FileUtils::getInstance()->writeValueMapToFile(days, ResultManager::filePath()));
        store()->initialize();
    }
    static engine::Value day(int score, int time, int winCount) {
        engine::ValueMap m;
        m["score"] = score;
        m["time"] = time;
        m["winCount"] = winCount;
        return engine::Value(m);
    }
    static void expectRecord(const ResultInfo& r, int score, int time, int winCount, const char* which) {
        SCOPED_TRACE(which);
        EXPECT_EQ(r.getScore(), score);
        EXPECT_EQ(r.getTime(), time);
        EXPECT_EQ(r.getWinCount(), winCount);
    }
    void expectAllRecords(int score, int time, int winCount) {
        expectRecord(store()->getBestCurrentDay(), score, time, winCount, "day");
        expectRecord(store()->getBestCurrentWeek(), score, time, winCount, "week");
        expectRecord(store()->getBestCurrentMonth(), score, time, winCount, "month");
        expectRecord(store()->getBestCurrentYear(), score, time, winCount, "year");
        expectRecord(store()->getBestAllTime(), score, time, winCount, "all time");
    }
    void expectFileDay(int64_t dayNumber, int score, int time, int winCount) {
        // Keeps the map in a local, since the iterator and the reference below point into it.
        engine::ValueMap days = file();
        auto it = days.find(std::to_string(dayNumber));
        ASSERT_NE(it, days.end());
        const engine::ValueMap& m = it->second.asValueMap();
        EXPECT_EQ(m.at("score").asInt(), score);
        EXPECT_EQ(m.at("time").asInt(), time);
        EXPECT_EQ(m.at("winCount").asInt(), winCount);
    }
};

TEST_F(Results, DayCounterTurnsAtMidnightUtc) {
    const struct {
        int64_t seconds;
        int64_t day;
    } cases[] = {{0, 0}, {86399, 0}, {86400, 1}, {kToday * 86400 - 1, kToday - 1}, {kToday * 86400, kToday}};
    for (const auto& c : cases) {
        setenv("KAVREL_FAKE_NOW", std::to_string(c.seconds).c_str(), 1);
        EXPECT_EQ(kavrel2048::TimeUtils::getDaysFromBegining(), c.day) << c.seconds;
    }
}

TEST_F(Results, GamesOfOneDayKeepTheBestScoreWithItsTime) {
    expectAllRecords(0, 0, 0);
    store()->saveAndUpdate(ResultInfo(1200, 3, 0));
    EXPECT_EQ(file().size(), 1u);
    expectFileDay(kToday, 1200, 3, 0);
    expectAllRecords(1200, 3, 0);

    // A lower score leaves score and time alone, yet its win is added to the day.
    store()->saveAndUpdate(ResultInfo(800, 9, 1));
    expectFileDay(kToday, 1200, 3, 1);
    expectAllRecords(1200, 3, 1);

    // An equal score does not replace the time.
    store()->saveAndUpdate(ResultInfo(1200, 7, 0));
    expectFileDay(kToday, 1200, 3, 1);
    expectAllRecords(1200, 3, 1);

    // A higher score brings its own time along, while the wins go on adding up: 0 + 1 + 0 + 2 = 3.
    store()->saveAndUpdate(ResultInfo(1500, 11, 2));
    expectFileDay(kToday, 1500, 11, 3);
    expectAllRecords(1500, 11, 3);
}

// The limits are inclusive: ages 7, 30 and 365 still count for week, month and year, and one day
// more does not. Age -1 is tomorrow, which counts for nothing, not even for all time.
TEST_F(Results, StoredDaysCountForTheRollingWindowsTheirAgeAllows) {
    const struct {
        int age;
        bool week, month, year, all;
    } cases[] = {
        {0, true, true, true, true},      {7, true, true, true, true},      {8, false, true, true, true},
        {30, false, true, true, true},    {31, false, false, true, true},   {365, false, false, true, true},
        {366, false, false, false, true}, {-1, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("age " + std::to_string(c.age));
        engine::ValueMap days;
        // The key is the day number as text: age 8 gives "19992".
        days[std::to_string(kToday - c.age)] = day(500, 4, 2);
        writeDays(days);
        auto expect = [](const ResultInfo& r, bool counts, const char* which) {
            // A period that the day does not belong to must read as zeros, not keep a record from
            // the case before.
            expectRecord(r, counts ? 500 : 0, counts ? 4 : 0, counts ? 2 : 0, which);
        };
        expect(store()->getBestCurrentDay(), c.age == 0, "day");
        expect(store()->getBestCurrentWeek(), c.week, "week");
        expect(store()->getBestCurrentMonth(), c.month, "month");
        expect(store()->getBestCurrentYear(), c.year, "year");
        expect(store()->getBestAllTime(), c.all, "all time");
    }
}

// The periods nest, so each adds one day to the one before. The month takes 900 with its time 8
// from the day 20 back, and counts 1 + 1 wins. Times are not added up: each goes with the best
// score.
TEST_F(Results, PeriodsTakeTheBestOfTheirDaysAndSumTheWins) {
    engine::ValueMap days;
    days[std::to_string(kToday - 2)] = day(300, 2, 1);
    days[std::to_string(kToday - 20)] = day(900, 8, 1);
    days[std::to_string(kToday - 200)] = day(2000, 30, 1);
    days[std::to_string(kToday - 1000)] = day(5000, 60, 1);
    days[std::to_string(kToday + 3)] = day(99999, 1, 5);  // a clock set back: ignored everywhere
    writeDays(days);
    expectRecord(store()->getBestCurrentDay(), 0, 0, 0, "day");
    expectRecord(store()->getBestCurrentWeek(), 300, 2, 1, "week");
    expectRecord(store()->getBestCurrentMonth(), 900, 8, 2, "month");
    expectRecord(store()->getBestCurrentYear(), 2000, 30, 3, "year");
    expectRecord(store()->getBestAllTime(), 5000, 60, 4, "all time");
}

TEST_F(Results, DamagedEntriesAreSkippedOrReadAsZero) {
    engine::ValueMap days;
    days[std::to_string(kToday - 1)] = engine::Value(42);  // not a map
    days[std::to_string(kToday - 2)] = engine::Value(engine::ValueMap());
    engine::ValueMap partial;
    partial["score"] = 700;  // no time, no win count
    days[std::to_string(kToday - 3)] = engine::Value(partial);
    writeDays(days);
    // The three days are 1 to 3 days old and so inside the week; the usable score counts although
    // the other fields are absent.
    expectRecord(store()->getBestCurrentWeek(), 700, 0, 0, "week");
}

TEST_F(Results, TamperedNumbersStopAtTheEndsInsteadOfWrapping) {
    constexpr int kMax = std::numeric_limits<int>::max();
    engine::ValueMap days;
    // The two days hold the largest int each, so a plain sum of the week's wins would overflow.
    days[std::to_string(kToday)] = day(100, 1, kMax);
    days[std::to_string(kToday - 1)] = day(50, 1, kMax);
    // Day numbers far before the epoch: the age does not fit 64 bits.
    days["-9223372036854775808"] = day(9000, 7, 1);
    // Here the day number itself is too long for 64 bits.
    days["-99999999999999999999999"] = day(8000, 7, 1);
    engine::ValueMap huge;
    // Too large for an int, so it is read as the largest one; the NaN below is read as 0. At 400
    // days old the entry is outside the year and shows in the all-time record.
    huge["score"] = engine::Value(1e300);
    huge["time"] = engine::Value(std::nan(""));
    huge["winCount"] = engine::Value(1e300);
    days[std::to_string(kToday - 400)] = engine::Value(huge);
    writeDays(days);
    expectRecord(store()->getBestCurrentDay(), 100, 1, kMax, "day");
    expectRecord(store()->getBestCurrentWeek(), 100, 1, kMax, "week");
    expectRecord(store()->getBestAllTime(), kMax, 0, kMax, "all time");

    // The score of 10 does not beat 100, and 5 more wins on a full counter leave it at the largest
    // int.
    store()->saveAndUpdate(ResultInfo(10, 1, 5));
    expectFileDay(kToday, 100, 1, kMax);
    expectRecord(store()->getBestCurrentWeek(), 100, 1, kMax, "week after a game");
}

TEST_F(Results, DamagedFileIsKeptAsideAndReplacedByTheNextGame) {
    // Cut off in the middle of an entry, so it cannot be parsed as a whole.
    const std::string damaged = "<?xml version=\"1.0\"?><plist><dict><key>19999</key><dict><key>score";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the store loads it.
    std::ofstream(ResultManager::filePath(), std::ios::binary) << damaged;
    store()->initialize();
    expectAllRecords(0, 0, 0);
    EXPECT_EQ(bytesOf(ResultManager::filePath() + ".bad"), damaged);
    store()->saveAndUpdate(ResultInfo(640, 1, 0));
    engine::ValueMap days = file();
    // One day: the 19999 in the damaged text is not carried over into the new file.
    ASSERT_EQ(days.size(), 1u);
    expectFileDay(kToday, 640, 1, 0);
    EXPECT_EQ(bytesOf(ResultManager::filePath() + ".bad"), damaged) << "the copy is not touched";
}

TEST_F(Results, RelativeWritableDirectoryKeepsTheHistory) {
    writeDays({{std::to_string(kToday - 3), day(1500, 9, 0)}});
    const std::string absolute = engine::FileUtils::getInstance()->getWritablePath();
    // Starts the search at size - 2 to step over the trailing slash: "/a/b/" gives the parent
    // "/a/" and the name "b/".
    const std::string parent = absolute.substr(0, absolute.find_last_of('/', absolute.size() - 2) + 1);
    const std::string name = absolute.substr(parent.size());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(parent.c_str()), 0);
    // The relative name has to be resolved now, against the parent directory entered above.
    engine::FileUtils::getInstance()->setWritablePath(name);
    // A later change of directory must not move the saves.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(engine::FileUtils::getInstance()->getWritablePath(), absolute);
    store()->initialize();
    expectRecord(store()->getBestCurrentWeek(), 1500, 9, 0, "week");
    store()->saveAndUpdate(ResultInfo(300, 2, 0));
    // The working directory is shared by the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(cwd), 0);
    // The old day and today's game: the save added to the history instead of starting a new file.
    EXPECT_EQ(file().size(), 2u);
    expectFileDay(kToday - 3, 1500, 9, 0);
}

TEST_F(Results, RestartShowsTheSamePeriodsAsBefore) {
    engine::ValueMap days;
    days[std::to_string(kToday - 5)] = day(1000, 6, 1);
    days[std::to_string(kToday - 100)] = day(4000, 40, 0);
    writeDays(days);
    // Beats the 1000 of five days ago, so the week becomes 1100 with 1 + 1 wins. The year keeps
    // the 4000 of a hundred days ago.
    store()->saveAndUpdate(ResultInfo(1100, 7, 1));
    store()->saveAndUpdate(ResultInfo(200, 1, 0));
    // Kept as values of their own, to be compared after the store has loaded again.
    ResultInfo week = store()->getBestCurrentWeek();
    ResultInfo month = store()->getBestCurrentMonth();
    ResultInfo year = store()->getBestCurrentYear();
    EXPECT_EQ(week.getScore(), 1100);
    EXPECT_EQ(week.getWinCount(), 2);
    EXPECT_EQ(year.getScore(), 4000);

    store()->initialize();  // as the next start of the application
    expectRecord(store()->getBestCurrentWeek(), week.getScore(), week.getTime(), week.getWinCount(), "week");
    expectRecord(store()->getBestCurrentMonth(), month.getScore(), month.getTime(), month.getWinCount(),
                 "month");
    expectRecord(store()->getBestCurrentYear(), year.getScore(), year.getTime(), year.getWinCount(), "year");
}

TEST_F(Results, GameAfterMidnightGetsItsOwnDayButTheLoadedDayStaysInMemory) {
    store()->saveAndUpdate(ResultInfo(900, 5, 0));
    // The day turns without initialize(), as it does when the application stays open over
    // midnight.
    pinDay(kToday + 1);
    store()->saveAndUpdate(ResultInfo(600, 2, 1));
    expectFileDay(kToday, 900, 5, 0);
    // Compared with the in-memory day record (900), so 600 does not enter the new day's score.
    expectFileDay(kToday + 1, 0, 0, 1);
    // The win is added to the day record in memory as well, which still holds the score and time
    // of the day before.
    expectRecord(store()->getBestCurrentDay(), 900, 5, 1, "day");
}

// The play scene's game-over step records the game and sounds the end.
class GameOverStep : public playtest::PlayTest {
protected:
    void SetUp() override {
        // Two hours into the pinned day, set before the launch so that the game runs on that day
        // from the start.
        setenv("KAVREL_FAKE_NOW", std::to_string(kToday * 86400 + 7200).c_str(), 1);
        playtest::PlayTest::SetUp();
        launch();
    }
    void TearDown() override {
        unsetenv("KAVREL_FAKE_NOW");
        playtest::PlayTest::TearDown();
    }
};

TEST_F(GameOverStep, LastSpawnOnADeadBoardRecordsTheGame) {
    const int start[4][4] = {{0, 4, 2, 4}, {2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}};
    const int afterSlide[4][4] = {{4, 2, 4, 0}, {2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}};
    setBoard(start);
    play()->session.board.score = 2500;
    play()->session.winCount = 1;
    play()->session.playTime = 250.f;  // 4 whole minutes
    step(0.3);
    unsigned seed = playtest::seedFor(afterSlide, [](const playtest::Spawn& s) { return s.value == 2; });
    swipe("left");
    srand(seed);
    step(kMove);
    ASSERT_TRUE(play()->session.over);
    EXPECT_EQ(eventCount("GameOver"), 1);
    EXPECT_FALSE(engine::Settings::getInstance()->getBoolForKey("key_state", true));
    EXPECT_TRUE(kavrel2048::GUtils::isCompleteGame());

    // The record is written off the frame, and lands.
    engine::FileWriter::instance().finish();
    engine::ValueMap days = engine::FileUtils::getInstance()->getValueMapFromFile(ResultManager::filePath());
    ASSERT_EQ(days.size(), 1u);
    const engine::ValueMap& entry = days.at(std::to_string(kToday)).asValueMap();
    EXPECT_EQ(entry.at("score").asInt(), 2500);
    EXPECT_EQ(entry.at("time").asInt(), 4);
    EXPECT_EQ(entry.at("winCount").asInt(), 1);
    EXPECT_EQ(ResultManager::getInstance()->getBestCurrentDay().getScore(), 2500);

    step(0.5);
    EXPECT_EQ(playedCount("sfx_gameover.mp3"), 1);
    // Over: time stands still and swipes are ignored.
    float time = play()->session.playTime;
    step(2.0);
    EXPECT_FLOAT_EQ(play()->session.playTime, time);
}

}  // namespace

namespace {

engine::ValueMap dayMap(const std::vector<kavrel2048::DayRecord>& days) {
    engine::ValueMap map;
    for (const auto& d : days) {
        engine::ValueMap m;
        m["score"] = d.score;
        m["time"] = d.time;
        m["winCount"] = d.winCount;
        map[d.key] = engine::Value(m);
    }
    return map;
}

}  // namespace

TEST(DayResultFile, ReadsItsOwnLayoutAndWritesTheGeneralWritersBytes) {
    const std::vector<kavrel2048::DayRecord> days = {
        {"-3", 1, 1, 1},
        {"100", 0, 0, 0},
        {"19999", 2048, 61, 1},
        {"2", -5, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()},
        {"20000", 123456, 3600, 7},
    };
    const std::string general = engine::serializePlist(dayMap(days));
    EXPECT_EQ(kavrel2048::writeDayResults(days), general);
    std::vector<kavrel2048::DayRecord> read;
    ASSERT_TRUE(kavrel2048::scanDayResults(general, read));
    ASSERT_EQ(read.size(), days.size());
    for (size_t i = 0; i < days.size(); ++i) {
        EXPECT_EQ(read[i].key, days[i].key);
        EXPECT_EQ(read[i].score, days[i].score);
        EXPECT_EQ(read[i].time, days[i].time);
        EXPECT_EQ(read[i].winCount, days[i].winCount);
    }
    EXPECT_EQ(kavrel2048::writeDayResults({}), engine::serializePlist({}));
}

TEST(DayResultFile, LeavesEveryOtherShapeToTheGeneralReader) {
    const std::string good = engine::serializePlist(dayMap({{"20000", 10, 2, 1}}));
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"an extra field", replaced("\t</dict>", "\t\t<key>zzz</key>\n\t\t<integer>1</integer>\n\t</dict>")},
        {"a field missing", replaced("\t\t<key>time</key>\n\t\t<integer>2</integer>\n", "")},
        {"a real", replaced("<integer>10</integer>", "<real>10.5</real>")},
        {"a leading zero", replaced("<integer>10</integer>", "<integer>010</integer>")},
        {"a plus sign", replaced("<integer>10</integer>", "<integer>+10</integer>")},
        {"beyond 64 bits", replaced("<integer>10</integer>", "<integer>99999999999999999999</integer>")},
        {"a key that is no day", replaced("<key>20000</key>", "<key>2000a</key>")},
        {"a day that is no dict", engine::serializePlist({{"20000", engine::Value(5)}})},
        {"other spacing", replaced("\t<key>20000", "  <key>20000")},
        {"a comment", replaced("<dict>\n", "<dict>\n<!-- x -->\n")},
        {"something after the end", good + "<x/>"},
        {"cut short", good.substr(0, good.size() - 3)},
        {"no days", engine::serializePlist({})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<kavrel2048::DayRecord> read;
        EXPECT_FALSE(kavrel2048::scanDayResults(c.xml, read));
    }
    std::vector<kavrel2048::DayRecord> twice;
    EXPECT_FALSE(kavrel2048::scanDayResults(replaced("</dict>\n</plist>",
                                                     "\t<key>20000</key>\n\t<dict>\n"
                                                     "\t\t<key>score</key>\n\t\t<integer>1</integer>\n"
                                                     "\t\t<key>time</key>\n\t\t<integer>1</integer>\n"
                                                     "\t\t<key>winCount</key>\n\t\t<integer>1</integer>\n"
                                                     "\t</dict>\n</dict>\n</plist>"),
                                            twice))
        << "a day twice";
}
