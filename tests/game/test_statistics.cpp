// The statistics screen over a prepared result file with the day pinned:
// which bests each tab shows, which tab buttons are up, what opening it
// logs and plays, the back button, missing layout members, and its layout
// in both orientations.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "GameApplication.h"
#include "OrientationManager.h"
#include "ResultManager.h"
#include "SoundManager.h"
#include "StatisticScreen.h"
#include "app/SessionRecorder.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Log.h"
#include "engine/events/InputRouter.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Scale9Sprite.h"
#include "support/GameFixture.h"

namespace {

using kavrel2048::ResultManager;
using kavrel2048::StatisticScreen;

// Multiplied by 86400 this day number becomes the pinned clock in seconds, and written as a
// decimal string it is the key of a day in the result file.
constexpr int64_t kToday = 20000;

// One day's entry as the result file holds it. Over a period the score and time shown are the
// largest of its days, while winCount is summed.
engine::Value day(int score, int time, int winCount) {
    engine::ValueMap m;
    m["score"] = score;
    m["time"] = time;
    m["winCount"] = winCount;
    return engine::Value(m);
}

// A test that needs results calls prepareResults() before open(), because the screen shows its
// week values as soon as it is up.
class Statistics : public testsupport::GameFixture {
protected:
    void SetUp() override {
        // Set before the base SetUp so that whatever that starts already reads the pinned clock.
        // 20000 * 86400 + 7200 = 1728007200, two hours into the day and so well away from its
        // edge.
        setenv("KAVREL_FAKE_NOW", std::to_string(kToday * 86400 + 7200).c_str(), 1);
        testsupport::GameFixture::SetUp();
        // A layout names its class as text and the reader looks it up in this library. The broken
        // layout test needs the entry as well, since it reads its JSON without going through
        // StatisticScreen::scene().
        engine::NodeLoaderLibrary::getInstance()->registerNodeLoader(
            "StatisticScreen", kavrel2048::StatisticScreenLoader::loader());
    }
    void TearDown() override {
        // The variable belongs to the whole process, so left in place it would pin the clock for
        // later tests too.
        unsetenv("KAVREL_FAKE_NOW");
        testsupport::GameFixture::TearDown();
    }

    // Each period's best differs, and days outside every window would beat them all.
    void prepareResults() {
        engine::ValueMap days;
        days[std::to_string(kToday)] = day(100, 3, 0);
        days[std::to_string(kToday - 5)] = day(400, 7, 1);
        // The week reaches 7 days back, so day 8 is the first one past it: its 900 must show under
        // month and stay out of week.
        days[std::to_string(kToday - 8)] = day(900, 12, 0);
        days[std::to_string(kToday - 200)] = day(2500, 30, 2);
        // One day past the year's 0..365, and the next entry lies in the future. Either one
        // leaking into a period would show at once as a huge best.
        days[std::to_string(kToday - 366)] = day(99999, 99, 9);
        days[std::to_string(kToday + 3)] = day(88888, 88, 8);
        // A failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(engine::FileUtils::getInstance()->writeValueMapToFile(days, ResultManager::filePath()));
        // Called after the write so that the store picks up the new days.
        ResultManager::getInstance()->initialize();
    }

    // Pushes the screen over a plain scene and lets the push take effect.
    StatisticScreen* open() {
        auto* director = engine::Director::getInstance();
        if (!director->getRunningScene()) {
            director->runWithScene(engine::Scene::create());
            frame();
        }
        // Remembered before the push, since afterwards the running scene is the statistics one.
        below_ = director->getRunningScene();
        engine::Scene* scene = StatisticScreen::scene();
        if (!scene) return nullptr;
        director->pushScene(scene);
        frame();
        return screen();
    }
    StatisticScreen* screen() const {
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        if (!running) return nullptr;
        // Only direct children of the running scene are looked at, and the first of the right type
        // wins. The result is null when the screen is not on top.
        for (engine::Node* child : running->getChildren())
            if (auto* s = dynamic_cast<StatisticScreen*>(child)) return s;
        return nullptr;
    }

