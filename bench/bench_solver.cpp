// The solver's ground work: moves on the 64-bit board, the evaluation, and
// searches of a fixed depth on boards from the middle and the end of a game
// (nodes a second, the depth a 2 ms budget reaches), with the hand-built
// evaluation and with the shipped network of the standard rules.
#include <benchmark/benchmark.h>

#include "solver/Search.h"

namespace {

// Exponents, row 0 first: a board of the middle of a game and a crowded one.
const int kMiddle[4][4] = {{1, 2, 0, 0}, {3, 1, 0, 2}, {5, 6, 7, 1}, {11, 10, 9, 8}};
const int kCrowded[4][4] = {{1, 2, 1, 3}, {3, 1, 4, 0}, {5, 6, 7, 1}, {13, 12, 10, 9}};

solver::Bits bitsOf(const int (&exponents)[4][4]) {
    solver::Bits b = 0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b = solver::withExponent(b, r, c, exponents[r][c]);
    return b;
}

void BM_SolverMoves(benchmark::State& state) {
    solver::Bits b = bitsOf(kMiddle);
    for (auto _ : state)
        for (solver::Move m : solver::kMoves) benchmark::DoNotOptimize(solver::applyMove(b, m));
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_SolverMoves);

void BM_SolverEvaluation(benchmark::State& state) {
    const solver::Evaluation& e = solver::defaultEvaluation();
    solver::Bits b = bitsOf(kMiddle);
    for (auto _ : state) benchmark::DoNotOptimize(e(b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolverEvaluation);

void BM_SolverSearchDepth(benchmark::State& state) {
    const bool crowded = state.range(1) != 0;
    solver::Bits b = bitsOf(crowded ? kCrowded : kMiddle);
    solver::Searcher searcher(solver::SpawnRules::standard());
    solver::SearchLimits limits;
    limits.thinkMs = 0;
    limits.maxDepth = static_cast<int>(state.range(0));
    std::uint64_t nodes = 0;
    for (auto _ : state) nodes += searcher.bestMove(b, limits).nodes;
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolverSearchDepth)->ArgsProduct({{2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_SolverDepthIn2ms(benchmark::State& state) {
    solver::Bits b = bitsOf(kMiddle);
    solver::Searcher searcher(solver::SpawnRules::standard());
    int depth = 0;
    for (auto _ : state) depth = searcher.bestMove(b).depth;
    state.counters["depth"] = depth;
}
BENCHMARK(BM_SolverDepthIn2ms)->Unit(benchmark::kMillisecond);

// The shipped network; null (and the benchmark skipped) when it does not load.
const solver::NTupleNetwork* shippedNetwork() {
    solver::setNetworkDirectory(KAVREL_SOURCE_DIR "/Resources");
    return solver::sharedNetwork(solver::NetworkRules::Standard).get();
}

void BM_SolverNetworkValue(benchmark::State& state) {
    const solver::NTupleNetwork* n = shippedNetwork();
    if (!n) {
        state.SkipWithError("no network");
        return;
    }
    solver::Bits b = bitsOf(kMiddle);
    for (auto _ : state) benchmark::DoNotOptimize(n->value(b));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SolverNetworkValue);

void BM_SolverNetworkDepthIn2ms(benchmark::State& state) {
    if (!shippedNetwork()) {
        state.SkipWithError("no network");
        return;
    }
    solver::Bits b = bitsOf(state.range(0) ? kCrowded : kMiddle);
    solver::Searcher searcher(solver::SpawnRules::standard(), solver::defaultEvaluation(),
                              &solver::sharedNetwork(solver::NetworkRules::Standard));
    int depth = 0;
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        solver::SearchResult r = searcher.bestMove(b);
        depth = r.depth;
        nodes += r.nodes;
    }
    state.counters["depth"] = depth;
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SolverNetworkDepthIn2ms)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
