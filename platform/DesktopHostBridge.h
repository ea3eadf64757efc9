// HostBridge for desktop builds: analytics go to "analytics.log" (one JSON
// object per line) in the writable directory; device texts come from Linux.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/HostBridge.h"

namespace platform {

class DesktopHostBridge : public HostBridge {
public:
    // An empty directory keeps events in memory only.
    explicit DesktopHostBridge(std::string writableDir, std::string appVersion = buildVersion());

    void logEvent(const std::string& name) override;
    std::string deviceModel() override;
    std::string systemVersion() override;
    bool isNetworkAvailable() override;
    std::string appVersion() override { return appVersion_; }
    // The game's server runs on this machine: what the game shares and
    // posts reaches it without any network (a machine with only loopback).
    void setServerOnThisMachine(bool local) { serverOnThisMachine_ = local; }
    // True for an http(s) address whose host is 127.0.0.1, ::1 or localhost.
    static bool isLoopbackAddress(const std::string& url);

    // Every event name logged through this bridge, oldest first. Read it from
    // the thread that logs (the headless driver's state report does).
    const std::vector<std::string>& events() const { return events_; }
    std::string logPath() const { return logPath_; }

    // PRETTY_NAME out of an os-release file's text ("" when absent); quoting
    // and backslash escapes are undone. Public so the parsing can be tested.
    static std::string prettyNameFromOsRelease(const std::string& contents);

private:
    std::string logPath_;
    std::string appVersion_;
    std::vector<std::string> events_;
    bool serverOnThisMachine_ = false;
    std::mutex mutex_;
};

}  // namespace platform
