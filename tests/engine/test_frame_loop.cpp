// The window's frame loop against a scripted event source and clock: how
// long it waits, when it draws, what each window event does, and when
// changed settings reach the disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/events/InputRouter.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/FrameLoop.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

// The clock counts nanoseconds while the loop asks for its waits in milliseconds; this factor
// joins the two, so 100 * kMs is a tenth of a second.
constexpr uint64_t kMs = 1000000;

// Each poll takes the next answer: how long the wait lasted and what arrived.
class ScriptedSource : public FrameSource {
public:
    // waitedNs moves the clock whatever time-out the loop asked for, so a script can wake the loop
    // early or let it oversleep.
    struct Answer {
        uint64_t waitedNs = 0;
        std::vector<InputEvent> events;
    };
    uint64_t nowNs() const override { return now; }
    // Notes the time-out first, so a test can see what the loop asked for. With the script used
    // up, the poll acts as a full wait without input. The time-out is cast to unsigned there, so
    // it must not be negative.
    void pollEvents(std::vector<InputEvent>& out, int timeoutMs) override {
        timeouts.push_back(timeoutMs);
        if (answers.empty()) {
            now += static_cast<uint64_t>(timeoutMs) * kMs;
            return;
        }
        // Copied before the pop, which destroys the element front() refers to.
        Answer answer = answers.front();
        answers.pop_front();
        now += answer.waitedNs;
        out.insert(out.end(), answer.events.begin(), answer.events.end());
    }

    // Tests also push this forward by hand, to let time pass between one frame and the next poll.
    uint64_t now = 1000 * kMs;
    std::deque<Answer> answers;
    std::vector<int> timeouts;
};

// Keeps the callbacks as text in order of arrival, so one comparison checks order, arguments and
// absence of extra calls. Launching leaves no entry.
class RecordingApp : public Application {
public:
    bool applicationDidFinishLaunching() override { return true; }
    void applicationDidEnterBackground() override { calls.push_back("background"); }
    void applicationWillEnterForeground() override { calls.push_back("foreground"); }
    void applicationScreenSizeChanged(int width, int height) override {
        calls.push_back("size " + std::to_string(width) + "x" + std::to_string(height));
    }
    std::vector<std::string> calls;
};

InputEvent event(InputEvent::Type type) {
    InputEvent e;
    e.type = type;
    return e;
}

InputEvent keyEvent(const std::string& key) {
    InputEvent e = event(InputEvent::Type::Key);
    e.key = key;
    return e;
}

class FrameLoopTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        director_ = Director::getInstance();
        Scene* scene = Scene::create();
        mover_ = Node::create();
        scene->addChild(mover_);
        director_->runWithScene(scene);
        frame();
        director_->getInputRouter()->keyHandler = [this](const KeyPress& press) {
            routedKeys_.push_back(press.key);
        };
    }
    void TearDown() override {
        // The handler captures the fixture, so it is taken out while the fixture still exists and
        // before the base class tears the engine down.
        director_->getInputRouter()->keyHandler = nullptr;
        EngineFixture::TearDown();
    }
    // Ten seconds outlasts the 40 ms that the longest animated case plays, so the action is still
    // running when the loop picks its wait.
    void animate() { mover_->runAction(MoveBy::create(10.f, Vec2(100, 0))); }
    // Starts the loop's clock as run() does, without entering the loop.
    void startClock() {
        // Put in front of whatever is scripted, so run() meets the quit in its first poll and
        // returns, leaving the other answers queued.
        source_.answers.push_front({0, {event(InputEvent::Type::Quit)}});
        loop_.run();
    }

    Director* director_ = nullptr;
    Node* mover_ = nullptr;
    ScriptedSource source_;
    RecordingApp app_;
    // Declared after the source and the app because members are built in this order: both exist
    // when the loop receives them, and the loop is destroyed first.
    FrameLoop loop_{source_, app_};
    std::vector<std::string> routedKeys_;
};

