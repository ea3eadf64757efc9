// The result store with a hundred years of days in it: loading the file and
// recording a finished game (which rewrites the file).
#include <benchmark/benchmark.h>

#include "BenchStage.h"
#include "ResultInfo.h"
#include "ResultManager.h"
#include "TimeUtils.h"
#include "engine/core/Value.h"
#include "engine/files/FileUtils.h"

namespace {

constexpr int kDays = 36500;

// One entry a day back from today, as a player of ten years leaves it.
void writeTenYears() {
    engine::ValueMap days;
    int64_t today = kavrel2048::TimeUtils::getDaysFromBegining();
    for (int d = 0; d < kDays; ++d) {
        engine::ValueMap entry;
        entry["score"] = 1000 + (d * 7919) % 50000;
        entry["time"] = d % 90;
        entry["winCount"] = d % 3;
        days[std::to_string(today - d)] = entry;
    }
    engine::FileUtils::getInstance()->writeValueMapToFile(days, kavrel2048::ResultManager::filePath());
}

void BM_ResultStoreLoad(benchmark::State& state) {
    bench::Stage stage(432, 768);
    writeTenYears();
    auto* store = kavrel2048::ResultManager::getInstance();
    for (auto _ : state) {
        store->initialize();
        benchmark::DoNotOptimize(store->getBestAllTime().getScore());
    }
    state.counters["days"] = kDays;
    state.counters["bytes"] = static_cast<double>(
        engine::FileUtils::getInstance()->getStringFromFile(kavrel2048::ResultManager::filePath()).size());
}
BENCHMARK(BM_ResultStoreLoad)->Unit(benchmark::kMillisecond);

void BM_SaveAndUpdate(benchmark::State& state) {
    bench::Stage stage(432, 768);
    writeTenYears();
    auto* store = kavrel2048::ResultManager::getInstance();
    store->initialize();
    int score = 0;
    for (auto _ : state) store->saveAndUpdate(kavrel2048::ResultInfo(60000 + ++score, 12, 1));
    state.counters["days"] = kDays;
}
BENCHMARK(BM_SaveAndUpdate)->Unit(benchmark::kMillisecond);

}  // namespace