    // Goes through the input router rather than calling a handler, so hit testing and visibility
    // take part as in play. A null node fails the test and nothing is touched.
    void tap(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        engine::Size size = node->getContentSize();
        // The centre is given in the node's own space and converted, so the tap lands on the node
        // wherever its parents have been placed.
        engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        auto* input = engine::Director::getInstance()->getInputRouter();
        input->touchDown(1, at);
        // The same touch id and point as the press, which makes it a release inside the button.
        input->touchUp(1, at);
        frame();
    }

    // The limit of 100 frames keeps a queue that never empties from hanging the test.
    void drainSounds() {
        for (int i = 0; i < 100 && kavrel2048::SoundManager::getInstance()->queuedCount() > 0; ++i) frame();
    }
    // Effects wait in a queue and may play some frames after the tap, so the queue is drained
    // before counting. The count is a running total: callers compare it with an earlier one or
    // clear the record first.
    int touchSounds() {
        drainSounds();
        const auto& played = testsupport::headless::recorded().playedEffects();
        return static_cast<int>(std::count(played.begin(), played.end(), "sfx_button_touch.mp3"));
    }
    int events(const std::string& name) const {
        const auto& all = host_.events();
        return static_cast<int>(std::count(all.begin(), all.end(), name));
    }

    // Selected buttons are listed before unselected ones, so the week tab gives btnWeek,
    // btnMonthUnselect, btnYearUnselect. The six members must all be bound, as none is checked for
    // null.
    static std::vector<std::string> visibleTabs(StatisticScreen* s) {
        std::vector<std::string> shown;
        for (engine::Node* b :
             {static_cast<engine::Node*>(s->btnWeek), static_cast<engine::Node*>(s->btnMonth),
              static_cast<engine::Node*>(s->btnYear), static_cast<engine::Node*>(s->btnWeekUnselect),
              static_cast<engine::Node*>(s->btnMonthUnselect),
              static_cast<engine::Node*>(s->btnYearUnselect)})
            if (b->isVisible()) shown.push_back(b->getName());
        return shown;
    }
    // Score, wins, minutes: the same order as Step::values. All three labels must be bound.
    static std::vector<std::string> values(StatisticScreen* s) {
        return {s->txtBestScore->getString(), s->txtWin->getString(), s->txtBestTime->getString()};
    }