TEST_F(FrameLoopTest, WaitsAndDrawsByWhetherActionsRun) {
    struct Case {
        const char* name;
        bool animating;
        uint64_t sinceLastFrameNs;  // before the step begins
        ScriptedSource::Answer answer;
        // While actions run, the wait is what remains of a 16 ms frame: 5 ms gone leaves 11, and
        // 40 ms gone leaves 0. Without actions it is 100.
        int timeout;
        bool draws;
        // Covers the time since the last frame, not just the poll: 5 ms before the step plus 11 ms
        // in it give 0.016. A stall of 5000 ms is cut to 0.25.
        double dt;
    };
    const Case cases[] = {
        {"idle waits for input or the next tick", false, 0, {100 * kMs, {}}, 100, true, 0.1},
        {"animating waits for the rest of the frame", true, 5 * kMs, {11 * kMs, {}}, 11, true, 0.016},
        {"a frame overdue is not waited for", true, 40 * kMs, {0, {}}, 0, true, 0.04},
        {"woken early with nothing new: no frame", true, 0, {3 * kMs, {}}, 16, false, 0},
        {"woken early by input: a frame at once",
         true,
         0,
         {3 * kMs, {event(InputEvent::Type::TouchCancel)}},
         16,
         true,
         0.003},
        {"a long stall plays as a quarter second", false, 0, {5000 * kMs, {}}, 100, true, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A ten-second action left from the case before would turn an idle case's wait of 100 into
        // 16.
        director_->getActionManager()->removeAllActions();
        if (c.animating) animate();
        startClock();
        // Added after startClock(), so it counts as time already spent since the last frame.
        source_.now += c.sinceLastFrameNs;
        source_.answers = {c.answer};
        // startClock() has polled once itself; without this the size check below would see two
        // entries.
        source_.timeouts.clear();
        const unsigned long frames = director_->getFrameCount();
        const double time = director_->getTotalTime();

        EXPECT_TRUE(loop_.step());
        // Fatal on failure, since the next check reads the first element.
        ASSERT_EQ(source_.timeouts.size(), 1u);
        EXPECT_EQ(source_.timeouts[0], c.timeout);
        EXPECT_EQ(director_->getFrameCount() - frames, c.draws ? 1u : 0u);
        EXPECT_NEAR(director_->getTotalTime() - time, c.dt, 1e-4);
    }
}

TEST_F(FrameLoopTest, WindowEventsReachTheGameAndQuitEndsTheLoop) {
    InputEvent resize = event(InputEvent::Type::Resize);
    resize.width = 1080;
    resize.height = 1920;
    source_.answers = {
        {1 * kMs, {event(InputEvent::Type::Foreground), resize, keyEvent("left")}},
        {1 * kMs, {event(InputEvent::Type::Background)}},
        // Nothing after a quit in the same batch is acted on.
        {1 * kMs, {event(InputEvent::Type::Quit), event(InputEvent::Type::Foreground), keyEvent("up")}},
        {1 * kMs, {event(InputEvent::Type::Foreground)}},
    };
    // Takes three of the four batches: the quit in the third ends the run, so the last foreground
    // event stays in the script and the queue size is 1 afterwards.
    loop_.run();
    EXPECT_EQ(app_.calls, (std::vector<std::string>{"foreground", "size 1080x1920", "background"}));
    EXPECT_EQ(routedKeys_, std::vector<std::string>{"left"});
    EXPECT_EQ(source_.answers.size(), 1u);
}

TEST_F(FrameLoopTest, HostKeysComeFirstAndMayEndTheLoop) {
    std::vector<std::string> hostKeys;
    // The result tells the loop whether to end: f11 gives false and the loop goes on, Ctrl+Q gives
    // true. The lambda refers to a local vector, so the loop must not run again once this test
    // returns.
    loop_.hostKey = [&](const KeyPress& press) {
        hostKeys.push_back(press.key);
        return press.ctrl && press.key == "q";
    };
    InputEvent quitKey = keyEvent("q");
    quitKey.ctrl = true;
    source_.answers = {{1 * kMs, {keyEvent("f11")}}, {1 * kMs, {quitKey, keyEvent("right")}}};
    loop_.run();
    EXPECT_EQ(hostKeys, (std::vector<std::string>{"f11", "q"}));
    // The host decides where its keys go; the loop hands none on itself.
    EXPECT_TRUE(routedKeys_.empty());
    // Both batches were polled, yet "right" is missing from hostKeys: a true result stops the loop
    // in the middle of a batch.
    EXPECT_TRUE(source_.answers.empty());
}

TEST_F(FrameLoopTest, ChangedSettingsAreWrittenAtMostOnceASecondAndAtOnceInTheBackground) {
    auto* settings = Settings::getInstance();
    settings->setIntegerForKey("loop_probe", 1);
    // 0.6 seconds is short of the full second, so the change stays pending; the next frame brings
    // the count to 1.2 and triggers the write.
    loop_.frame(0.6f);
    EXPECT_TRUE(settings->isDirty());
    loop_.frame(0.6f);
    EXPECT_FALSE(settings->isDirty());

    // The second has started again with that write.
    settings->setIntegerForKey("loop_probe", 2);
    // Had the count not restarted, it would stand at 1.8 here and the new value would be written
    // already.
    loop_.frame(0.6f);
    EXPECT_TRUE(settings->isDirty());
    // Writes without waiting for the second to fill, and still tells the app once.
    loop_.enterBackground();
    EXPECT_FALSE(settings->isDirty());
    EXPECT_EQ(app_.calls, std::vector<std::string>{"background"});
}

TEST_F(FrameLoopTest, AdvanceMovesTimeByExactlyTheSecondsAsked) {
    struct Case {
        double seconds;
        unsigned long frames;
    };
    // The counts match sixty frames a second, rounded up: 0.11 * 60 is 6.6 and gives 7, while
    // 0.004 still needs one frame. Rounding error in 0.1 must not add a seventh frame, and zero
    // seconds draw nothing.
    const Case cases[] = {{0.1, 6}, {0.05, 3}, {0.11, 7}, {0.004, 1}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const unsigned long frames = director_->getFrameCount();
        const double time = director_->getTotalTime();
        loop_.advance(c.seconds);
        EXPECT_EQ(director_->getFrameCount() - frames, c.frames);
        // Rules out seven full frames for 0.11, which would add up to about 0.1167 seconds.
        EXPECT_NEAR(director_->getTotalTime() - time, c.seconds, 1e-6);
    }
}

}  // namespace

TEST_F(FrameLoopTest, HeldWritesLandWithTheirNewestBytesAtMostOnceASecond) {
    FileWriter& writer = FileWriter::instance();
    writer.finish();
    std::vector<std::string> written;
    auto hold = [&](const std::string& bytes) {
        writer.runHeld("held-probe", [&written, bytes] {
            written.push_back(bytes);
            return true;
        });
    };
    hold("1");
    hold("2");
    loop_.frame(1.0f);
    EXPECT_FALSE(writer.hasHeld()) << "a quiet second lets the first write go at once";
    writer.finish();
    EXPECT_EQ(written, std::vector<std::string>{"2"});

    hold("3");
    loop_.frame(0.6f);
    EXPECT_TRUE(writer.hasHeld());
    loop_.frame(0.6f);
    EXPECT_FALSE(writer.hasHeld());
    writer.finish();
    hold("4");
    loop_.frame(0.6f);
    EXPECT_TRUE(writer.hasHeld()) << "the second starts again with a release";
    // What a trip to the background (and a quit) does: nothing stays held.
    loop_.enterBackground();
    EXPECT_EQ(written, (std::vector<std::string>{"2", "3", "4"}));
}
