#include "app/RunningCopy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/Log.h"

namespace app {
namespace {

const char kPoke[] = "raise\n";
const char kAnswer[] = "ok\n";
// A copy that connects and says nothing must not hold the door for long.
constexpr int kReadMs = 1000;

bool addressFor(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads until `want` bytes or a line end arrived, the peer closed or `ms` passed.
std::string readLine(int fd, size_t want, int ms) {
    std::string got;
    while (got.size() < want && got.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) break;
        char buf[16];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

}  // namespace

RunningCopy::~RunningCopy() { stop(); }

bool RunningCopy::listen(const std::string& path, std::function<void()> onPoke) {
    stop();
    sockaddr_un address;
    if (!addressFor(path, address)) {
        engine::log("RunningCopy: %s is too long a path for a socket; a second start is refused instead",
                    path.c_str());
        return false;
    }
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
        engine::log("RunningCopy: no socket: %s", std::strerror(errno));
        stop();
        return false;
    }
    unlink(path.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0) {
        engine::log("RunningCopy: cannot listen at %s: %s", path.c_str(), std::strerror(errno));
        stop();
        return false;
    }
    path_ = path;
    onPoke_ = std::move(onPoke);
    thread_ = std::thread([this] { serve(); });
    return true;
}

void RunningCopy::serve() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        if (readLine(peer, sizeof kPoke - 1, kReadMs) == kPoke) {
            if (onPoke_) onPoke_();
            ssize_t sent = write(peer, kAnswer, sizeof kAnswer - 1);
            (void)sent;  // a copy that left already needs no answer
        }
        close(peer);
    }
}

void RunningCopy::stop() {
    if (thread_.joinable()) {
        ssize_t sent = write(wake_[1], "x", 1);
        (void)sent;
        thread_.join();
    }
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    for (int& fd : wake_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (!path_.empty()) unlink(path_.c_str());
    path_.clear();
}

bool RunningCopy::poke(const std::string& path, int timeoutMs) {
    sockaddr_un address;
    if (!addressFor(path, address)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool answered = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, kPoke, sizeof kPoke - 1) == static_cast<ssize_t>(sizeof kPoke - 1))
        answered = readLine(fd, sizeof kAnswer - 1, timeoutMs) == kAnswer;
    close(fd);
    return answered;
}

}  // namespace app
