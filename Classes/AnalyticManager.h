// The game's analytics entry point: forwards named events to the host. With
// no host installed the event is dropped silently.
#pragma once

#include <string>

class AnalyticManager {
public:
    static void LogEvent(const std::string& name);
};
