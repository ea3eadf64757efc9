// HostBridge test double: remembers the events it was sent and answers with
// whatever texts and network state the test gave it.
#pragma once

#include <string>
#include <vector>

#include "platform/HostBridge.h"

namespace platform {

class RecordingHostBridge : public HostBridge {
public:
    void logEvent(const std::string& name) override { events_.push_back(name); }
    std::string deviceModel() override { return deviceModel_; }
    std::string systemVersion() override { return systemVersion_; }
    bool isNetworkAvailable() override { return networkAvailable_; }
    std::string appVersion() override { return appVersion_; }

    const std::vector<std::string>& events() const { return events_; }
    void setDeviceModel(std::string text) { deviceModel_ = std::move(text); }
    void setSystemVersion(std::string text) { systemVersion_ = std::move(text); }
    void setNetworkAvailable(bool available) { networkAvailable_ = available; }
    void setAppVersion(std::string text) { appVersion_ = std::move(text); }

private:
    std::vector<std::string> events_;
    std::string deviceModel_;
    std::string systemVersion_;
    std::string appVersion_;
    bool networkAvailable_ = false;
};

}  // namespace platform
