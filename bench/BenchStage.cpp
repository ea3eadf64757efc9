#include "BenchStage.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Context.h"
#include "GameApplication.h"
#include "MainPlayScene.h"
#include "ObjectT.h"
#include "OrientationManager.h"
#include "ResultManager.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/View.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"
#include "platform/RecordingHostBridge.h"

namespace bench {
namespace {

// One software target and view for the process, so textures stay valid
// from one benchmark to the next.
engine::SdlRenderBackend* backend() {
    static std::unique_ptr<engine::SdlRenderBackend> instance = [] {
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        std::string error;
        auto b = engine::SdlRenderBackend::createHeadless(432, 768, &error);
        if (!b) {
            engine::setLogToStderr(true);
            engine::log("bench: no headless target: %s", error.c_str());
            std::abort();
        }
        return b;
    }();
    return instance.get();
}

engine::View& view() {
    static engine::View v("bench");
    return v;
}

platform::RecordingHostBridge& hostBridge() {
    static platform::RecordingHostBridge bridge;
    return bridge;
}

}  // namespace

Stage::Stage(int width, int height) {
    char pattern[] = "/tmp/kavrel-bench-XXXXXX";
    char* made = mkdtemp(pattern);
    dir_ = std::string(made ? made : "/tmp") + "/";

    engine::setLogToStderr(false);
    auto* director = engine::Director::getInstance();
    director->reset();
    auto* files = engine::FileUtils::getInstance();
    files->reset();
    files->setResourceRoot(std::string(KAVREL_SOURCE_DIR) + "/Resources/");
    files->setWritablePath(dir_);
    files->addSearchPath("resources-ipadhd");
    files->addSearchPath("ipadhd");
    kavrel2048::Context::getInstance()->initSearchPath();
    kavrel2048::Context::getInstance()->initPlist();
    engine::Settings::getInstance()->resetForTests();
    engine::Settings::getInstance()->load();
    engine::AudioEngine::setBackend(nullptr);
    platform::HostBridge::setCurrent(&hostBridge());
    kavrel2048::OrientationManager::getInstance()->initialize();
    kavrel2048::ResultManager::getInstance()->initialize();

    director->setRenderBackend(backend());
    director->setView(&view());
    director->setContentScaleFactor(4.f);
    backend()->resize(width, height);
    view().setFrameSize(static_cast<float>(width), static_cast<float>(height));
    srand(7);
}

Stage::~Stage() {
    engine::Director::getInstance()->reset();
    platform::HostBridge::setCurrent(nullptr);
    delete app_;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

MainPlayScene* Stage::launch() {
    delete app_;
    app_ = new GameApplication();
    if (!app_->applicationDidFinishLaunching()) return nullptr;
    // The play scene in the splash screen's place, as for a returning player.
    engine::Director::getInstance()->replaceScene(MainPlayScene::createScene(true));
    engine::Director::getInstance()->mainLoop(1.f / 60.f);
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? dynamic_cast<MainPlayScene*>(scene->getChildByName("MainScene")) : nullptr;
}

void Stage::setBoard(MainPlayScene* play, const int (&cells)[4][4]) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (play->tiles[r][c]) play->tiles[r][c]->removeFromParent();
            play->tiles[r][c] = nullptr;
            play->board[r][c] = 0;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) play->AddElement(r, c, cells[r][c]);
}

}  // namespace bench
