#include "support/GameFixture.h"

#include <cstdlib>

#include "GameApplication.h"
#include "MainPlayScene.h"
#include "ResultManager.h"
#include "engine/events/InputRouter.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/View.h"

namespace testsupport {

void EngineFixture::SetUp() {
    headless::setUp(dir_.path(), &host_, width_, height_);
    std::string error;
    if (!headless::backend(&error)) ADD_FAILURE() << "headless backend: " << error;
    headless::view().setDesignResolutionSize(384, 512, engine::ResolutionPolicy::FixedWidth);
}

void EngineFixture::TearDown() { headless::tearDown(); }

void EngineFixture::setFrame(int width, int height) {
    width_ = width;
    height_ = height;
    headless::setFrame(width, height);
}

void EngineFixture::frame(float dt) { engine::Director::getInstance()->mainLoop(dt); }

void EngineFixture::step(double seconds) {
    engine::stepFrames(seconds, [this](float dt) { frame(dt); });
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
    // Launch sets the design resolution itself from the frame. Straight to the
    // resumed game, as the splash does after its delay for a returning player;
    // the splash and tutorial have tests of their own.
    delete app_;
    app_ = new GameApplication();
    ASSERT_TRUE(headless::launchOnPlay(*app_));
    ASSERT_NE(play(), nullptr);
}

MainPlayScene* GameFixture::play() const { return headless::runningPlay(); }

void GameFixture::setBoard(const int (&cells)[4][4]) { headless::setBoard(*play(), cells); }

void GameFixture::swipe(const char* direction) {
    engine::Director::getInstance()->getInputRouter()->swipe(direction);
}

}  // namespace testsupport
