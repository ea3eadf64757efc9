// The leaderboard service on the phone: both halves (the plugin with its
// listener, the services kit with the requests) on static methods of one
// Java plugin class that wraps the store's SDK, found at every call. Its
// native callbacks, bound by init(), reach the listener and the scripting
// hook on the main thread. A missing or throwing plugin is silent: never
// signed in, a sign-in reported failed, scores and screens dropped.
#pragma once

#include <jni.h>

#include <string>

#include "platform/GameServices.h"
#include "platform/jni/JniClassFinder.h"

namespace platform {

class JniGameServices : public GameServicesPlugin, public ServicesKit {
public:
    static constexpr const char* kPluginClass = "com/kavrel/game2048/plugins/GameServicesPlugin";

    // Main thread. The newest one made is the one Java's callbacks reach.
    JniGameServices(JavaVM* vm, jobject classLoader, std::string pluginClass = kPluginClass);
    ~JniGameServices() override;

    void init(GameServicesListener* listener) override;
    void setScriptingNotification(ScriptingNotification hook) override { hook_ = std::move(hook); }

    bool isSignedIn() override;
    void beginUserInitiatedSignIn() override;
    void submitScore(const std::string& leaderboardId, long score) override;
    void showLeaderboard(const std::string& leaderboardId) override;

    bool callbacksBound() const { return callbacksBound_; }

private:
    struct Callbacks;

    JniClassFinder finder_;
    std::string pluginClass_;
    GameServicesListener* listener_ = nullptr;
    ScriptingNotification hook_;
    bool callbacksBound_ = false;
    unsigned generation_ = 0;
};

}  // namespace platform
