// SocialNetwork on the phone: static methods of a Java plugin class that
// wraps the network's SDK, found at every call, and that class's native
// callbacks, bound with RegisterNatives by init() and delivered to the
// listener on the main thread. A plugin class or method that is missing or
// throws is silent, and a request that then can never be answered is
// answered at once (on the main thread, in the next frame) as failed.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

#include "platform/SocialNetwork.h"
#include "platform/jni/JniClassFinder.h"

namespace platform {

class JniSocialNetwork : public SocialNetwork {
public:
    static constexpr const char* kPluginClass = "com/kavrel/game2048/plugins/SocialPlugin";
    // What nativeOnShared's first argument means.
    static constexpr int kShareSucceeded = 0;
    static constexpr int kShareFailed = 1;
    static constexpr int kShareCancelled = 2;

    // Main thread. The newest plugin made is the one Java's callbacks reach.
    JniSocialNetwork(JavaVM* vm, jobject classLoader, std::string pluginClass = kPluginClass);
    ~JniSocialNetwork() override;

    void init() override;
    void setListener(SocialNetworkListener* listener) override { listener_ = listener; }
    void login() override;
    void login(const std::vector<std::string>& permissions) override;
    bool isLoggedIn() override;
    std::string getUserID() override;
    void logout() override;
    void api(const std::string& path, GraphMethod method, const GraphParams& params,
             const std::string& tag) override;
    void requestPublishPermissions(const std::vector<std::string>& permissions) override;
    void dialog(const ShareInfo& info) override;
    void cancelLogin() override;

    // Whether init() bound the callbacks (false: the plugin class is missing
    // or does not declare them).
    bool callbacksBound() const { return callbacksBound_; }

private:
    struct Callbacks;
    template <typename Deliver>
    static void deliver(Deliver deliver);
    void failLater(const std::string& what, void (*fail)(SocialNetworkListener&, const std::string&));

    JniClassFinder finder_;
    std::string pluginClass_;
    SocialNetworkListener* listener_ = nullptr;
    bool callbacksBound_ = false;
    unsigned generation_ = 0;
};

}  // namespace platform
