// The game's one background writer: saving happens on its thread, so a frame
// never waits for open, fsync or rename. Writes to one path land in the order
// they were asked for; a whole-file write still waiting replaces an older one
// of the same path, so a file that changes faster than the disk keeps up is
// written once with its newest bytes. finish() waits for all of it (a quit, a
// trip to the background, a synchronous save).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Singleton.h"

namespace engine {

class FileWriter {
public:
    static FileWriter& instance();

    // Replaces the file at `path` with `bytes` atomically (writeFileAtomically).
    void replace(const std::string& path, std::string bytes, unsigned mode = 0666);
    // Runs `work` on the writer's thread after everything asked for `path`
    // before it. `work` answers whether it succeeded and must not touch the
    // game's objects. With `replacesOlder` it takes the place of a job of the
    // same kind for the same path that has not started (it rewrites the whole
    // file); otherwise it always runs (an append).
    void run(const std::string& path, std::function<bool()> work, bool replacesOlder = false);
    // A whole-file write held back until releaseHeld() (the frame loop calls it
    // at most once a second) or finish(); a newer one for the same path takes
    // its place. For files that change on every move: the disk sees them once
    // a second, and a crash loses at most that second.
    void runHeld(const std::string& path, std::function<bool()> work);
    void releaseHeld();
    bool hasHeld() const;

    // Blocks until every job asked for so far has run. False when any job
    // since the previous finish() failed.
    bool finish();
    // True when the latest job that ran for `path` failed (a later one may be queued).
    bool lastFailed(const std::string& path) const;
    // Jobs queued or running.
    size_t pending() const;

    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

private:
    friend class Singleton<FileWriter, AtExit::Destroy>;
    FileWriter() = default;

    struct Job {
        std::string path;
        std::function<bool()> work;
        bool mergeable = false;
    };
    void post(Job job);
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    std::map<std::string, std::function<bool()>> held_;
    std::map<std::string, bool> failed_;  // by path: did its latest job fail
    bool running_ = false;                // a job is being done right now
    bool failedSinceFinish_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace engine
