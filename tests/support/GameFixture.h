// Shared test set-up: a headless director on the software target with the
// game's resources, a fresh writable directory per test, a recording host,
// and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/RecordingHostBridge.h"
#include "support/HeadlessStage.h"

class GameApplication;
class MainPlayScene;

namespace testsupport {

// Engine only: director, view and software target, resources and search
// paths, writable directory; no game launched.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Resizes the screen target and the view (no orientation logic).
    void setFrame(int width, int height);
    // Advances the manual clock in 1/60 s frames (the last one shorter), exactly `seconds`.
    void step(double seconds);
    void frame(float dt = 1.f / 60.f);

    TempDir dir_;
    platform::RecordingHostBridge host_;
    int width_ = 432;
    int height_ = 768;
};

// The game launched as the desktop does it (play scene after one frame).
class GameFixture : public EngineFixture {
protected:
    void SetUp() override;
    void TearDown() override;
    void launch();
    MainPlayScene* play() const;
    // Sets every cell and re-creates the tiles to match.
    void setBoard(const int (&cells)[4][4]);
    void swipe(const char* direction);

    GameApplication* app_ = nullptr;
};

}  // namespace testsupport
