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
LogLevel stderrLevel();

// Receives every finished log line (without the trailing newline).
using LogSink = std::function<void(const std::string&)>;
int addLogSink(LogSink sink);
void removeLogSink(int id);
// Quiet mode keeps lines away from stderr (sinks still get them); tests use it.
void setLogToStderr(bool enabled);

}  // namespace engine
