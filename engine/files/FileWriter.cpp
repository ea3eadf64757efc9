#include "engine/files/FileWriter.h"

#include <memory>
#include <utility>

#include "engine/files/AtomicFile.h"

namespace engine {

FileWriter& FileWriter::instance() { return *Singleton<FileWriter, AtExit::Destroy>::get(); }

FileWriter::~FileWriter() {
    releaseHeld();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // What was asked for still lands: the thread empties the queue before it ends.
    if (thread_.joinable()) thread_.join();
}

void FileWriter::replace(const std::string& path, std::string bytes, unsigned mode) {
    auto shared = std::make_shared<std::string>(std::move(bytes));
    post(Job{path, [path, shared, mode] { return writeFileAtomically(path, *shared, mode); }, true});
}

void FileWriter::run(const std::string& path, std::function<bool()> work, bool replacesOlder) {
    post(Job{path, std::move(work), replacesOlder});
}

void FileWriter::runHeld(const std::string& path, std::function<bool()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_[path] = std::move(work);
}

void FileWriter::releaseHeld() {
    std::map<std::string, std::function<bool()>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due.swap(held_);
    }
    for (auto& [path, work] : due) post(Job{path, std::move(work), true});
}

bool FileWriter::hasHeld() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_.empty();
}

void FileWriter::post(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_) {
        // The process is ending and the thread may be gone: do it here.
        lock.unlock();
        job.work();
        return;
    }
    // Only the newest job for a path may be merged into, or a whole-file
    // write would jump ahead of an append asked for after it.
    for (auto it = queue_.rbegin(); it != queue_.rend(); ++it) {
        if (it->path != job.path) continue;
        if (it->mergeable && job.mergeable) {
            it->work = std::move(job.work);
            return;
        }
        break;
    }
    queue_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    lock.unlock();
    wake_.notify_one();
}

void FileWriter::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping, nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
        lock.unlock();
        bool ok = job.work();
        lock.lock();
        running_ = false;
        failed_[job.path] = !ok;
        if (!ok) failedSinceFinish_ = true;
        if (queue_.empty()) idle_.notify_all();
    }
}

bool FileWriter::finish() {
    releaseHeld();
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !running_; });
    bool ok = !failedSinceFinish_;
    failedSinceFinish_ = false;
    return ok;
}

bool FileWriter::lastFailed(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failed_.find(path);
    return it != failed_.end() && it->second;
}

size_t FileWriter::pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() + held_.size() + (running_ ? 1 : 0);
}

}  // namespace engine
