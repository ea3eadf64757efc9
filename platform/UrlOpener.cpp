#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

extern char** environ;

namespace platform {
namespace {

// BROWSER may list several programs separated by ':'; the first is used. It
// is run directly, never through a shell, so nothing in an address is
// interpreted.
std::string browserProgram() {
    const char* value = std::getenv("BROWSER");
    if (!value || !*value) return {};
    std::string text = value;
    return text.substr(0, text.find(':'));
}

}  // namespace

// Shared with the reaper threads, which may outlive the opener.
struct UrlOpener::Children {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

UrlOpener::UrlOpener(bool headless) : headless_(headless), children_(std::make_shared<Children>()) {}

bool UrlOpener::waitForPrograms(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(children_->mutex);
    if (children_->running == 0) return false;
    children_->ended.wait_for(lock, limit, [this] { return children_->running == 0; });
    return true;
}

bool UrlOpener::open(const std::string& url) const {
    std::string program = browserProgram();
    if (program.empty()) {
        if (headless_) {
            engine::log("UrlOpener: headless and no BROWSER, %s only recorded", url.c_str());
            return true;
        }
        program = "xdg-open";
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        engine::log("UrlOpener: cannot start %s: %s", program.c_str(), std::strerror(error));
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(children_->mutex);
        ++children_->running;
    }
    // Reaped on the side, so a browser that stays open blocks nobody.
    std::thread([pid, children = children_] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::lock_guard<std::mutex> lock(children->mutex);
        --children->running;
        children->ended.notify_all();
    }).detach();
    return true;
}

}  // namespace platform
