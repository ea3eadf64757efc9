#include "platform/UrlOpener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/core/Log.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

extern char** environ;

namespace platform {
namespace {

using Command = std::vector<std::string>;

// Fills in the address; true when the word named it.
bool expand(const std::string& word, const std::string& url, std::string& out) {
    bool named = false;
    out.clear();
    for (size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '%' && i + 1 < word.size() && (word[i + 1] == 's' || word[i + 1] == '%')) {
            if (word[i + 1] == 's') {
                out += url;
                named = true;
            } else {
                out += '%';
            }
            ++i;
        } else {
            out += word[i];
        }
    }
    return named;
}

// Run directly, never through a shell, so nothing in an address is interpreted.
pid_t spawnCommand(const Command& command, std::string& why) {
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        why = "cannot start " + command[0] + ": " + std::strerror(error);
        engine::log("UrlOpener: %s", why.c_str());
        return -1;
    }
    return pid;
}

// The first of commands[from...] that starts; -1 when none does.
pid_t spawnFirst(const std::vector<Command>& commands, size_t& from, std::string& why) {
    for (; from < commands.size(); ++from) {
        pid_t pid = spawnCommand(commands[from], why);
        if (pid > 0) return pid;
    }
    return -1;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::vector<Command> browserCommands(const std::string& value, const std::string& url) {
    std::vector<Command> commands;
    size_t start = 0;
    while (start <= value.size()) {
        size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        std::string text = value.substr(start, end - start);
        start = end + 1;
        Command command;
        bool named = false;
        size_t at = 0;
        while (at < text.size()) {
            size_t wordStart = text.find_first_not_of(" \t", at);
            if (wordStart == std::string::npos) break;
            size_t wordEnd = text.find_first_of(" \t", wordStart);
            if (wordEnd == std::string::npos) wordEnd = text.size();
            std::string word;
            named = expand(text.substr(wordStart, wordEnd - wordStart), url, word) || named;
            command.push_back(word);
            at = wordEnd;
        }
        if (command.empty()) continue;
        if (!named) command.push_back(url);
        commands.push_back(std::move(command));
    }
    return commands;
}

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
    Failed failed = std::move(next_);
    next_ = nullptr;
    const char* value = std::getenv("BROWSER");
    std::vector<Command> commands;
    if (value && *value) commands = browserCommands(value, url);
    if (commands.empty()) {
        if (headless_) {
            engine::log("UrlOpener: headless and no BROWSER, %s only recorded", url.c_str());
            return true;
        }
        commands = {{"xdg-open", url}};
    }
    size_t index = 0;
    std::string why;
    pid_t pid = spawnFirst(commands, index, why);
    if (pid < 0) return false;
    {
        std::lock_guard<std::mutex> lock(children_->mutex);
        ++children_->running;
    }
    // Reaped on the side, so a browser that stays open blocks nobody. One
    // that gives up at once (xdg-open with no browser set up exits 1) hands
    // the address on to the next command.
    std::thread([pid, index, commands, failed, children = children_]() mutable {
        int status = waitFor(pid);
        std::string reason;
        while (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            reason = commands[index][0] +
                     (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                        : " was stopped by signal " + std::to_string(WTERMSIG(status)));
            engine::log("UrlOpener: %s", reason.c_str());
            ++index;
            pid_t next = spawnFirst(commands, index, reason);
            if (next < 0) break;
            status = waitFor(next);
            reason.clear();
        }
        if (!reason.empty() && failed) {
            engine::Director::getInstance()->getScheduler()->performFunctionInMainThread(
                [failed, reason] { failed(reason); });
        }
        std::lock_guard<std::mutex> lock(children->mutex);
        --children->running;
        children->ended.notify_all();
    }).detach();
    return true;
}

}  // namespace platform
