// What the game may ask of the device it runs on (analytics, device and OS
// texts, connectivity, version). A phone build plugs in its native bridge; the
// desktop build uses DesktopHostBridge.
#pragma once

#include <string>

namespace platform {

class HostBridge {
public:
    virtual ~HostBridge() = default;

    virtual void logEvent(const std::string& name) = 0;
    virtual std::string deviceModel() = 0;
    virtual std::string systemVersion() = 0;
    virtual bool isNetworkAvailable() = 0;
    virtual std::string appVersion() = 0;

    // The bridge in use, or null when none is installed (callers fall back to
    // their own defaults). Not owned: whoever installs it keeps it alive.
    static HostBridge* current();
    static void setCurrent(HostBridge* bridge);
};

// Version string this build was made with.
std::string buildVersion();

}  // namespace platform
