// The copy of the game that holds a data directory answers the copies
// started after it on a unix socket there: a poke brings its window to the
// front, so that starting the game again from a launcher shows the one
// already running instead of refusing.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace app {

class RunningCopy {
public:
    RunningCopy() = default;
    ~RunningCopy();
    RunningCopy(const RunningCopy&) = delete;
    RunningCopy& operator=(const RunningCopy&) = delete;

    // Listens at `path` (whoever holds the data directory's lock, so a file
    // left there by a copy that died is replaced); `onPoke` runs on the
    // listener's own thread. False, with the reason logged, when it cannot.
    bool listen(const std::string& path, std::function<void()> onPoke);
    // Asks the copy listening at `path` to come forward; true once it said it
    // did, false when nobody listens there or it does not answer in time.
    static bool poke(const std::string& path, int timeoutMs);

private:
    void serve();
    void stop();

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // written to stop the thread
    std::string path_;
    std::function<void()> onPoke_;
    std::thread thread_;
};

}  // namespace app
