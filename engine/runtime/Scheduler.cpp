#include "engine/runtime/Scheduler.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Frame times summed in floating point land a hair short of the interval;
// that must not push a timer to the next frame.
constexpr double kDueSlack = 1e-6;

}  // namespace

void Scheduler::schedule(SchedulerFunc fn, void* target, float interval, unsigned repeat, float delay,
                         bool paused, const std::string& key) {
    if (!fn) {
        log("Scheduler::schedule: empty callback for '%s'", key.c_str());
        return;
    }
    interval = std::max(0.f, interval);
    for (Timer& timer : timers_) {
        if (!timer.removed && timer.target == target && timer.key == key) {
            timer.interval = interval;
            return;
        }
    }
    // Pausing is per target: a timer scheduled paused pauses its target, and a
    // paused target keeps new timers paused until it is resumed.
    if (paused) pauseTarget(target);
    Timer timer;
    timer.fn = std::move(fn);
    timer.target = target;
    timer.key = key;
    timer.interval = interval;
    timer.repeat = repeat;
    timer.delay = std::max(0.f, delay);
    timer.delayDone = timer.delay <= 0.f;
    timers_.push_back(std::move(timer));
}

void Scheduler::unschedule(const std::string& key, void* target) {
    for (Timer& timer : timers_) {
        if (!timer.removed && timer.target == target && timer.key == key) {
            timer.removed = true;
            break;
        }
    }
    if (!updating_) compact();
}

void Scheduler::unscheduleAllForTarget(void* target) {
    for (Timer& timer : timers_) {
        if (timer.target == target) timer.removed = true;
    }
    // Forget the pause too: nodes are paused on exit and cleaned up after, and
    // a freed node's address must not leave a later node paused.
    resumeTarget(target);
    if (!updating_) compact();
}

void Scheduler::unscheduleAll() {
    for (Timer& timer : timers_) timer.removed = true;
    pausedTargets_.clear();
    if (!updating_) compact();
}

bool Scheduler::isScheduled(const std::string& key, void* target) const {
    return std::any_of(timers_.begin(), timers_.end(), [&](const Timer& timer) {
        return !timer.removed && timer.target == target && timer.key == key;
    });
}

void Scheduler::pauseTarget(void* target) {
    if (!isTargetPaused(target)) pausedTargets_.push_back(target);
}

void Scheduler::resumeTarget(void* target) {
    pausedTargets_.erase(std::remove(pausedTargets_.begin(), pausedTargets_.end(), target),
                         pausedTargets_.end());
}

bool Scheduler::isTargetPaused(void* target) const {
    return std::find(pausedTargets_.begin(), pausedTargets_.end(), target) != pausedTargets_.end();
}

void Scheduler::update(float dt) {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> lock(queueMutex_);
        work.swap(mainThreadQueue_);
    }
    for (auto& fn : work) {
        if (fn) fn();
    }

    if (updating_) {
        logWarning("Scheduler::update: called from inside a timer, ignored");
        return;
    }
    updating_ = true;
    // Timers added by callbacks land past `count` and first tick next frame.
    const size_t count = timers_.size();
    for (size_t i = 0; i < count; ++i) {
        // No reference kept across the callback: scheduling may grow the vector.
        Timer& timer = timers_[i];
        if (timer.removed || isTargetPaused(timer.target)) continue;
        timer.elapsed += dt;
        const double due = timer.delayDone ? timer.interval : timer.delay;
        if (timer.elapsed < due - kDueSlack) continue;
        const float passed = static_cast<float>(timer.elapsed);
        timer.elapsed = 0;
        timer.delayDone = true;
        ++timer.timesExecuted;
        // Marked before the call so the callback sees itself gone and may
        // schedule the same key afresh.
        if (timer.repeat != REPEAT_FOREVER && timer.timesExecuted > timer.repeat) timer.removed = true;
        // A copy, because the callback may unschedule (and so later destroy) itself.
        SchedulerFunc fn = timer.fn;
        fn(passed);
    }
    updating_ = false;
    compact();
}

void Scheduler::performFunctionInMainThread(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    mainThreadQueue_.push_back(std::move(fn));
}

bool Scheduler::hasTimers() const {
    return std::any_of(timers_.begin(), timers_.end(), [](const Timer& timer) { return !timer.removed; });
}

void Scheduler::compact() {
    if (std::none_of(timers_.begin(), timers_.end(), [](const Timer& timer) { return timer.removed; }))
        return;
    std::vector<Timer> kept;
    std::vector<Timer> dead;
    for (Timer& timer : timers_) (timer.removed ? dead : kept).push_back(std::move(timer));
    timers_.swap(kept);
    // `dead` goes out of scope here, after the list is whole again: a callback's
    // captures may be the last owners of objects that unschedule on destruction.
}

}  // namespace engine
