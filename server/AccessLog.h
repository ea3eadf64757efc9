// One line per finished request, in logfmt (`key=value` pairs), which
// journald keeps as it is and log tools split without a pattern of their own:
//   method=GET route=/graph/{id}/scores status=200 bytes=123 ms=1.2 peer=127.0.0.1
// The route is the pattern that answered, never the path with its ids or the
// query (which may carry codes and tokens). Lines go to stderr, or appended to
// a file that reopen() opens anew after logrotate has moved it away.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace server {

// What the HTTP layer tells the log and the metrics about each request it
// has answered.
struct FinishedRequest {
    std::string method;
    std::string route;  // the route's pattern; empty when no route matched
    std::string path;   // logged only when no route matched, without the query
    int status = 0;
    size_t bytes = 0;  // body bytes of the reply
    double ms = 0;     // from the request's first byte to the reply
    std::string peer;  // the client's address
};

// The logfmt line for `request`, without a newline.
std::string accessLogLine(const FinishedRequest& request);

class AccessLog {
public:
    AccessLog() = default;
    ~AccessLog();
    AccessLog(const AccessLog&) = delete;
    AccessLog& operator=(const AccessLog&) = delete;

    // Empty path: stderr. False with the reason when the file cannot be opened.
    bool open(const std::string& path, std::string& problem);
    // Opens the file again by its name; the old one stays in use when that fails.
    bool reopen(std::string& problem);
    void write(const FinishedRequest& request);

private:
    std::mutex mutex_;
    std::string path_;
    int fd_ = 2;
};

}  // namespace server
