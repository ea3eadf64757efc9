// Scheduler timers under a manual 60 fps clock, changes made from inside
// callbacks, pausing, and the main-thread work queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/runtime/Scheduler.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.f / 60.f;

class SchedulerTest : public ::testing::Test {
protected:
    // The counter goes up before the update, so a callback sees the number of the update it runs
    // in, starting at 1. Calling update() directly leaves frame_ unchanged.
    void frames(int count, float dt = kFrame) {
        for (int i = 0; i < count; ++i) {
            ++frame_;
            scheduler_.update(dt);
        }
    }
    // A callback that records the frame it ran on and the time it was handed.
    SchedulerFunc recorder(std::vector<int>& framesSeen, std::vector<float>* passed = nullptr) {
        // The closure keeps a reference and a raw pointer to vectors owned by the test body, so
        // both must outlive the last update that can fire this timer.
        return [this, &framesSeen, passed](float dt) {
            framesSeen.push_back(frame_);
            if (passed) passed->push_back(dt);
        };
    }

    Scheduler scheduler_;
    int frame_ = 0;
    // Only the addresses of these two ints matter: they are the keys that tell one target's timers
    // from another's.
    int targetA_ = 0;
    int targetB_ = 0;
};

struct IntervalCase {
    float interval;
    float dt;
    size_t expectedCalls;
    // Counted from 1: an interval of 0.25 s at 60 fps is 15 frames, so the first call comes on
    // frame 15 and the fourth on frame 60.
    int firstFrame;
};

class SchedulerIntervalTest : public SchedulerTest, public ::testing::WithParamInterface<IntervalCase> {};

