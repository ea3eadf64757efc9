// Expectimax over the 64-bit board: the player's nodes take the best move,
// the chance nodes weigh every empty cell equally and a 2 or a 4 by the
// rule set's odds. Iterative deepening under a time budget, a probability
// cut-off (a line of play less likely than the cut-off is valued by the
// evaluation at once) and a transposition table of chance nodes.
//
// The search only reads the board it is given: it draws no random number,
// so a game plays out the same whoever makes its moves.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "solver/Bitboard.h"
#include "solver/Evaluation.h"
#include "solver/NTuple.h"

namespace solver {

// Where a new tile goes is uniform over the empty cells in both rule sets;
// they differ in how often it is a 4.
struct SpawnRules {
    double fourProbability = 21.0 / 101.0;
    // The game's own: a draw of 0..20 out of 0..100.
    static SpawnRules game() { return {21.0 / 101.0}; }
    // The rule set of the published results.
    static SpawnRules standard() { return {0.1}; }
    // The network trained under these odds.
    NetworkRules network() const {
        return fourProbability < 0.15 ? NetworkRules::Standard : NetworkRules::Game;
    }
};

struct SearchLimits {
    // Stop deepening once this is spent; 0 or less: no time limit.
    double thinkMs = 2.0;
    // The deepest search, in moves of the player; the time limit may stop
    // it sooner.
    int maxDepth = 10;
    double probabilityCutoff = 1e-4;
};

struct SearchResult {
    std::optional<Move> move;  // none when no move changes the board
    int depth = 0;             // the deepest search that finished or chose the move
    std::uint64_t nodes = 0;
};

class Searcher {
public:
    // Nanoseconds from any fixed start; tests may give a clock of their own.
    using Clock = std::function<std::int64_t()>;

    // With a network that loads, the leaves are valued by it (the score
    // the rest of the game should make from there) and the score each move
    // makes on the way is added; else by the hand-built evaluation. The
    // network is asked for at the first search, not before.
    explicit Searcher(SpawnRules rules = SpawnRules::game(),
                      const Evaluation& evaluation = defaultEvaluation(), LazyNetwork* network = nullptr);

    SearchResult bestMove(Bits board, const SearchLimits& limits = SearchLimits());
    void setClock(Clock clock) { clock_ = std::move(clock); }

private:
    struct Entry {
        Bits board = 0;
        float value = 0.f;
        std::uint16_t generation = 0;
        std::int8_t depth = -1;
    };

    float playerNode(Bits b, int depth, float probability);
    float chanceNode(Bits b, int depth, float probability);
    float leaf(Bits b) const { return network_ ? network_->value(b) : evaluation_(b); }
    bool outOfTime();

    SpawnRules rules_;
    const Evaluation& evaluation_;
    LazyNetwork* networkSource_;
    const NTupleNetwork* network_ = nullptr;
    Clock clock_;
    std::vector<Entry> table_;
    std::uint16_t generation_ = 0;
    float cutoff_ = 1e-4f;
    std::int64_t deadline_ = 0;
    bool timed_ = false;
    bool aborted_ = false;
    // Whether the depth, not the cut-off, ended some line of the last
    // iteration: if not, a deeper search would find the same.
    bool depthLimited_ = false;
    std::uint64_t nodes_ = 0;
};

}  // namespace solver
