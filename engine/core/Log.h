// The log: one line per call, to stderr and to any sinks the host adds.
// Sinks hear every line; stderr only those at or above its level, which is
// warnings by default (the trace and debug lines need --verbose).
#pragma once

#include <functional>
#include <string>

namespace engine {

enum class LogLevel { Debug = 0, Warning = 1, Error = 2 };

// Trace and debug lines.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Something went wrong and the game goes on without it.
void logWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setStderrLevel(LogLevel level);
// Whether a trace or debug line would reach stderr or a sink now; callers
// that build costly trace text ask first.
bool traceHeard();
LogLevel stderrLevel();

// Receives every finished log line (without the trailing newline).
using LogSink = std::function<void(const std::string&)>;
int addLogSink(LogSink sink);
void removeLogSink(int id);
// Quiet mode keeps lines away from stderr (sinks still get them); tests use it.
void setLogToStderr(bool enabled);

}  // namespace engine

namespace engine {

// The function's signature as the compiler names it ("static" or "virtual",
// return type, qualified name, parameter types), spelled the same under gcc
// and clang: "T& f(U*)", never "T &f(U *)"; "unsigned long", never
// "long unsigned int".
std::string callSignature(const char* prettyFunction);
// A log line of the signature followed by the formatted rest.
void logCall(const char* prettyFunction, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace engine

// The "<signature>." trace line an operation starts with.
#define KAVREL_LOG_CALL() ::engine::logCall(__PRETTY_FUNCTION__, ".")
// The signature and more: KAVREL_LOG_CALL_F(": active = %d.", active).
#define KAVREL_LOG_CALL_F(...) ::engine::logCall(__PRETTY_FUNCTION__, __VA_ARGS__)
