/*
 * Describes the machine from Linux system files and calls, and records analytics events as JSON
 * lines. logEvent() builds its line first, then, under the mutex, stores the event and queues the
 * disk write, so the list and the log keep the same order. The model and system texts fall back
 * source by source to a fixed "Not Available!". The network check inspects interfaces without
 * contacting anyone, and is skipped when the server is on this machine.
 */
#include "platform/DesktopHostBridge.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"
#include "engine/core/Utf8.h"
#include "engine/files/FileWriter.h"

namespace platform {
namespace {

const char* const kNotAvailable = "Not Available!";

// An unreadable file and an empty one both give "", which callers take as the cue to try their
// next source.
std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string trim(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// JSON must be valid UTF-8; a stray byte in an event name becomes U+FFFD
// rather than costing the whole line.
std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const engine::Utf8Sequence seq = engine::decodeUtf8(text, i);
        if (!seq.valid) {
            engine::appendUtf8(out, engine::kReplacementCharacter);
            // Advances a single byte, so good text after a bad byte survives: the bytes 61 FF 62
            // become "a", U+FFFD, "b".
            ++i;
        } else {
            out.append(text, i, seq.length);
            i += seq.length;
        }
    }
    return out;
}

std::string isoUtcNow() {
    using namespace std::chrono;
    // Seconds and milliseconds come from this one reading; two readings could straddle a second
    // and give a time almost a second off.
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Continues right after the 19 characters strftime wrote, padding to three digits: 7 ms
    // becomes ".007Z".
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

// The string's JSON form without the surrounding quotes.
std::string jsonEscaped(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    std::string quoted(buffer.GetString(), buffer.GetSize());
    // For the name a"b the writer yields "a\"b" with its quotes, and a\"b is returned.
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : std::string();
}

// Answers 0, or the errno of what went wrong.
int appendLine(const std::string& path, const std::string& line) {
    // O_NONBLOCK: a pipe in the log's place must not hold up the game.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    // With O_NONBLOCK, a pipe that has no reader fails here with ENXIO instead of waiting for one.
    if (fd < 0) return errno;
    // One write per line: with O_APPEND it lands whole even when another
    // process appends to the same log.
    int error = 0;
    size_t done = 0;
    // A write may take only part of the line, so the loop goes on from where it stopped and
    // retries after a signal.
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO is reported to keep the result from
            // reading as success.
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Closing can report an error too, but it must not hide an earlier one from the write.
    if (::close(fd) != 0 && error == 0) error = errno;
    return error;
}

}  // namespace

DesktopHostBridge::DesktopHostBridge(std::string writableDir, std::string appVersion)
    : appVersion_(std::move(appVersion)) {
    // With an empty directory logPath_ stays empty, and events reach only the list and the debug
    // log.
    if (!writableDir.empty()) {
        if (writableDir.back() != '/') writableDir += '/';
        logPath_ = writableDir + "analytics.log";
    }
}

void DesktopHostBridge::logEvent(const std::string& name) {
    std::string clean = validUtf8(name);

    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("event");
    writer.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
    writer.Key("time");
    writer.String(isoUtcNow().c_str());
    writer.EndObject();
    std::string line(buffer.GetString(), buffer.GetSize());
    line += '\n';

    std::lock_guard<std::mutex> lock(mutex_);
    // The list keeps the name exactly as given; only the log lines use the cleaned form.
    events_.push_back(name);
    // Escaped so a name with a newline still makes one debug line.
    engine::log("Analytics: %s", jsonEscaped(clean).c_str());
    if (logPath_.empty()) return;
    // Events come from the middle of play (a win, a game over): the line is
    // appended by the background writer, in order, and a quit waits for it.
    engine::FileWriter::instance().run(logPath_, [path = logPath_, line = std::move(line)] {
        // Uses its own copies of the path and line, so the task touches no member of the bridge.
        int error = appendLine(path, line);
        if (error)
            engine::logWarning("Analytics: cannot append to %s: %s", path.c_str(), std::strerror(error));
        return error == 0;
    });
}

std::string DesktopHostBridge::deviceModel() {
    std::string model = trim(readFile("/sys/devices/virtual/dmi/id/product_name"));
    if (!model.empty()) return model;
    // Machines without DMI data, as many ARM boards are, answer with the architecture instead,
    // such as "aarch64".
    struct utsname info {};
    if (::uname(&info) == 0 && info.machine[0] != '\0') return info.machine;
    return kNotAvailable;
}

std::string DesktopHostBridge::systemVersion() {
    std::string osRelease = readFile("/etc/os-release");
    if (osRelease.empty()) osRelease = readFile("/usr/lib/os-release");
    std::string pretty = prettyNameFromOsRelease(osRelease);

    std::string kernel;
    struct utsname info {};
    if (::uname(&info) == 0) kernel = trim(std::string(info.sysname) + " " + info.release);

    if (!pretty.empty() && !kernel.empty()) return pretty + ", " + kernel;
    if (!pretty.empty()) return pretty;
    if (!kernel.empty()) return kernel;
    return kNotAvailable;
}

bool DesktopHostBridge::isLoopbackAddress(const std::string& url) {
    size_t start = url.find("://");
    if (start == std::string::npos) return false;
    start += 3;
    std::string host;
    if (start < url.size() && url[start] == '[') {
        size_t end = url.find(']', start);
        if (end == std::string::npos) return false;
        host = url.substr(start + 1, end - start - 1);
    } else {
        size_t end = url.find_first_of(":/?#", start);
        host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    // The cast is needed because tolower() is undefined for negative values other than EOF.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

bool DesktopHostBridge::isNetworkAvailable() {
    // A server on this machine is reachable through loopback even with every other interface down.
    if (serverOnThisMachine_) return true;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    bool available = false;
    for (struct ifaddrs* entry = list; entry && !available; entry = entry->ifa_next) {
        // getifaddrs() may list an interface with no address, and the family check below would
        // then read through null.
        if (!entry->ifa_addr) continue;
        unsigned flags = entry->ifa_flags;
        if (flags & IFF_LOOPBACK) continue;
        // IFF_UP says the interface is enabled, IFF_RUNNING that it is operational; an unplugged
        // cable typically clears only the second.
        if (!(flags & IFF_UP) || !(flags & IFF_RUNNING)) continue;
        int family = entry->ifa_addr->sa_family;
        // The list has an entry per address, including link-layer ones, so a connected interface
        // without an IPv4 or IPv6 address does not count.
        available = family == AF_INET || family == AF_INET6;
    }
    ::freeifaddrs(list);
    return available;
}

std::string DesktopHostBridge::prettyNameFromOsRelease(const std::string& contents) {
    std::istringstream lines(contents);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        line = trim(line);
        const std::string key = "PRETTY_NAME=";
        // The key must open the trimmed line, which passes over comments and other keys.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string raw = line.substr(key.size());
        // os-release values follow shell quoting: "..." or '...' or bare,
        // with backslash escapes outside single quotes.
        char quote = (!raw.empty() && (raw[0] == '"' || raw[0] == '\'')) ? raw[0] : '\0';
        std::string value;
        for (size_t i = quote ? 1 : 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (quote && c == quote) break;
            // Taking the next character here, after the quote check, keeps an escaped quote from
            // ending the value: "A \"B\" C" gives A "B" C. A lone backslash at the very end is
            // kept.
            if (c == '\\' && quote != '\'' && i + 1 < raw.size()) c = raw[++i];
            value += c;
        }
        found = trim(value);  // the last assignment wins, as in a shell
    }
    return found;
}

}  // namespace platform
