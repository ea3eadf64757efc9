// The play scene while tiles slide and merge, drawn with the static layer
// under the moving tiles and drawn in full every frame: the same pictures.
#include <cstdlib>
#include <vector>

#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/files/Settings.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

namespace {

class StaticLayer : public testsupport::GameFixture {
protected:
    // Every frame of one swipe and the spawn after it, from the same board.
    std::vector<engine::Image> playMove(bool layered) {
        // A fresh game each time, so the score panels read the same.
        engine::Settings::getInstance()->resetForTests();
        launch();
        auto* backend = testsupport::headless::backend();
        backend->setStaticLayer(layered);
        const int start[4][4] = {{2, 2, 4, 0}, {0, 4, 0, 8}, {2, 0, 2, 0}, {0, 16, 0, 4}};
        srand(11);
        setBoard(start);
        step(0.5);
        swipe("left");
        std::vector<engine::Image> frames;
        auto* director = engine::Director::getInstance();
        for (int i = 0; i < 24; ++i) {
            frame();
            if (!director->drewLastFrame()) director->drawScene();
            frames.emplace_back();
            backend->readPixels(frames.back());
        }
        return frames;
    }
};

TEST_F(StaticLayer, FramesOfAMoveMatchFullDrawsOfThem) {
    // Twice first, so pictures a sprite has had rebuilt larger, and the
    // prepared variants of the sizes a move comes back to, are in place for both.
    playMove(false);
    playMove(false);
    const std::vector<engine::Image> full = playMove(false);
    const std::vector<engine::Image> layered = playMove(true);
    ASSERT_EQ(full.size(), layered.size());

    EXPECT_TRUE(testsupport::headless::backend()->hasStaticLayer());
    for (size_t f = 0; f < full.size(); ++f) {
        ASSERT_EQ(full[f].rgba.size(), layered[f].rgba.size());
        // Played twice first, both sides draw from the same prepared variants;
        // a few levels are left for any that still comes a frame apart.
        int worst = 0;
        long off = 0;
        for (size_t i = 0; i < full[f].rgba.size(); ++i) {
            const int d = std::abs(full[f].rgba[i] - layered[f].rgba[i]);
            worst = std::max(worst, d);
            off += d > 2;
        }
        EXPECT_LE(worst, 8) << "frame " << f;
        EXPECT_LT(off, static_cast<long>(full[f].rgba.size() / 200)) << "frame " << f;
    }
}

}  // namespace
