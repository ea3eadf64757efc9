// The sign-in's ear on 127.0.0.1: a tiny HTTP/1.x server on a free port that
// answers every GET with the page its handler gives, on one thread of its
// own. Connections are non-blocking and served side by side from one poll
// loop, each with a small buffer and its own 5-second read deadline, so idle
// sockets of other local programs never hold up the browser's redirect.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace platform {

struct LoopbackReply {
    int status = 200;
    std::string html;
};

class LoopbackListener {
public:
    static constexpr int kReadDeadlineMs = 5000;
    static constexpr size_t kMaxRequestBytes = 8192;
    static constexpr size_t kMaxConnections = 1024;

    // Called on the listener's thread with the request target ("/callback?...").
    using Handler = std::function<LoopbackReply(const std::string& target)>;

    explicit LoopbackListener(Handler handler);
    // Stops and joins.
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // Binds a free port on 127.0.0.1 and starts serving; false when it cannot.
    bool start();
    int port() const { return port_; }
    // Ends serving; open connections are closed unanswered. Safe to call twice.
    void stop();

private:
    struct Loop;
    Handler handler_;
    std::unique_ptr<Loop> loop_;
    int port_ = -1;
};

}  // namespace platform
