// The listening side: plain HTTP or TLS, a worker pool large enough that a
// few dozen slow clients leave room for everyone else, a total time limit
// per request, and one log line per request.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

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
};

}  // namespace server
