// Timers keyed by (target, key), paused and resumed with their target, plus a
// queue of work handed to the main thread from other threads.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

using SchedulerFunc = std::function<void(float)>;

class Scheduler {
public:
    static constexpr unsigned REPEAT_FOREVER = ~0u;

    // Calls fn every `interval` seconds (0: every frame) with the seconds that
    // passed since the previous call. After `delay` it fires repeat + 1 times,
    // or forever. Scheduling an existing (target, key) only updates its interval.
    // Pausing is per target: `paused` pauses the target, and timers scheduled
    // for a paused target wait for resumeTarget.
    void schedule(SchedulerFunc fn, void* target, float interval, unsigned repeat, float delay, bool paused,
                  const std::string& key);
    void schedule(SchedulerFunc fn, void* target, float interval, bool paused, const std::string& key) {
        schedule(std::move(fn), target, interval, REPEAT_FOREVER, 0.f, paused, key);
    }
    void unschedule(const std::string& key, void* target);
    void unscheduleAllForTarget(void* target);
    void unscheduleAll();
    bool isScheduled(const std::string& key, void* target) const;

    void pauseTarget(void* target);
    void resumeTarget(void* target);
    bool isTargetPaused(void* target) const;

    // Runs queued main-thread work, then every due timer. Timers added or
    // removed from inside a callback are safe.
    void update(float dt);
    // Thread-safe; runs at the start of the next update.
    void performFunctionInMainThread(std::function<void()> fn);

    bool hasTimers() const;

private:
    struct Timer {
        SchedulerFunc fn;
        void* target;
        std::string key;
        float interval;
        unsigned repeat;
        float delay;
        double elapsed = 0;
        unsigned timesExecuted = 0;
        bool delayDone = false;
        bool removed = false;
    };
    std::vector<Timer> timers_;
    std::vector<void*> pausedTargets_;
    mutable std::mutex queueMutex_;
    std::vector<std::function<void()>> mainThreadQueue_;
    bool updating_ = false;
    // Drops timers marked removed; never called while timers are firing.
    void compact();
};

}  // namespace engine
