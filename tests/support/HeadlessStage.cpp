#include "support/HeadlessStage.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Context.h"
#include "GameApplication.h"
#include "MainPlayScene.h"
#include "ObjectT.h"
#include "OrientationManager.h"
#include "app/SessionRecorder.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/View.h"
#include "platform/HostBridge.h"

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the generated name over the X's in place, so it needs a buffer of our own
    // that it may change.
    char* made = mkdtemp(pattern.data());
    path_ = std::string(made ? made : "/tmp") + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

namespace headless {

// Creation is tried once. If it fails, the reason is kept in a static, so later callers also get
// null and the same message.
engine::SdlRenderBackend* backend(std::string* error) {
    static std::string failure;
    static std::unique_ptr<engine::SdlRenderBackend> instance = [] {
        setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
        return engine::SdlRenderBackend::createHeadless(432, 768, &failure);
    }();
    if (!instance && error) *error = failure;
    return instance.get();
}

app::SessionRecorder& recorded() {
    // Never destroyed: the HTTP client it listens to goes first at exit.
    static app::SessionRecorder* const recorder = new app::SessionRecorder();
    return *recorder;
}

engine::View& view() {
    static engine::View v("headless");
    return v;
}

void setUp(const std::string& writableDir, platform::HostBridge* host, int width, int height) {
    // Paths must be in place before the settings are loaded, and the backend and view before the
    // frame is sized.
    engine::setLogToStderr(false);
    // Nothing an earlier stage saved may land in this one's files.
    engine::FileWriter::instance().finish();
    auto* director = engine::Director::getInstance();
    director->reset();
    auto* files = engine::FileUtils::getInstance();
    files->reset();
    files->setResourceRoot(std::string(KAVREL_SOURCE_DIR) + "/Resources/");
    files->setWritablePath(writableDir);
    files->addSearchPath("resources-ipadhd");
    files->addSearchPath("ipadhd");
    kavrel2048::Context::getInstance()->initSearchPath();
    kavrel2048::Context::getInstance()->initPlist();
    engine::Settings::getInstance()->resetForTests();
    engine::Settings::getInstance()->load();
    engine::AudioEngine::setBackend(nullptr);
    recorded().install();
    recorded().clearPlayedEffects();
    platform::HostBridge::setCurrent(host);
    kavrel2048::OrientationManager::getInstance()->initialize();

    director->setRenderBackend(backend());
    director->setView(&view());
    director->setContentScaleFactor(4.f);
    setFrame(width, height);
}

void tearDown() {
    engine::Director::getInstance()->reset();
    // Saved files land before their directory goes.
    engine::FileWriter::instance().finish();
    // The host belongs to the caller and may die with the test, so the global pointer must not
    // outlive it.
    platform::HostBridge::setCurrent(nullptr);
}

// Resizes target and view together, since drawing and layout have to agree on the size.
void setFrame(int width, int height) {
    if (engine::SdlRenderBackend* target = backend()) target->resize(width, height);
    view().setFrameSize(static_cast<float>(width), static_cast<float>(height));
}

bool launchOnPlay(GameApplication& app) {
    if (!app.applicationDidFinishLaunching()) return false;
    engine::Director::getInstance()->replaceScene(MainPlayScene::createScene(true));
    // The replaced scene becomes the running one during a frame, so one is run before runningPlay
    // is asked for it.
    engine::Director::getInstance()->mainLoop(1.f / 60.f);
    return true;
}

// Gives null when no scene is running or it has no play scene under that name.
MainPlayScene* runningPlay() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? dynamic_cast<MainPlayScene*>(scene->getChildByName("MainScene")) : nullptr;
}

void setBoard(MainPlayScene& play, const int (&cells)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            if (play.tiles[r][c]) play.tiles[r][c]->removeFromParent();
            play.tiles[r][c] = nullptr;
            play.session.board.cells[r][c] = 0;
        }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) play.AddElement(r, c, cells[r][c]);
}

}  // namespace headless
}  // namespace testsupport