TEST_P(SchedulerIntervalTest, FiresOncePerIntervalOverOneSecond) {
    const IntervalCase& c = GetParam();
    std::vector<int> seen;
    std::vector<float> passed;
    scheduler_.schedule(recorder(seen, &passed), &targetA_, c.interval, false, "tick");
    // Rounding matters: 1/60 as a float is slightly too large, so the division gives just under 60
    // and a plain cast would run 59 frames.
    frames(static_cast<int>(std::lround(1.0 / c.dt)), c.dt);

    // Must be an ASSERT: front() on an empty vector is undefined behaviour.
    ASSERT_EQ(seen.size(), c.expectedCalls);
    EXPECT_EQ(seen.front(), c.firstFrame);
    // Each call is handed the time since the previous one.
    const float expectedPassed = std::max(c.interval, c.dt);
    // An interval of 0 fires on each update and is handed one frame's time, hence the larger of
    // interval and dt. The tolerance absorbs the rounding of summed steps.
    for (float dt : passed) EXPECT_NEAR(dt, expectedPassed, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Intervals, SchedulerIntervalTest,
    ::testing::Values(IntervalCase{0.f, kFrame, 60, 1}, IntervalCase{0.1f, kFrame, 10, 6},
                      IntervalCase{0.25f, kFrame, 4, 15}, IntervalCase{0.5f, kFrame, 2, 30},
                      IntervalCase{1.f, kFrame, 1, 60},
                      // 50 steps of 0.02f fall a hair short of 1 s.
                      IntervalCase{1.f, 0.02f, 1, 50}, IntervalCase{0.1f, 0.02f, 10, 5}));

TEST_F(SchedulerTest, LongFrameFiresOnceWithTheWholeElapsedTime) {
    std::vector<int> seen;
    std::vector<float> passed;
    scheduler_.schedule(recorder(seen, &passed), &targetA_, 0.1f, false, "tick");
    frames(1, 0.35f);
    // The first frame overshot by about 0.05 s. If that remainder were carried over, this frame
    // would bring it to 0.1 s and cause a second call.
    frames(1, 0.05f);
    EXPECT_EQ(seen, (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(passed.front(), 0.35f);
}

TEST_F(SchedulerTest, RepeatAfterDelayFiresRepeatPlusOneTimesThenUnschedules) {
    std::vector<int> seen;
    std::vector<float> passed;
    // Interval 0.1 s, repeat 2, delay 0.5 s: the delay ends on frame 30, then two repeats follow 6
    // frames apart, on 36 and 42. The remaining 78 frames would expose a fourth call.
    scheduler_.schedule(recorder(seen, &passed), &targetA_, 0.1f, 2, 0.5f, false, "burst");
    frames(120);
    EXPECT_EQ(seen, (std::vector<int>{30, 36, 42}));
    EXPECT_NEAR(passed.front(), 0.5f, 1e-5f);
    EXPECT_FALSE(scheduler_.isScheduled("burst", &targetA_));
    EXPECT_FALSE(scheduler_.hasTimers());
}

TEST_F(SchedulerTest, OneShotMayRescheduleItsOwnKey) {
    std::vector<int> seen;
    // A named std::function lets the lambda refer to itself by reference, which it needs in order
    // to schedule itself again.
    std::function<void(float)> once = [&](float) {
        seen.push_back(frame_);
        // The key is scheduled again while its final call is still running. It has to count as a
        // new timer with its own 0.1 s delay, which gives frames 6, 12 and 18.
        if (seen.size() < 3) scheduler_.schedule(once, &targetA_, 0.f, 0, 0.1f, false, "again");
    };
    scheduler_.schedule(once, &targetA_, 0.f, 0, 0.1f, false, "again");
    frames(60);
    EXPECT_EQ(seen, (std::vector<int>{6, 12, 18}));
}

TEST_F(SchedulerTest, CallbackMayUnscheduleItselfAndOthers) {
    std::vector<int> self;
    std::vector<int> victim;
    std::vector<int> added;
    // Scheduled before "victim" so that it runs first within a frame; the expected victim frames
    // depend on that order.
    scheduler_.schedule(
        [&](float) {
            self.push_back(frame_);
            if (self.size() == 3) {
                // The callback goes on using its captures after removing its own timer, so the
                // running function has to stay alive until it returns.
                scheduler_.unschedule("self", &targetA_);
                scheduler_.unschedule("victim", &targetB_);
                scheduler_.schedule(recorder(added), &targetB_, 0.f, false, "added");
            }
        },
        &targetA_, 0.f, false, "self");
    scheduler_.schedule(recorder(victim), &targetB_, 0.f, false, "victim");
    frames(5);

    EXPECT_EQ(self, (std::vector<int>{1, 2, 3}));
    // Unscheduled earlier in the same pass: it does not run on frame 3.
    EXPECT_EQ(victim, (std::vector<int>{1, 2}));
    // Scheduled during frame 3: first runs on the next frame.
    EXPECT_EQ(added, (std::vector<int>{4, 5}));
    EXPECT_FALSE(scheduler_.isScheduled("self", &targetA_));
}

TEST_F(SchedulerTest, CallbackMayClearItsWholeTargetWhileItGrowsTheList) {
    std::vector<int> other;
    scheduler_.schedule(
        [&](float) {
            // Fifty additions make the timer list likely to reallocate while it is being walked,
            // so references into it cannot be relied on across a callback.
            for (int i = 0; i < 50; ++i)
                scheduler_.schedule([](float) {}, &targetA_, 0.f, false, std::to_string(i));
            scheduler_.unscheduleAllForTarget(&targetA_);
        },
        &targetA_, 0.f, false, "clear");
    scheduler_.schedule(recorder(other), &targetB_, 0.f, false, "other");
    frames(3);
    EXPECT_FALSE(scheduler_.isScheduled("clear", &targetA_));
    EXPECT_FALSE(scheduler_.isScheduled("7", &targetA_));
    // Frame 1 is the telling one: removing 51 entries mid-pass must not make the walk skip the
    // other target.
    EXPECT_EQ(other, (std::vector<int>{1, 2, 3}));
}

TEST_F(SchedulerTest, RescheduleKeepsTheTimerAndChangesOnlyItsInterval) {
    std::vector<int> first;
    std::vector<int> second;
    scheduler_.schedule(recorder(first), &targetA_, 1.f, false, "tick");
    // The existing timer keeps its first callback and takes the new interval: 60 frames at 6 per
    // call give 10 entries in first. Nothing from this call reaches second, whose single entry
    // comes from the other target.
    scheduler_.schedule(recorder(second), &targetA_, 0.1f, false, "tick");
    // Same key on another target is its own timer.
    scheduler_.schedule(recorder(second), &targetB_, 1.f, false, "tick");
    frames(60);
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(second, (std::vector<int>{60}));
}

TEST_F(SchedulerTest, PausedTargetSkipsTimeAndRemembersPauseForNewTimers) {
    std::vector<int> early;
    std::vector<int> late;
    std::vector<int> other;
    scheduler_.schedule(recorder(early), &targetA_, 1.f, false, "early");
    scheduler_.schedule(recorder(other), &targetB_, 0.5f, false, "other");
    frames(30);
    scheduler_.pauseTarget(&targetA_);
    // Passing false for paused does not lift the pause already set on the target.
    scheduler_.schedule(recorder(late), &targetA_, 0.f, false, "late");
    frames(60);
    EXPECT_TRUE(early.empty());
    EXPECT_TRUE(late.empty());
    // The other target keeps running through all 90 frames and fires on 30, 60 and 90.
    EXPECT_EQ(other.size(), 3u);

    scheduler_.resumeTarget(&targetA_);
    frames(30);
    // Only the 30 unpaused frames count towards the second.
    EXPECT_EQ(early, (std::vector<int>{120}));
    EXPECT_EQ(late.size(), 30u);
}

TEST_F(SchedulerTest, SchedulingPausedPausesTheTarget) {
    std::vector<int> seen;
    scheduler_.schedule(recorder(seen), &targetA_, 0.f, true, "tick");
    frames(5);
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(scheduler_.isTargetPaused(&targetA_));
    scheduler_.resumeTarget(&targetA_);
    frames(2);
    EXPECT_EQ(seen, (std::vector<int>{6, 7}));
}

TEST_F(SchedulerTest, MainThreadWorkRunsInOrderBeforeTimersAndLateWorkWaits) {
    std::vector<std::string> log;
    scheduler_.schedule([&](float) { log.push_back("timer"); }, &targetA_, 0.f, false, "t");
    scheduler_.performFunctionInMainThread([&] {
        log.push_back("first");
        // Work posted while the queue is being run waits for the next update, so a function that
        // keeps posting itself cannot stop an update from ending.
        scheduler_.performFunctionInMainThread([&] { log.push_back("queued-while-running"); });
    });
    scheduler_.performFunctionInMainThread([&] { log.push_back("second"); });

    scheduler_.update(kFrame);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "timer"}));
    scheduler_.update(kFrame);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "timer", "queued-while-running", "timer"}));
}

