#include "PhoneApp.h"

#include <cstdlib>
#include <ctime>

#include "GameApplication.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/backend/sdl/SdlHost.h"
#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/View.h"
#include "platform/AppConfig.h"
#include "platform/GameServices.h"
#include "platform/SocialNetwork.h"
#include "platform/jni/JniGameServices.h"
#include "platform/jni/JniHostBridge.h"
#include "platform/jni/JniSocialNetwork.h"

namespace phone {
PhoneApp::PhoneApp(JavaVM* vm, jobject classLoader, PhonePaths paths)
    : vm_(vm), classLoader_(classLoader), paths_(std::move(paths)) {}

PhoneApp::~PhoneApp() {
    engine::HttpClient::getInstance()->shutdown();
    // The loop goes before the game it was built on.
    loop_.reset();
    game_.reset();
    engine::Director::getInstance()->reset();
    engine::AudioEngine::setBackend(nullptr);
    // The bridge members are destroyed only after this body ends, so the current pointers are
    // cleared while their objects still exist.
    platform::HostBridge::setCurrent(nullptr);
    platform::GameServicesPlugin::setCurrent(nullptr);
    platform::ServicesKit::setCurrent(nullptr);
    platform::SocialNetwork::setCurrent(nullptr);
}

bool PhoneApp::prepare(std::string& error) {
    auto* files = engine::FileUtils::getInstance();
    files->setResourceRoot(paths_.resources);
    // Without a writable directory nothing later could load or store, so this fails before a
    // window is opened.
    if (!files->createDirectory(paths_.writable)) {
        error = "cannot create " + paths_.writable;
        return false;
    }
    // One copy of the game runs per app process; what a killed one left half-written goes.
    engine::removeStaleTemporaries(paths_.writable);
    files->setWritablePath(paths_.writable);
    engine::Settings::getInstance()->load();
    // Mixing the tick counter with the clock gives different seeds even to two starts within the
    // same second.
    srand(static_cast<unsigned>(engine::SdlHost::ticksNs() ^ static_cast<uint64_t>(time(nullptr))));

    host_ = std::make_unique<engine::SdlHost>();
    engine::HostOptions options;
    options.title = "Kavrel 2048";
    // SDL fills the screen on a phone whatever the size asked for.
    options.width = 0;
    options.height = 0;
    if (!host_->open(options, &error)) return false;

    view_ = host_->attachEngine("Kavrel 2048");
    engine::HttpClient::getInstance()->setTransport(std::make_shared<engine::CurlHttpTransport>());
    engine::SdlHost* host = host_.get();
    // The handler holds a plain pointer, so it may be called only while host_ owns the host.
    engine::Device::setUrlHandler([host](const std::string& url) { return host->openUrl(url); });

    bridge_ = std::make_unique<platform::JniHostBridge>(vm_, classLoader_);
    platform::HostBridge::setCurrent(bridge_.get());
    // The plugins' Java classes wrap the stores' SDKs; the game sets them up
    // (init) when it first needs them.
    if (!platform::AppConfig::get().offline) {
        // When offline, none of these objects is made and their current pointers are not set here.
        social_ = std::make_unique<platform::JniSocialNetwork>(vm_, classLoader_);
        platform::SocialNetwork::setCurrent(social_.get());
        games_ = std::make_unique<platform::JniGameServices>(vm_, classLoader_);
        platform::GameServicesPlugin::setCurrent(games_.get());
        // One object serves both interfaces, so games_ must outlive both pointers.
        platform::ServicesKit::setCurrent(games_.get());
    }

    game_ = std::make_unique<GameApplication>();
    // The loop takes the host and the game by reference, so both must exist by now.
    loop_ = std::make_unique<engine::FrameLoop>(*host_, *game_);
    game_->initGLContextAttrs();
    if (!game_->applicationDidFinishLaunching()) {
        error = "the game could not start";
        return false;
    }
    return true;
}

int PhoneApp::run() {
    std::string error;
    // On failure the loop may not exist, so run() returns before touching it; whatever was already
    // made is left to the destructor.
    if (!prepare(error)) {
        engine::log("kavrel2048: %s", error.c_str());
        return 1;
    }
    // One frame with the fixed step is run before the loop takes over.
    loop_->frame(static_cast<float>(engine::FrameLoop::kFrameSeconds));
    loop_->run();
    // Quitting stores the game as leaving the screen does.
    loop_->enterBackground();
    return 0;
}

}  // namespace phone
