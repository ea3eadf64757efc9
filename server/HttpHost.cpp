#include "server/HttpHost.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "server/TcpCounters.h"

namespace server {
namespace {

thread_local std::chrono::steady_clock::time_point tRequestStart;
thread_local bool tRequestTimed = false;

// The routes' paths, a segment in braces standing for any one segment.
const char* const kRoutes[] = {
    "/",
    "/healthz",
    "/readyz",
    "/api/feedback",
    "/oauth/authorize",
    "/oauth/token",
    "/oauth/revoke",
    "/signin",
    "/signup",
    "/signout",
    "/account",
    "/account/picture",
    "/account/friends",
    "/account/friends/answer",
    "/account/friends/remove",
    "/graph/me",
    "/graph/me/scores",
    "/graph/me/photos",
    "/graph/{id}/scores",
    "/graph/{id}/picture",
    "/games/v1/leaderboards/{id}/scores",
    "/games/v1/leaderboards/{id}/scores/public",
    "/games/v1/leaderboards/{id}/scores/player",
    "/leaderboards/{id}",
    "/photos/{id}",
    "/photos/{id}/image",
};

bool pathMatches(const std::string& pattern, const std::string& path) {
    size_t p = 0, q = 0;
    while (p < pattern.size() && q < path.size()) {
        if (pattern.compare(p, 4, "{id}") == 0) {
            size_t end = path.find('/', q);
            if (end == q) return false;
            q = end == std::string::npos ? path.size() : end;
            p += 4;
        } else if (pattern[p++] != path[q++]) {
            return false;
        }
    }
    return p == pattern.size() && q == path.size();
}

int localPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
    return -1;
}

}  // namespace

std::string routePattern(const std::string& path) {
    // An exact route wins over one with a segment standing for anything.
    for (const char* route : kRoutes) {
        if (path == route) return route;
    }
    for (const char* route : kRoutes) {
        if (pathMatches(route, path)) return route;
    }
    return "";
}

HttpHost::HttpHost(const ListenOptions& options) : options_(options) {
    if (tls()) {
        server_ = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    size_t workers = options_.workers;
    server_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    server_->set_read_timeout(5, 0);
    server_->set_write_timeout(5, 0);
    server_->set_keep_alive_timeout(5);
    // Replies go out in more than one write; without this the second waits
    // for the client's delayed acknowledgement, some 40 ms a request.
    server_->set_tcp_nodelay(true);
    // Bodies are limited per route while they are read; this is the largest.
    server_->set_payload_max_length(9 * 1024 * 1024);
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        tRequestStart = std::chrono::steady_clock::now();
        tRequestTimed = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        FinishedRequest done;
        if (tRequestTimed) {
            done.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tRequestStart)
                    .count();
            tRequestTimed = false;
        }
        done.method = req.method;
        done.path = req.path;
        done.route = routePattern(req.path);
        done.status = res.status;
        done.bytes = res.body.size();
        done.peer = req.remote_addr;
        if (onFinished_) onFinished_(done);
    });
}

HttpHost::~HttpHost() {
    watching_ = false;
    if (watcher_.joinable()) watcher_.join();
}

bool HttpHost::bind(std::string& problem) {
    if (tls() && !server_->is_valid()) {
        problem = "cannot load the TLS certificate or key";
        return false;
    }
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(options_.host.c_str());
    } else {
        port_ = server_->bind_to_port(options_.host.c_str(), options_.port) ? options_.port : -1;
    }
    if (port_ < 0) {
        problem = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        return false;
    }
    return true;
}

bool HttpHost::run() {
    watching_ = true;
    watcher_ = std::thread([this] { watchSlowClients(); });
    bool ok = server_->listen_after_bind();
    watching_ = false;
    watcher_.join();
    return ok;
}

// The HTTP library only limits the time between two reads, so a client that
// sends a byte every few seconds would hold a worker forever. Every connection
// to our port is looked at a few times a second: one that has been sent
// bytes we have not answered for longer than the request time is shut down.
void HttpHost::watchSlowClients() {
    struct Seen {
        uint64_t answeredUpTo = 0;  // bytes received when we last replied
        uint64_t sent = 0;
        std::chrono::steady_clock::time_point waitingSince{};
        bool waiting = false;
        bool alive = false;
    };
    std::map<std::pair<int, ino_t>, Seen> seen;
    const auto limit = std::chrono::seconds(options_.requestSeconds);
    while (watching_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto now = std::chrono::steady_clock::now();
        for (auto& entry : seen) entry.second.alive = false;
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) continue;
        while (dirent* item = readdir(dir)) {
            int fd = std::atoi(item->d_name);
            if (fd <= 2) continue;
            struct stat info;
            if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            if (localPort(fd) != port_) continue;
            int listening = 0;
            socklen_t size = sizeof(listening);
            if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening) continue;
            uint64_t received = 0, acked = 0;
            if (!tcpByteCounts(fd, received, acked)) continue;
            auto found = seen.try_emplace({fd, info.st_ino});
            Seen& s = found.first->second;
            if (found.second) s.sent = acked;
            s.alive = true;
            if (acked != s.sent) {
                s.sent = acked;
                s.answeredUpTo = received;
                s.waiting = false;
            }
            if (stopping_ && received == s.answeredUpTo) {
                // Idle between requests: nothing in flight to finish, so the
                // stop need not wait for the keep-alive time to run out.
                shutdown(fd, SHUT_RDWR);
                continue;
            }
            if (received > s.answeredUpTo) {
                if (!s.waiting) {
                    s.waiting = true;
                    s.waitingSince = now;
                } else if (now - s.waitingSince > limit) {
                    shutdown(fd, SHUT_RDWR);
                    s.waiting = false;
                    s.answeredUpTo = received;
                }
            }
        }
        closedir(dir);
        if (onConnections_) {
            size_t open = 0;
            for (auto& entry : seen) open += entry.second.alive ? 1 : 0;
            onConnections_(open);
        }
        for (auto it = seen.begin(); it != seen.end();) {
            it = it->second.alive ? std::next(it) : seen.erase(it);
        }
    }
}

}  // namespace server
