// The board model's move cycle and the play scene's frames while tiles slide.
#include <benchmark/benchmark.h>

#include "BenchStage.h"
#include "KeyboardControl.h"
#include "MainPlayScene.h"
#include "engine/actions/ActionManager.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Ref.h"
#include "engine/events/InputEvent.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"

namespace {

// A start with room to move and pairs to merge; the benchmarks come back to
// it before the board fills, so no game ends inside a measurement.
constexpr int kStart[4][4] = {
    {2, 2, 4, 0},
    {0, 4, 0, 8},
    {2, 0, 2, 0},
    {0, 16, 0, 4},
};
constexpr int kRefillAt = 12;

int tiles(const MainPlayScene* play) {
    int n = 0;
    for (const auto& row : play->session.board.cells)
        for (int v : row) n += v != 0;
    return n;
}

// The move keys, in the order the benchmarks turn through them.
const char* const kKeys[4] = {"left", "up", "right", "down"};
constexpr kavrel2048::Direction kDirections[4] = {kavrel2048::Direction::Left, kavrel2048::Direction::Up,
                                                  kavrel2048::Direction::Right, kavrel2048::Direction::Down};

// Presses the move key for direction d % 4, as a player does, when that
// direction moves something; true when the move started.
bool move(MainPlayScene* play, int d) {
    if (!play->session.board.canSlide(kDirections[d % 4])) return false;
    kavrel2048::KeyboardControl::getInstance()->handle(engine::KeyPress(kKeys[d % 4]));
    return play->isRunning;
}

// Starts the next move that is possible, refilling the board first when it is crowded.
void startMove(bench::Stage& stage, MainPlayScene* play, int& direction, int64_t& refills) {
    if (tiles(play) >= kRefillAt) {
        stage.setBoard(play, kStart);
        ++refills;
    }
    for (int tries = 0; tries < 4; ++tries)
        if (move(play, direction++)) return;
    stage.setBoard(play, kStart);
    ++refills;
    move(play, direction++);
}

// One full move as a player's key runs it: the key into the scene's move
// path (slide, merge, tile actions), then the actions run to the end, so the
// post-move step has spawned the new tile, shown the score and kept a new
// best, and the absorbed tiles are gone. No drawing.
void BM_MoveCycle(benchmark::State& state) {
    bench::Stage stage(432, 768);
    MainPlayScene* play = stage.launch();
    if (!play) {
        state.SkipWithError("the play scene did not start");
        return;
    }
    auto* actions = engine::Director::getInstance()->getActionManager();
    stage.setBoard(play, kStart);
    int direction = 0;
    int64_t refills = 0, moves = 0;
    for (auto _ : state) {
        if (tiles(play) >= kRefillAt) {
            state.PauseTiming();
            stage.setBoard(play, kStart);
            ++refills;
            state.ResumeTiming();
        }
        bool moved = false;
        for (int tries = 0; tries < 4 && !moved; ++tries) moved = move(play, direction++);
        if (moved) ++moves;
        actions->update(0.3f);
        engine::ReleasePool::instance().drain();
        benchmark::DoNotOptimize(play->session.board.cells);
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["refills"] = static_cast<double>(refills);
}
BENCHMARK(BM_MoveCycle);

// One frame of the running game while tiles slide: timers, actions and a
// full draw into the software target, at a phone's portrait sizes.
void BM_PlaySceneFrameDuringMove(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    bench::Stage stage(width, height);
    MainPlayScene* play = stage.launch();
    if (!play) {
        state.SkipWithError("the play scene did not start");
        return;
    }
    auto* director = engine::Director::getInstance();
    stage.setBoard(play, kStart);
    for (int i = 0; i < 120; ++i) director->mainLoop(1.f / 60.f);
    state.counters["restPicturesMB"] =
        static_cast<double>(engine::TextureCache::getInstance()->keptBytes()) / (1 << 20);
    state.counters["restVariantMB"] =
        static_cast<double>(testsupport::headless::backend()->variantBytes()) / (1 << 20);
    int direction = 0;
    int64_t refills = 0, moves = 0;
    for (auto _ : state) {
        if (!play->isRunning) {
            state.PauseTiming();
            startMove(stage, play, direction, refills);
            ++moves;
            state.ResumeTiming();
        }
        director->mainLoop(1.f / 60.f);
        // Draw even when the director thinks nothing changed, so every frame costs a full draw.
        if (!director->drewLastFrame()) director->drawScene(true);
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // What the prepared variants (the pop sizes among them) hold at the end.
    state.counters["picturesMB"] =
        static_cast<double>(engine::TextureCache::getInstance()->keptBytes()) / (1 << 20);
    state.counters["variantMB"] =
        static_cast<double>(testsupport::headless::backend()->variantBytes()) / (1 << 20);
}
BENCHMARK(BM_PlaySceneFrameDuringMove)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Args({2160, 3840})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
