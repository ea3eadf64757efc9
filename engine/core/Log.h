// Debug log: one line per call, to stderr and to any sinks the host adds.
#pragma once

#include <functional>
#include <string>

namespace engine {

void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Receives every finished log line (without the trailing newline).
using LogSink = std::function<void(const std::string&)>;
int addLogSink(LogSink sink);
void removeLogSink(int id);
// Quiet mode keeps lines away from stderr (sinks still get them); tests use it.
void setLogToStderr(bool enabled);

}  // namespace engine
