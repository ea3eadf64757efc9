#include "Bridge.h"

#include "engine/files/Settings.h"
#include "platform/HostBridge.h"

namespace {
const char* const kNotAvailable = "Not Available!";

std::string orNotAvailable(std::string text) { return text.empty() ? kNotAvailable : text; }
}  // namespace

std::string Bridge::getCurrentDevice() {
    platform::HostBridge* host = platform::HostBridge::current();
    return host ? orNotAvailable(host->deviceModel()) : kNotAvailable;
}

std::string Bridge::getCurrentDeviceVersion() {
    platform::HostBridge* host = platform::HostBridge::current();
    return host ? orNotAvailable(host->systemVersion()) : kNotAvailable;
}

std::string Bridge::appVersion() {
    platform::HostBridge* host = platform::HostBridge::current();
    std::string version = host ? host->appVersion() : std::string();
    // The build's own version is used when the host is absent or reports an empty one.
    return version.empty() ? platform::buildVersion() : version;
}

std::string Bridge::getCountry() {
    return engine::Settings::getInstance()->getStringForKey("KEY_MY_COUNTRY", "");
}