TEST_F(SchedulerTest, WorkPostedFromOtherThreadsAllArrivesInPerThreadOrder) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Sized up front because the posted functions hold a reference to it. The threads only post;
    // the pushes happen inside update() on the test's thread, so the vectors need no lock.
    std::vector<std::vector<int>> received(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                scheduler_.performFunctionInMainThread([&received, t, i] { received[t].push_back(i); });
        });
    }
    // Joining first guarantees that all 2000 functions are queued before the single update that
    // has to run them.
    for (auto& thread : threads) thread.join();
    scheduler_.update(kFrame);

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), static_cast<size_t>(kPerThread));
        // Order is checked within each thread only, since the interleaving between threads is not
        // fixed.
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(received[t][i], i);
    }
}

TEST_F(SchedulerTest, UnscheduleAllForTargetForgetsItsPause) {
    // A freed node's address can come back as a new node; it must not start paused.
    std::vector<int> seen;
    scheduler_.schedule([](float) {}, &targetA_, 0.f, true, "old");
    // Removing the timers has to drop the target's pause as well, or the next timer on this
    // address would inherit it despite passing false.
    scheduler_.unscheduleAllForTarget(&targetA_);
    scheduler_.schedule(recorder(seen), &targetA_, 0.f, false, "new");
    frames(2);
    EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
