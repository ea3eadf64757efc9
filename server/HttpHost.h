// The listening side: plain HTTP or TLS on Boost.Beast over Asio, built for
// hostile traffic. Sockets are read and written asynchronously by a couple of
// I/O threads, so an idle or slow connection costs a socket and a small
// buffer, never a worker; a request reaches a worker only once it has been
// read whole within its limits. One log line per request on stderr.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/AccessLog.h"
#include "server/Http.h"

namespace server {

struct ListenOptions {
    std::string host = "127.0.0.1";
    int port = 8765;  // 0 picks a free one
    std::string tlsCert;
    std::string tlsKey;
    // From the connection (TLS handshake included) or a later request's
    // first byte to the end of its headers.
    int headerSeconds = 10;
    // From the first byte of a request to its last one, body included.
    int requestSeconds = 20;
    // A connection waiting for its next request is closed after this long.
    int idleSeconds = 5;
    // After the first seconds of a body, the client must keep up this
    // average or be cut off.
    size_t minBodyRate = 8 * 1024;
    size_t maxConnections = 10000;  // lowered to fit the descriptor limit
    size_t maxPerAddress = 100;
    size_t ioThreads = 2;
    size_t workers = 64;
    // Each hash takes 64 MiB for a moment: two at a time keep a flood of
    // sign-ups within the memory the rest of the server leaves.
    size_t hashWorkers = 2;
};

// The largest request line, all header lines together, and their count.
constexpr size_t kMaxRequestLine = 8 * 1024;
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxHeaderLines = 100;
// Bodies being read at once, all connections together: a flood of uploads
// gets 503 instead of the machine's memory.
constexpr size_t kBodyBudget = 96 * 1024 * 1024;
// The first seconds of a body are not held to the minimum rate.
constexpr int kBodyGraceSeconds = 5;

class HttpHost {
public:
    explicit HttpHost(const ListenOptions& options);
    ~HttpHost();
    HttpHost(const HttpHost&) = delete;
    HttpHost& operator=(const HttpHost&) = delete;

    http::Routes& server() { return routes_; }
    // Loads the certificate and opens the port. `inUse` tells a port that
    // another process holds from the other problems.
    bool bind(std::string& problem, bool& inUse);
    int port() const;
    bool tls() const { return !options_.tlsCert.empty(); }
    // The connection cap in force, after the descriptor limit.
    size_t maxConnections() const;
    // Serves until stop(); requests in flight are finished first.
    bool run();
    // Safe from any thread, also before run().
    void stop();
    // Hears every answered request (the access log and the metrics); set
    // before run(). Called on the I/O threads.
    void onFinished(std::function<void(const FinishedRequest&)> hear);
    // Hears the number of open client connections whenever it changes.
    void onConnections(std::function<void(size_t)> hear);

    struct Impl;

private:
    ListenOptions options_;
    http::Routes routes_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace server
