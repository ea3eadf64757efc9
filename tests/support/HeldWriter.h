// Keeps the background writer's thread busy in a job of its own until
// released, so a test can see that nothing was written on its own thread and
// what the writer makes of the jobs queued meanwhile. No timing: the hold is
// a condition variable.
#pragma once

#include <condition_variable>
#include <mutex>

#include "engine/files/FileWriter.h"

namespace testsupport {

class HeldWriter {
public:
    HeldWriter() {
        engine::FileWriter::instance().run("(held)", [this] {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
            return true;
        });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return started_; });
    }
    ~HeldWriter() { release(); }
    HeldWriter(const HeldWriter&) = delete;
    HeldWriter& operator=(const HeldWriter&) = delete;

    // Lets the writer go on and waits until it has done everything queued.
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (released_) return;
            released_ = true;
        }
        changed_.notify_all();
        engine::FileWriter::instance().finish();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool released_ = false;
};

}  // namespace testsupport
