// The listening side: plain HTTP or TLS, a worker pool large enough that a
// few dozen slow clients leave room for everyone else, a total time limit
// per request, and one log line per request.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server/AccessLog.h"

namespace server {

struct ListenOptions {
    std::string host = "127.0.0.1";
    int port = 8765;  // 0 picks a free one
    std::string tlsCert;
    std::string tlsKey;
    // Time a client has from its first byte of a request to the reply
    // (headers, body and our work together).
    int requestSeconds = 20;
    size_t workers = 128;
};

class HttpHost {
public:
    explicit HttpHost(const ListenOptions& options);
    ~HttpHost();

    httplib::Server& server() { return *server_; }
    bool bind(std::string& problem);
    int port() const { return port_; }
    bool tls() const { return !options_.tlsCert.empty(); }
    // Hears every answered request (the access log and the metrics); set
    // before run().
    void onFinished(std::function<void(const FinishedRequest&)> hear) { onFinished_ = std::move(hear); }
    // Hears the number of open client connections a few times a second.
    void onConnections(std::function<void(size_t)> hear) { onConnections_ = std::move(hear); }
    // Serves until stop(); requests in flight are finished first.
    bool run();
    void stop() {
        stopping_ = true;
        server_->stop();
    }

private:
    void watchSlowClients();

    ListenOptions options_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    std::atomic<bool> watching_{false};
    std::atomic<bool> stopping_{false};
    std::thread watcher_;
    std::function<void(const FinishedRequest&)> onFinished_;
    std::function<void(size_t)> onConnections_;
};

// The pattern of the route a path belongs to ("/graph/{id}/scores"), or
// empty for a path no route serves.
std::string routePattern(const std::string& path);

}  // namespace server
