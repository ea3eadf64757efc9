#include "engine/core/Log.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::map<int, LogSink>& sinks() {
    static std::map<int, LogSink> s;
    return s;
}
int nextSinkId = 1;
bool toStderr = true;
LogLevel stderrMinimum = LogLevel::Warning;
// Whether a trace line goes anywhere at all; kept beside the settings it
// follows (under the mutex) and read without it, so a trace call that nobody
// hears costs one load instead of formatting its text.
std::atomic<bool> debugHeard{false};

void updateDebugHeard() {
    debugHeard.store(!sinks().empty() || (toStderr && stderrMinimum <= LogLevel::Debug),
                     std::memory_order_relaxed);
}

std::string formatted(const char* format, va_list args) {
    va_list copy;
    // Measuring the length uses up an argument list, so that pass works on a copy and args stays
    // fresh for the real one.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the terminator: "hp %d" with 42 measures 5, and the call is given room for
    // 6. A format error or an empty result gives an empty string.
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

void writeLine(LogLevel level, const char* format, va_list args) {
    const std::string line = formatted(format, args);

    std::vector<LogSink> targets;
    {
        std::lock_guard<std::mutex> lock(logMutex());
        if (toStderr && level >= stderrMinimum) std::fprintf(stderr, "%s\n", line.c_str());
        // Sinks are copied under the lock and called after it is released, so a sink may itself
        // log or add and remove sinks without deadlocking. One removed by another thread meanwhile
        // can still receive this line.
        for (auto& entry : sinks()) targets.push_back(entry.second);
    }
    for (auto& sink : targets) sink(line);
}
}  // namespace

bool traceHeard() { return debugHeard.load(std::memory_order_relaxed); }

void log(const char* format, ...) {
    if (!traceHeard()) return;
    va_list args;
    va_start(args, format);
    writeLine(LogLevel::Debug, format, args);
    va_end(args);
}

void logWarning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(LogLevel::Warning, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeLine(LogLevel::Error, format, args);
    va_end(args);
}

void setStderrLevel(LogLevel level) {
    std::lock_guard<std::mutex> lock(logMutex());
    stderrMinimum = level;
    updateDebugHeard();
}

LogLevel stderrLevel() {
    std::lock_guard<std::mutex> lock(logMutex());
    return stderrMinimum;
}

int addLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(logMutex());
    int id = nextSinkId++;
    sinks()[id] = std::move(sink);
    updateDebugHeard();
    return id;
}

void removeLogSink(int id) {
    std::lock_guard<std::mutex> lock(logMutex());
    sinks().erase(id);
    updateDebugHeard();
}

void setLogToStderr(bool enabled) {
    std::lock_guard<std::mutex> lock(logMutex());
    toStderr = enabled;
    updateDebugHeard();
}

}  // namespace engine

namespace engine {

namespace {

// The cast matters: isalnum() is undefined for negative values, which a plain char can hold.
bool isNamePart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// gcc names the integer types in full ("long unsigned int"), clang as they
// are usually written ("unsigned long"); the short forms win.
std::string shortIntegerNames(const std::string& s) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"long long unsigned int", "unsigned long long"},
        {"long unsigned int", "unsigned long"},
        {"short unsigned int", "unsigned short"},
        {"long long int", "long long"},
        {"long int", "long"},
        {"short int", "short"},
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        bool replaced = false;
        if (i == 0 || !isNamePart(s[i - 1])) {
            for (const auto& [full, shortName] : kNames) {
                size_t n = std::strlen(full);
                // Only whole words match: "long int*" becomes "long*", while "long integer" stays
                // as it is.
                if (s.compare(i, n, full) == 0 && (i + n == s.size() || !isNamePart(s[i + n]))) {
                    out += shortName;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += s[i++];
    }
    return out;
}

// Inside template arguments gcc spells std::string out in full.
std::string shortStringNames(std::string s) {
    static const std::string kFull = "std::__cxx11::basic_string<char>";
    // The search resumes at the replacement, which does not contain the long name, so the loop
    // ends.
    for (size_t at = s.find(kFull); at != std::string::npos; at = s.find(kFull, at))
        s.replace(at, kFull.size(), "std::string");
    return s;
}

}  // namespace

std::string callSignature(const char* prettyFunction) {
    std::string s = shortStringNames(shortIntegerNames(prettyFunction ? prettyFunction : ""));
    std::string out;
    out.reserve(s.size());
    // clang writes "T *f(U &)", gcc "T* f(U&)": the marks go to the type,
    // and the space moves behind them when a name follows.
    for (size_t i = 0; i < s.size(); ++i) {
        // In "T *f(U &)" the first space is dropped, the star copied and a space added before f;
        // the second gets none because ')' follows. The result is "T* f(U&)", and text already in
        // that form passes through unchanged.
        if (s[i] == ' ' && i + 1 < s.size() && (s[i + 1] == '&' || s[i + 1] == '*')) {
            size_t end = i + 1;
            while (end < s.size() && (s[end] == '&' || s[end] == '*')) ++end;
            out.append(s, i + 1, end - i - 1);
            if (end < s.size() && s[end] != ')' && s[end] != ',' && s[end] != ' ') out += ' ';
            // Steps back one because the loop's own increment then lands on the first character
            // after the marks.
            i = end - 1;
            continue;
        }
        out += s[i];
    }
    return out;
}

void logCall(const char* prettyFunction, const char* format, ...) {
    if (!traceHeard()) return;
    va_list args;
    va_start(args, format);
    const std::string rest = formatted(format, args);
    va_end(args);
    log("%s%s", callSignature(prettyFunction).c_str(), rest.c_str());
}

}  // namespace engine
