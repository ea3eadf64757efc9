#include "platform/LoopbackListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "engine/core/Log.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Connection {
    int fd = -1;
    Clock::time_point deadline;
    std::string received;
};

const char* reasonOf(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Error";
    }
}

std::string responseText(const LoopbackReply& reply) {
    return "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(reply.html.size()) + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" +
           reply.html;
}

// The answer is small: it goes out in one send, or the browser gets nothing,
// which it survives. The loop never waits on a socket.
void answer(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

struct LoopbackListener::Loop {
    int listenFd = -1;
    int wake[2] = {-1, -1};
    std::thread thread;
    std::deque<Connection> connections;

    ~Loop() {
        for (Connection& c : connections) ::close(c.fd);
        if (listenFd >= 0) ::close(listenFd);
        for (int fd : wake)
            if (fd >= 0) ::close(fd);
    }
};

LoopbackListener::LoopbackListener(Handler handler) : handler_(std::move(handler)) {}

LoopbackListener::~LoopbackListener() { stop(); }

bool LoopbackListener::start() {
    if (loop_) return port_ > 0;
    auto loop = std::make_unique<Loop>();
    if (::pipe2(loop->wake, O_NONBLOCK | O_CLOEXEC) != 0) return false;
    loop->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (loop->listenFd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(loop->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(loop->listenFd, SOMAXCONN) != 0 ||
        ::getsockname(loop->listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        engine::log("LoopbackListener: cannot listen on 127.0.0.1: %s", std::strerror(errno));
        return false;
    }
    port_ = ntohs(address.sin_port);
    Loop* raw = loop.get();
    Handler handler = handler_;
    raw->thread = std::thread([raw, handler] {
        std::vector<pollfd> fds;
        for (;;) {
            Clock::time_point now = Clock::now();
            // Past their deadline, or too many: the oldest go first.
            while (!raw->connections.empty() &&
                   (raw->connections.front().deadline <= now || raw->connections.size() > kMaxConnections)) {
                ::close(raw->connections.front().fd);
                raw->connections.pop_front();
            }
            int timeout = 1000;
            if (!raw->connections.empty()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    raw->connections.front().deadline - now);
                timeout =
                    static_cast<int>(std::max<long long>(1, std::min<long long>(timeout, left.count() + 1)));
            }
            fds.assign({{raw->wake[0], POLLIN, 0}, {raw->listenFd, POLLIN, 0}});
            for (const Connection& c : raw->connections) fds.push_back({c.fd, POLLIN, 0});
            int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) return;
            if (ready <= 0) continue;
            if (fds[0].revents) return;
            // Served before new ones are taken, so fds and connections still line up.
            std::deque<Connection> kept;
            for (size_t i = 0; i < raw->connections.size(); ++i) {
                Connection& c = raw->connections[i];
                short events = fds[i + 2].revents;
                bool done = false;
                if (events & POLLIN) {
                    char buffer[2048];
                    ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        done = true;
                    } else if (n > 0) {
                        c.received.append(buffer, static_cast<size_t>(n));
                        size_t end = c.received.find("\r\n");
                        if (c.received.find("\r\n\r\n") != std::string::npos ||
                            (end != std::string::npos && c.received.size() > kMaxRequestBytes)) {
                            std::string line = c.received.substr(0, end);
                            size_t firstSpace = line.find(' ');
                            size_t secondSpace = line.find(' ', firstSpace + 1);
                            LoopbackReply reply;
                            if (firstSpace == std::string::npos || secondSpace == std::string::npos) {
                                reply = {400, "<!doctype html><title>Bad request</title>"};
                            } else if (line.compare(0, firstSpace, "GET") != 0) {
                                reply = {405, "<!doctype html><title>Not allowed</title>"};
                            } else {
                                reply = handler(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
                            }
                            answer(c.fd, responseText(reply));
                            done = true;
                        } else if (c.received.size() > kMaxRequestBytes) {
                            done = true;
                        }
                    }
                } else if (events & (POLLERR | POLLHUP | POLLNVAL)) {
                    done = true;
                }
                if (done)
                    ::close(c.fd);
                else
                    kept.push_back(std::move(c));
            }
            raw->connections.swap(kept);
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    int fd = ::accept4(raw->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (fd < 0) break;
                    raw->connections.push_back(
                        {fd, Clock::now() + std::chrono::milliseconds(kReadDeadlineMs), std::string()});
                }
            }
        }
    });
    loop_ = std::move(loop);
    return true;
}

void LoopbackListener::stop() {
    if (!loop_) return;
    char byte = 1;
    ssize_t ignored = ::write(loop_->wake[1], &byte, 1);
    (void)ignored;
    if (loop_->thread.joinable()) loop_->thread.join();
    loop_.reset();
}

}  // namespace platform
