// kavrel2048 --autoplay-bench: the solver plays whole games on the game's
// own board model and spawn, game k being the game of seed S+k, in child
// processes (the spawn draws from the C library's one random stream, so
// one process per game keeps every game's stream its own), and reports how
// far they went.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Board.h"
#include "app/CommandLine.h"

namespace app {

struct PlayedGame {
    unsigned seed = 0;
    std::string moves;  // L, R, U, D in play order
    int score = 0;
    int maxTile = 0;
    std::vector<float> msPerMove;     // wall clock, as a player waits for it
    std::vector<float> cpuMsPerMove;  // the search's processor time
};

// The rule set's spawn on `board` from `random`: the game's own (Board's),
// or the standard one (an empty cell drawn uniformly, a 4 for a draw of 0
// out of 0..9). False on a full board.
bool spawnTile(kavrel2048::Board& board, const std::string& rules, const std::function<int()>& random);

// Seeds the C library's stream with `seed` and plays to the end; the search
// values its leaves by the rule set's trained network when `network` is set
// and its file loads.
PlayedGame playGame(unsigned seed, const std::string& rules, double thinkMs, bool network = false);

// {"seed": ..., "moves": "...", "score": ..., "maxTile": ..., "msPerMove": {"median": ..., "p99": ...}}
std::string logLine(const PlayedGame& game);
// The value at the p-th fraction of `values` (sorted in place).
float percentile(std::vector<float>& values, double p);

// Runs the whole bench; answers the exit status.
int runAutoplayBench(const Options& options);

}  // namespace app
