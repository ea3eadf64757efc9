#include "server/AccessLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace server {
namespace {

// Printable ASCII only; a value with a blank, quote or '=' is quoted so that
// the line still splits into the same pairs.
std::string logfmtValue(const std::string& text) {
    std::string clean;
    bool quote = text.empty();
    for (unsigned char ch : text.substr(0, 200)) {
        if (ch == '"' || ch == '\\') {
            clean += '\\';
            clean += static_cast<char>(ch);
            quote = true;
        } else if (ch > 0x20 && ch < 0x7f) {
            clean += static_cast<char>(ch);
            quote = quote || ch == '=';
        } else if (ch == ' ') {
            clean += ' ';
            quote = true;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof(hex), "%%%02X", ch);
            clean += hex;
        }
    }
    return quote ? "\"" + clean + "\"" : clean;
}

int openForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
}

}  // namespace

std::string accessLogLine(const FinishedRequest& request) {
    char numbers[96];
    std::snprintf(numbers, sizeof(numbers), " status=%d bytes=%zu ms=%.1f peer=", request.status,
                  request.bytes, request.ms);
    std::string line = "method=" + logfmtValue(request.method) + " route=";
    if (request.route.empty()) {
        line += "- path=" + logfmtValue(request.path.substr(0, request.path.find('?')));
    } else {
        line += logfmtValue(request.route);
    }
    return line + numbers + logfmtValue(request.peer.empty() ? "-" : request.peer);
}

AccessLog::~AccessLog() {
    if (fd_ > 2) ::close(fd_);
}

bool AccessLog::open(const std::string& path, std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    if (path_.empty()) return true;
    int fd = openForAppend(path_);
    if (fd < 0) {
        problem = "cannot open the log " + path_ + ": " + std::strerror(errno);
        return false;
    }
    if (fd_ > 2) ::close(fd_);
    fd_ = fd;
    return true;
}

bool AccessLog::reopen(std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (path_.empty()) return true;
    int fd = openForAppend(path_);
    if (fd < 0) {
        problem = "cannot reopen the log " + path_ + ": " + std::strerror(errno);
        return false;
    }
    if (fd_ > 2) ::close(fd_);
    fd_ = fd;
    return true;
}

void AccessLog::write(const FinishedRequest& request) {
    std::string line = accessLogLine(request);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!path_.empty()) {
        // journald stamps the lines it takes; a file needs its own time.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm utc{};
        gmtime_r(&now.tv_sec, &utc);
        char stamp[64];
        size_t size = std::strftime(stamp, sizeof(stamp), "time=%Y-%m-%dT%H:%M:%S", &utc);
        char millis[16];
        std::snprintf(millis, sizeof(millis), ".%03dZ ", static_cast<int>(now.tv_nsec / 1000000));
        line = std::string(stamp, size) + millis + line;
    }
    line += '\n';
    // One write per line: lines of concurrent requests never interleave.
    const char* at = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace server
