#include "support/GameFixture.h"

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
#include "engine/events/InputRouter.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"

namespace testsupport {
namespace {

// One software target for the whole test process: textures and sprite
// frames loaded by one test stay valid for the next.
engine::SdlRenderBackend* backend() {
    static std::unique_ptr<engine::SdlRenderBackend> instance = [] {
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        std::string error;
        auto b = engine::SdlRenderBackend::createHeadless(432, 768, &error);
        if (!b) ADD_FAILURE() << "headless backend: " << error;
        return b;
    }();
    return instance.get();
}

engine::View& view() {
    static engine::View v("test");
    return v;
}

}  // namespace

TempDir::TempDir() {
    char pattern[] = "/tmp/kavrel-test-XXXXXX";
    char* made = mkdtemp(pattern);
    path_ = std::string(made ? made : "/tmp") + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void EngineFixture::SetUp() {
    engine::setLogToStderr(false);
    auto* director = engine::Director::getInstance();
    director->reset();
    auto* files = engine::FileUtils::getInstance();
    files->reset();
    files->setResourceRoot(std::string(KAVREL_SOURCE_DIR) + "/Resources/");
    files->setWritablePath(dir_.path());
    files->addSearchPath("resources-ipadhd");
    files->addSearchPath("ipadhd");
    kavrel2048::Context::getInstance();
    kavrel2048::Context::getInstance()->initSearchPath();
    kavrel2048::Context::getInstance()->initPlist();
    engine::Settings::getInstance()->resetForTests();
    engine::Settings::getInstance()->load();
    engine::AudioEngine::setBackend(nullptr);
    engine::AudioEngine::clearPlayedEffects();
    platform::HostBridge::setCurrent(&host_);
    kavrel2048::OrientationManager::getInstance()->initialize();

    director->setRenderBackend(backend());
    director->setView(&view());
    director->setContentScaleFactor(4.f);
    setFrame(width_, height_);
    view().setDesignResolutionSize(384, 512, engine::ResolutionPolicy::FixedWidth);
}

void EngineFixture::TearDown() {
    engine::Director::getInstance()->reset();
    platform::HostBridge::setCurrent(nullptr);
}

void EngineFixture::setFrame(int width, int height) {
    width_ = width;
    height_ = height;
    backend()->resize(width, height);
    view().setFrameSize(static_cast<float>(width), static_cast<float>(height));
}

void EngineFixture::frame(float dt) { engine::Director::getInstance()->mainLoop(dt); }

void EngineFixture::step(double seconds) {
    const double frameTime = 1.0 / 60.0;
    double left = seconds;
    while (left > frameTime + 1e-9) {
        frame(static_cast<float>(frameTime));
        left -= frameTime;
    }
    if (left > 1e-9) frame(static_cast<float>(left));
}

void GameFixture::SetUp() {
    EngineFixture::SetUp();
    kavrel2048::ResultManager::getInstance()->initialize();
    srand(7);
}

void GameFixture::TearDown() {
    EngineFixture::TearDown();
    delete app_;
    app_ = nullptr;
}

void GameFixture::launch() {
    // Launch sets the design resolution itself from the frame.
    delete app_;
    app_ = new GameApplication();
    ASSERT_TRUE(app_->applicationDidFinishLaunching());
    // Straight to the resumed game, as the splash does after its delay for a
    // returning player; the splash and tutorial have tests of their own.
    engine::Director::getInstance()->replaceScene(MainPlayScene::createScene(true));
    frame();
    ASSERT_NE(play(), nullptr);
}

MainPlayScene* GameFixture::play() const {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? dynamic_cast<MainPlayScene*>(scene->getChildByName("MainScene")) : nullptr;
}

void GameFixture::setBoard(const int (&cells)[4][4]) {
    MainPlayScene* p = play();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (p->tiles[r][c]) p->tiles[r][c]->removeFromParent();
            p->tiles[r][c] = nullptr;
            p->board[r][c] = 0;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) p->AddElement(r, c, cells[r][c]);
}

void GameFixture::swipe(const char* direction) { engine::Director::getInstance()->getInputRouter()->swipe(direction); }

}  // namespace testsupport
