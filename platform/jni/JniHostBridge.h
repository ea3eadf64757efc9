// HostBridge for the phone: static methods of the host application's
// activity, utility and network classes, looked up by class, name and
// signature at every call. A class or method that cannot be found, or one
// that throws, is silent: the event is dropped, a text answers
// "Not Available!", the network query answers false.
#pragma once

#include <jni.h>

#include <string>

#include "platform/HostBridge.h"
#include "platform/jni/JniClassFinder.h"

namespace platform {

struct HostClassNames {
    std::string activity = "com/kavrel/game2048/AppActivity";  // LogEvent(String)
    std::string utility = "com/kavrel/game2048/HostUtils";     // device texts
    std::string network = "com/kavrel/game2048/HostNetwork";   // isNetworkAvailableJNI()
};

class JniHostBridge : public HostBridge {
public:
    // `classLoader` (may be null for FindClass) loads the host classes; see
    // JniClassFinder. The application version comes from the game itself,
    // not from the host.
    JniHostBridge(JavaVM* vm, jobject classLoader, HostClassNames names = {},
                  std::string appVersion = buildVersion());

    void logEvent(const std::string& name) override;
    std::string deviceModel() override;
    std::string systemVersion() override;
    bool isNetworkAvailable() override;
    std::string appVersion() override { return appVersion_; }

private:
    std::string hostText(const std::string& className, const char* method);

    JniClassFinder finder_;
    HostClassNames names_;
    std::string appVersion_;
};

}  // namespace platform
