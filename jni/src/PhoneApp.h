// The phone process around the game, once SDL's activity has started the
// native side: the SDL window, the engine's services, the JNI host bridge
// and plugins, the game, and the frame loop until the activity finishes.
#pragma once

#include <jni.h>

#include <memory>
#include <string>

namespace engine {
class FrameLoop;
class SdlHost;
class View;
}  // namespace engine
namespace platform {
class JniGameServices;
class JniHostBridge;
class JniSocialNetwork;
}  // namespace platform
class GameApplication;

namespace phone {

struct PhonePaths {
    std::string resources;  // the extracted assets, ending in '/'
    std::string writable;   // the game's own files
};

class PhoneApp {
public:
    // `classLoader` is the application's (it loads the host classes).
    PhoneApp(JavaVM* vm, jobject classLoader, PhonePaths paths);
    ~PhoneApp();
    PhoneApp(const PhoneApp&) = delete;
    PhoneApp& operator=(const PhoneApp&) = delete;

    // 0 after the activity finished, 1 when the game could not start.
    int run();

private:
    bool prepare(std::string& error);

    JavaVM* vm_;
    jobject classLoader_;
    PhonePaths paths_;
    std::unique_ptr<engine::SdlHost> host_;
    std::unique_ptr<engine::View> view_;
    std::unique_ptr<platform::JniHostBridge> bridge_;
    std::unique_ptr<platform::JniSocialNetwork> social_;
    std::unique_ptr<platform::JniGameServices> games_;
    std::unique_ptr<GameApplication> game_;
    std::unique_ptr<engine::FrameLoop> loop_;
};

}  // namespace phone