    engine::Scene* below_ = nullptr;
};

using Strings = std::vector<std::string>;

TEST_F(Statistics, OpensOnTheWeekTabLoggingAndPlayingOnce) {
    prepareResults();
    // Dropped here so that the count at the end covers the opening alone.
    testsupport::headless::recorded().clearPlayedEffects();
    StatisticScreen* s = open();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(visibleTabs(s), (Strings{"btnWeek", "btnMonthUnselect", "btnYearUnselect"}));
    // Today and 5 days back fall in the week: best score max(100, 400) = 400, wins 0 + 1 = 1,
    // longest time max(3, 7) = 7.
    EXPECT_EQ(values(s), (Strings{"400", "1", "7"}));
    EXPECT_EQ(events("OpenStatistic"), 1);
    EXPECT_EQ(touchSounds(), 1);
}

// Each step taps one of the visible tab buttons; the values come from the
// store's windows: week = days 0..7 back, month 0..30, year 0..365; wins add up.
TEST_F(Statistics, TabsShowTheBestOfTheirPeriod) {
    prepareResults();
    StatisticScreen* s = open();
    ASSERT_NE(s, nullptr);
    struct Step {
        const char* tap;
        Strings shown;
        Strings values;  // score, wins, minutes
    };
    // Tapping the tab already selected must change nothing and still play its sound. The month
    // adds day 8: 900, wins 0 + 1 + 0 = 1, time 12. The year adds day 200: 2500, wins 1 + 2 = 3,
    // time 30.
    const Step steps[] = {
        {"btnMonthUnselect", {"btnMonth", "btnWeekUnselect", "btnYearUnselect"}, {"900", "1", "12"}},
        {"btnMonth", {"btnMonth", "btnWeekUnselect", "btnYearUnselect"}, {"900", "1", "12"}},
        {"btnYearUnselect", {"btnYear", "btnWeekUnselect", "btnMonthUnselect"}, {"2500", "3", "30"}},
        {"btnMonthUnselect", {"btnMonth", "btnWeekUnselect", "btnYearUnselect"}, {"900", "1", "12"}},
        {"btnWeekUnselect", {"btnWeek", "btnMonthUnselect", "btnYearUnselect"}, {"400", "1", "7"}},
        {"btnWeek", {"btnWeek", "btnMonthUnselect", "btnYearUnselect"}, {"400", "1", "7"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.tap);
        int soundsBefore = touchSounds();
        engine::Node* button = s->findByName(step.tap);
        ASSERT_NE(button, nullptr);
        // The lookup by name is separate from what is on show, so this makes sure the step taps a
        // button the player could see.
        ASSERT_TRUE(button->isVisible());
        tap(button);
        Strings shown = visibleTabs(s);
        Strings expected = step.shown;
        std::sort(shown.begin(), shown.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(values(s), step.values);
        EXPECT_EQ(touchSounds(), soundsBefore + 1);
    }
    // Changing tabs must not log the screen as opened again.
    EXPECT_EQ(events("OpenStatistic"), 1);
}

TEST_F(Statistics, EmptyStoreShowsZeroEverywhere) {
    StatisticScreen* s = open();
    ASSERT_NE(s, nullptr);
    // The screen opens on week, so in this order each name is the unselected button at its turn
    // and each tap really changes the tab.
    for (const char* tab : {"btnMonthUnselect", "btnYearUnselect", "btnWeekUnselect"}) {
        SCOPED_TRACE(tab);
        tap(s->findByName(tab));
        EXPECT_EQ(values(s), (Strings{"0", "0", "0"}));
    }
}

TEST_F(Statistics, BackReturnsToTheSceneBelow) {
    StatisticScreen* s = open();
    ASSERT_NE(s, nullptr);
    engine::Scene* statsScene = engine::Director::getInstance()->getRunningScene();
    // Without this the comparison after the tap would also pass if the screen had never been
    // pushed.
    ASSERT_NE(statsScene, below_);
    int before = touchSounds();
    // Nothing reads s after this tap, because the scene that holds it has left the stack.
    tap(s->btnBack);
    EXPECT_EQ(engine::Director::getInstance()->getRunningScene(), below_);
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 1u);
    EXPECT_EQ(touchSounds(), before + 1);
}

// A member of the wrong kind is left out with one assertion line, and the
// screen still works without it.
TEST_F(Statistics, MemberOfTheWrongKindIsReportedAndSkipped) {
    std::vector<std::string> lines;
    // The sink holds a reference to lines, so it is removed before lines goes away.
    int sink = engine::addLogSink([&](const std::string& line) { lines.push_back(line); });
    // txtWin is a Sprite here where the screen wants a label, while txtBestScore has the right
    // kind. The tab buttons are left out altogether, which must add no assertion line.
    const char* json = R"({ "root": { "class": "StatisticScreen", "children": [
        { "type": "Sprite", "member": "background", "file": "background.jpg" },
        { "member": "container" },
        { "type": "Sprite", "member": "txtWin", "frame": "star.png" },
        { "type": "Label", "member": "txtBestScore", "font": "UTM AVO.TTF", "text": "x" } ] } })";
    engine::LayoutReader* reader = engine::LayoutReader::create(engine::NodeLoaderLibrary::getInstance());
    auto* s = dynamic_cast<StatisticScreen*>(reader->readNodeGraphFromString(json, "broken"));
    engine::removeLogSink(sink);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->txtWin, nullptr);
    ASSERT_NE(s->txtBestScore, nullptr);
    // The layout's "x" has been replaced, which shows that the screen still filled in its values
    // from the empty store.
    EXPECT_EQ(s->txtBestScore->getString(), "0");
    int asserts = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Assertion failed") != std::string::npos &&
               l.find("StatisticScreen") != std::string::npos;
    }));
    EXPECT_EQ(asserts, 1);
    // Called directly because this layout has no year button to tap. Passing means the handler
    // gets through with its members missing.
    s->onYearClicked(nullptr, engine::ui::ControlEvent::TouchUpInside);
}

