#include "PhoneApp.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "GameApplication.h"
#include "engine/actions/ActionManager.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/backend/sdl/SdlHost.h"
#include "engine/core/Device.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/View.h"
#include "engine/events/InputRouter.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/ui/EditBox.h"
#include "platform/AppConfig.h"
#include "platform/GameServices.h"
#include "platform/SocialNetwork.h"
#include "platform/jni/JniGameServices.h"
#include "platform/jni/JniHostBridge.h"
#include "platform/jni/JniSocialNetwork.h"

namespace phone {
namespace {
constexpr double kFrame = 1.0 / 60.0;
constexpr double kFlushInterval = 1.0;
}  // namespace

PhoneApp::PhoneApp(JavaVM* vm, jobject classLoader, PhonePaths paths)
    : vm_(vm), classLoader_(classLoader), paths_(std::move(paths)) {}

PhoneApp::~PhoneApp() {
    engine::HttpClient::getInstance()->shutdown();
    game_.reset();
    engine::Director::getInstance()->reset();
    engine::AudioEngine::setBackend(nullptr);
    platform::HostBridge::setCurrent(nullptr);
    platform::GameServicesPlugin::setCurrent(nullptr);
    platform::ServicesKit::setCurrent(nullptr);
    platform::SocialNetwork::setCurrent(nullptr);
}

bool PhoneApp::prepare(std::string& error) {
    auto* files = engine::FileUtils::getInstance();
    files->setResourceRoot(paths_.resources);
    if (!files->createDirectory(paths_.writable)) {
        error = "cannot create " + paths_.writable;
        return false;
    }
    // One copy of the game runs per app process; what a killed one left half-written goes.
    engine::removeStaleTemporaries(paths_.writable);
    files->setWritablePath(paths_.writable);
    engine::Settings::getInstance()->load();
    srand(static_cast<unsigned>(engine::SdlHost::ticksNs() ^ static_cast<uint64_t>(time(nullptr))));

    host_ = std::make_unique<engine::SdlHost>();
    engine::HostOptions options;
    options.title = "Kavrel 2048";
    // SDL fills the screen on a phone whatever the size asked for.
    options.width = 0;
    options.height = 0;
    if (!host_->open(options, &error)) return false;

    engine::Size output = host_->renderer()->getOutputSize();
    view_ = std::make_unique<engine::View>("Kavrel 2048");
    view_->setFrameSize(output.width, output.height);
    auto* director = engine::Director::getInstance();
    director->setView(view_.get());
    director->setRenderBackend(host_->renderer());
    engine::AudioEngine::setBackend(host_->audio());
    engine::HttpClient::getInstance()->setTransport(std::make_shared<engine::CurlHttpTransport>());
    engine::SdlHost* host = host_.get();
    engine::ui::EditBox::textInputSwitch = [host](bool on) {
        if (on) {
            host->startTextInput();
        } else {
            host->stopTextInput();
        }
    };
    engine::Device::setUrlHandler([host](const std::string& url) { return host->openUrl(url); });

    bridge_ = std::make_unique<platform::JniHostBridge>(vm_, classLoader_);
    platform::HostBridge::setCurrent(bridge_.get());
    // The plugins' Java classes wrap the stores' SDKs; the game sets them up
    // (init) when it first needs them.
    if (!platform::AppConfig::get().offline) {
        social_ = std::make_unique<platform::JniSocialNetwork>(vm_, classLoader_);
        platform::SocialNetwork::setCurrent(social_.get());
        games_ = std::make_unique<platform::JniGameServices>(vm_, classLoader_);
        platform::GameServicesPlugin::setCurrent(games_.get());
        platform::ServicesKit::setCurrent(games_.get());
    }

    game_ = std::make_unique<GameApplication>();
    game_->initGLContextAttrs();
    if (!game_->applicationDidFinishLaunching()) {
        error = "the game could not start";
        return false;
    }
    return true;
}

int PhoneApp::run() {
    std::string error;
    if (!prepare(error)) {
        engine::log("kavrel2048: %s", error.c_str());
        return 1;
    }
    auto* director = engine::Director::getInstance();
    uint64_t last = engine::SdlHost::ticksNs();
    std::vector<engine::InputEvent> events;
    frame(static_cast<float>(kFrame));
    while (true) {
        bool busy = director->isAnimating() && director->getActionManager()->getNumberOfRunningActions() > 0;
        uint64_t now = engine::SdlHost::ticksNs();
        double sinceLast = (now - last) / 1e9;
        // Idle, the phone sleeps until a touch or the next 0.1 s tick.
        int timeout = busy ? std::max(0, static_cast<int>((kFrame - sinceLast) * 1000.0)) : 100;
        events.clear();
        host_->pollEvents(events, timeout);
        for (const engine::InputEvent& e : events) {
            switch (e.type) {
                case engine::InputEvent::Type::Quit:
                    enterBackground();
                    return 0;
                // The system may end a backgrounded app without another word:
                // the game is stored the moment it leaves the screen.
                case engine::InputEvent::Type::Background:
                    enterBackground();
                    break;
                case engine::InputEvent::Type::Foreground:
                    game_->applicationWillEnterForeground();
                    break;
                case engine::InputEvent::Type::Resize:
                    game_->applicationScreenSizeChanged(e.width, e.height);
                    break;
                default:
                    director->getInputRouter()->handle(e);
                    break;
            }
        }
        now = engine::SdlHost::ticksNs();
        double dt = std::min(0.25, (now - last) / 1e9);
        if (busy && dt < kFrame * 0.95 && events.empty()) continue;
        last = now;
        frame(static_cast<float>(dt));
    }
}

void PhoneApp::frame(float dt) {
    engine::Director::getInstance()->mainLoop(dt);
    sinceFlush_ += dt;
    auto* settings = engine::Settings::getInstance();
    if (settings->isDirty() && sinceFlush_ >= kFlushInterval) {
        settings->flush();
        sinceFlush_ = 0;
    }
}

void PhoneApp::enterBackground() {
    game_->applicationDidEnterBackground();
    engine::Settings::getInstance()->flush();
}

}  // namespace phone
