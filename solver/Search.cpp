#include "solver/Search.h"

#include <chrono>

namespace solver {

namespace {

constexpr int kTableBits = 18;
constexpr int kClockEvery = 256;

std::size_t slotOf(Bits b) {
    return static_cast<std::size_t>((b * 0x9E3779B97F4A7C15ULL) >> (64 - kTableBits));
}

std::int64_t steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Searcher::Searcher(SpawnRules rules, const Evaluation& evaluation, LazyNetwork* network)
    : rules_(rules),
      evaluation_(evaluation),
      networkSource_(network),
      clock_(steadyNs),
      table_(std::size_t{1} << kTableBits) {}

bool Searcher::outOfTime() {
    if (aborted_) return true;
    if (timed_ && nodes_ % kClockEvery == 0 && clock_() >= deadline_) aborted_ = true;
    return aborted_;
}

float Searcher::playerNode(Bits b, int depth, float probability) {
    // A board with no move is worth 0: the network's values start from the
    // score still to come, and the hand-built ones sit on a large base.
    float best = 0.f;
    bool any = false;
    for (Move m : kMoves) {
        std::uint32_t gain = 0;
        Bits next = applyMove(b, m, &gain);
        if (next == b) continue;
        float v = chanceNode(next, depth, probability);
        if (aborted_) return 0.f;
        if (network_) v += static_cast<float>(gain);
        if (!any || v > best) best = v;
        any = true;
    }
    return best;
}

float Searcher::chanceNode(Bits b, int depth, float probability) {
    ++nodes_;
    if (outOfTime()) return 0.f;
    if (depth <= 0) {
        depthLimited_ = true;
        return leaf(b);
    }
    if (probability < cutoff_) return leaf(b);

    Entry& e = table_[slotOf(b)];
    if (e.generation == generation_ && e.board == b && e.depth >= depth) return e.value;

    const int empty = emptyCells(b);
    const float four = static_cast<float>(rules_.fourProbability);
    const float two = 1.f - four;
    const float perCell = 1.f / static_cast<float>(empty);
    float sum = 0.f;
    for (int cell = 0; cell < 16; ++cell) {
        if ((b >> (4 * cell)) & 0xf) continue;
        Bits withTwo = b | (Bits{1} << (4 * cell));
        Bits withFour = b | (Bits{2} << (4 * cell));
        sum += two * playerNode(withTwo, depth - 1, probability * perCell * two);
        if (aborted_) return 0.f;
        sum += four * playerNode(withFour, depth - 1, probability * perCell * four);
        if (aborted_) return 0.f;
    }
    float value = sum * perCell;
    // The slot is reused whatever it held: newer positions are the likelier
    // ones to come again in this search.
    e.board = b;
    e.value = value;
    e.depth = static_cast<std::int8_t>(depth);
    e.generation = generation_;
    return value;
}

SearchResult Searcher::bestMove(Bits board, const SearchLimits& limits) {
    SearchResult result;
    network_ = networkSource_ ? networkSource_->get() : nullptr;
    Bits after[4];
    float gains[4] = {};
    int legal[4];
    int count = 0;
    for (Move m : kMoves) {
        std::uint32_t gain = 0;
        after[static_cast<int>(m)] = applyMove(board, m, &gain);
        if (network_) gains[static_cast<int>(m)] = static_cast<float>(gain);
        if (after[static_cast<int>(m)] != board) legal[count++] = static_cast<int>(m);
    }
    if (count == 0) return result;
    result.move = static_cast<Move>(legal[0]);
    if (count == 1) return result;

    // A new generation empties the table without touching it; on the rare
    // wrap the old entries are cleared so none can pass for new.
    if (++generation_ == 0) {
        for (Entry& e : table_) e = Entry();
        generation_ = 1;
    }
    cutoff_ = static_cast<float>(limits.probabilityCutoff);
    nodes_ = 0;
    aborted_ = false;
    const std::int64_t start = clock_();
    timed_ = limits.thinkMs > 0;
    // A little short of the budget: the clock is read only every few hundred
    // nodes, and the caller's own work on the move counts too.
    deadline_ = start + static_cast<std::int64_t>(limits.thinkMs * 0.95e6);

    std::int64_t lastIteration = 0;
    for (int depth = 1; depth <= limits.maxDepth; ++depth) {
        const std::int64_t iterationStart = clock_();
        // A search as deep again costs more than the last one did: when the
        // last one would not fit in what is left, this one would not finish.
        if (depth > 1 && timed_ && iterationStart + lastIteration > deadline_) break;
        depthLimited_ = false;
        // The move chosen so far goes first, so an iteration stopped by
        // the clock still compares the others against it at this depth.
        int order[4];
        int n = 0;
        order[n++] = static_cast<int>(*result.move);
        for (int i = 0; i < count; ++i)
            if (legal[i] != order[0]) order[n++] = legal[i];
        float bestValue = 0.f;
        int best = -1;
        for (int i = 0; i < n; ++i) {
            float v = chanceNode(after[order[i]], depth - 1, 1.f) + gains[order[i]];
            if (aborted_) break;
            if (best < 0 || v > bestValue) {
                bestValue = v;
                best = order[i];
            }
        }
        if (best >= 0 && (!aborted_ || best != order[0])) {
            result.move = static_cast<Move>(best);
            result.depth = depth;
        }
        if (aborted_ || !depthLimited_) break;
        lastIteration = clock_() - iterationStart;
    }
    result.nodes = nodes_;
    return result;
}

}  // namespace solver