// The name ends up in the test's name, so it must be unique and made of letters, digits or
// underscores.
struct Frame {
    const char* what;
    int width, height;
};

class StatisticsLayout : public Statistics, public ::testing::WithParamInterface<Frame> {};

// Launched in the frame's orientation, then turned to the other one and back:
// every layout is placed from the window alone, and the panel never runs
// under the logo or off the window.
TEST_P(StatisticsLayout, PlacesFollowTheWindow) {
    const Frame& f = GetParam();
    // Has to come before launch() for the game to start in this orientation.
    setFrame(f.width, f.height);
    launch();
    StatisticScreen* s = open();
    ASSERT_NE(s, nullptr);
    // The same s is read after each turn, so the screen must survive a turn and be placed again
    // rather than be rebuilt.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        engine::Size win = engine::Director::getInstance()->getWinSize();
        bool landscape = win.width > win.height;
        EXPECT_EQ(landscape, kavrel2048::OrientationManager::getInstance()->getOrientation() ==
                                 kavrel2048::OrientationType::Landscape);
        EXPECT_FLOAT_EQ(s->getChildByName("background")->getRotation(), landscape ? 90.f : 0.f);
        engine::Size c = s->getChildByName("container")->getContentSize();
        EXPECT_FLOAT_EQ(c.width, win.width);
        EXPECT_FLOAT_EQ(c.height, win.height);
        EXPECT_NEAR(s->btnBack->getPositionX(), 50.f, 0.01);
        // Fixed distances from the top left corner, with y growing upwards: in a window 768 high
        // the button sits at y = 723.
        EXPECT_NEAR(s->btnBack->getPositionY(), win.height - 45.f, 0.01);
        EXPECT_NEAR(s->logo->getPositionX(), 0.5f * win.width, 0.01);
        EXPECT_NEAR(s->logo->getPositionY(), 1.005f * win.height, 0.01);
        engine::Rect panel = s->dialogBg->getBoundingBox();
        EXPECT_NEAR(panel.getMidX(), win.width / 2, 0.01);
        EXPECT_NEAR(panel.getMidY(), win.height / 2, 0.01);
        EXPECT_GE(panel.getMinY(), 0.f);
        // The panel's top edge may touch the logo's bottom edge but not pass it.
        EXPECT_LE(panel.getMaxY(), s->logo->getBoundingBox().getMinY());
        EXPECT_FALSE(panel.intersectsRect(s->btnBack->getBoundingBox()));
    };
    check("first");
    // Width and height swapped: 432 x 768 becomes 768 x 432. No frame runs before the check, so
    // the new places must be set within this call.
    app_->applicationScreenSizeChanged(f.height, f.width);
    check("turned");
    app_->applicationScreenSizeChanged(f.width, f.height);
    check("turned back");
}

// The tablet is upright like the first frame but much wider for its height, which leaves the panel
// different room under the logo.
INSTANTIATE_TEST_SUITE_P(Orientations, StatisticsLayout,
                         ::testing::Values(Frame{"portrait", 432, 768}, Frame{"landscape", 768, 432},
                                           Frame{"tablet", 768, 1024}),
                         [](const ::testing::TestParamInfo<Frame>& caseInfo) { return caseInfo.param.what; });

}  // namespace
