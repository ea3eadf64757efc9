// The board model's move cycle and the play scene's frames while tiles slide.
#include <benchmark/benchmark.h>

#include "BenchStage.h"
#include "MainPlayScene.h"
#include "engine/actions/ActionManager.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Ref.h"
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
    for (const auto& row : play->board)
        for (int v : row) n += v != 0;
    return n;
}

// Checks and makes the move in direction d % 4, as a swipe does.
bool move(MainPlayScene* play, int d) {
    play->SetMergedArrayDefault();
    switch (d % 4) {
        case 0:
            if (!play->CheckHorizontalAvailableLeft()) return false;
            play->TurnLeft();
            return true;
        case 1:
            if (!play->CheckVerticalAvailableUp()) return false;
            play->TurnUp();
            return true;
        case 2:
            if (!play->CheckHorizontalAvailableRight()) return false;
            play->TurnRight();
            return true;
        default:
            if (!play->CheckVerticalAvailableDown()) return false;
            play->TurnDown();
            return true;
    }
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

// One move on the model with its tiles: the availability check, the turn
// (slide, merge, tile actions), then the actions run to the end, so the
// new tile is spawned and the absorbed ones are gone. No drawing.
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
        benchmark::DoNotOptimize(play->board);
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
