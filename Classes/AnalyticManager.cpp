/*
 * Looks up the current host on every call and keeps no pointer.
 */
#include "AnalyticManager.h"

#include "platform/HostBridge.h"

void AnalyticManager::LogEvent(const std::string& name) {
    if (platform::HostBridge* host = platform::HostBridge::current()) host->logEvent(name);
}
