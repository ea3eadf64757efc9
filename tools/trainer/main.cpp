// kavrel_trainer: trains the solver's n-tuple network by self-play.
//
// Temporal-difference learning over afterstates: each move is the one whose
// score plus the value of the board after it is the largest; the value of
// the previous afterstate is then moved towards that score plus value, and
// towards 0 when the game ends. Step sizes by temporal coherence. Several
// threads play and learn at once on the same weights.
//
//   kavrel_trainer --rules standard|game --out FILE [--threads N] [--minutes M]
//                  [--checkpoint FILE] [--checkpoint-every SECONDS] [--seed S]
//
// A checkpoint (the weights and the coherence sums) is written every few
// minutes and at the end; a run started with an existing checkpoint goes on
// from it. The training draws from a random generator of its own: the spawn
// is modelled, not replayed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "solver/Bitboard.h"
#include "solver/NTuple.h"

namespace {

using solver::Bits;

constexpr char kCheckpointMagic[4] = {'K', 'V', 'N', 'C'};
constexpr std::uint32_t kCheckpointVersion = 1;

struct Options {
    solver::NetworkRules rules = solver::NetworkRules::Standard;
    std::string out;
    std::string checkpoint;
    int threads = 6;
    double minutes = 30;
    double checkpointEvery = 120;
    std::uint64_t seed = 1;
};

// xoshiro-like speed is enough; splitmix64 is short and has no bad seeds.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

Bits spawn(Bits b, Random& random, std::uint64_t fourThreshold) {
    int empty = solver::emptyCells(b);
    if (empty == 0) return b;
    std::uint64_t draw = random.next();
    int k = static_cast<int>((draw >> 32) % static_cast<std::uint64_t>(empty));
    Bits tile = (draw & 0xffffffffULL) < fourThreshold ? 2 : 1;
    for (int cell = 0; cell < 16; ++cell) {
        if ((b >> (4 * cell)) & 0xf) continue;
        if (k-- == 0) return b | (tile << (4 * cell));
    }
    return b;
}

struct Stats {
    std::mutex mutex;
    std::uint64_t games = 0;
    std::uint64_t moves = 0;
    // Since the last report.
    std::uint64_t windowGames = 0;
    double windowScore = 0;
    std::uint64_t reached[16] = {};
};

void play(solver::NTupleLearner& learner, const Options& options, int thread, std::atomic<bool>& stop,
          Stats& stats) {
    Random random{options.seed * 1000003ULL + static_cast<std::uint64_t>(thread) * 7919ULL + 1};
    const double four = options.rules == solver::NetworkRules::Game ? 21.0 / 101.0 : 0.1;
    const auto fourThreshold = static_cast<std::uint64_t>(four * 4294967296.0);
    const solver::NTupleNetwork& network = learner.network();
    while (!stop.load(std::memory_order_relaxed)) {
        Bits b = spawn(spawn(0, random, fourThreshold), random, fourThreshold);
        Bits previous = 0;
        bool hasPrevious = false;
        std::uint64_t score = 0, moves = 0;
        for (;;) {
            float bestValue = 0.f;
            Bits bestAfter = 0;
            std::uint32_t bestGain = 0;
            bool any = false;
            for (solver::Move m : solver::kMoves) {
                std::uint32_t gain = 0;
                Bits after = solver::applyMove(b, m, &gain);
                if (after == b) continue;
                float v = static_cast<float>(gain) + network.value(after);
                if (!any || v > bestValue) {
                    any = true;
                    bestValue = v;
                    bestAfter = after;
                    bestGain = gain;
                }
            }
            if (!any) {
                if (hasPrevious) learner.update(previous, 0.f);
                break;
            }
            if (hasPrevious) learner.update(previous, bestValue);
            previous = bestAfter;
            hasPrevious = true;
            score += bestGain;
            ++moves;
            b = spawn(bestAfter, random, fourThreshold);
        }
        std::lock_guard<std::mutex> lock(stats.mutex);
        ++stats.games;
        stats.moves += moves;
        ++stats.windowGames;
        stats.windowScore += static_cast<double>(score);
        ++stats.reached[solver::maxExponent(b)];
    }
}

template <typename T>
void put(std::vector<unsigned char>& out, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

bool saveCheckpoint(const std::string& path, solver::NTupleLearner& learner, const Options& options,
                    std::uint64_t games, std::uint64_t moves) {
    std::vector<unsigned char> bytes;
    bytes.reserve(64 + 3 * solver::kNetworkEntries * sizeof(float));
    bytes.insert(bytes.end(), kCheckpointMagic, kCheckpointMagic + 4);
    put(bytes, kCheckpointVersion);
    put(bytes, static_cast<std::uint32_t>(options.rules));
    put(bytes, games);
    put(bytes, moves);
    for (std::size_t i = 0; i < solver::kNetworkEntries; ++i) put(bytes, learner.network().weight(i));
    for (std::size_t i = 0; i < solver::kNetworkEntries; ++i)
        put(bytes, learner.errors()[i].load(std::memory_order_relaxed));
    for (std::size_t i = 0; i < solver::kNetworkEntries; ++i)
        put(bytes, learner.absoluteErrors()[i].load(std::memory_order_relaxed));
    put(bytes, solver::fnv1a64(bytes.data(), bytes.size()));
    std::string error;
    if (!solver::writeFileAtomically(path, bytes, &error)) {
        std::fprintf(stderr, "kavrel_trainer: checkpoint not written: %s\n", error.c_str());
        return false;
    }
    return true;
}

// False when there is no checkpoint; a damaged one stops the trainer
// rather than throw away hours of training by starting again.
bool loadCheckpoint(const std::string& path, solver::NTupleLearner& learner, const Options& options,
                    std::uint64_t& games, std::uint64_t& moves, bool& damaged) {
    damaged = false;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t n = solver::kNetworkEntries;
    const std::size_t size = 4 + 4 + 4 + 8 + 8 + 3 * n * sizeof(float) + 8;
    std::vector<unsigned char> bytes(size + 1);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::uint64_t stored = 0;
    if (got == size) std::memcpy(&stored, bytes.data() + size - 8, 8);
    std::uint32_t version = 0, rules = 0;
    if (got == size) {
        std::memcpy(&version, bytes.data() + 4, 4);
        std::memcpy(&rules, bytes.data() + 8, 4);
    }
    if (got != size || std::memcmp(bytes.data(), kCheckpointMagic, 4) != 0 || version != kCheckpointVersion ||
        rules != static_cast<std::uint32_t>(options.rules) ||
        solver::fnv1a64(bytes.data(), size - 8) != stored) {
        damaged = true;
        return false;
    }
    std::memcpy(&games, bytes.data() + 12, 8);
    std::memcpy(&moves, bytes.data() + 20, 8);
    const unsigned char* p = bytes.data() + 28;
    auto next = [&p] {
        float v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    };
    for (std::size_t i = 0; i < n; ++i) learner.network().setWeight(i, next());
    for (std::size_t i = 0; i < n; ++i) learner.errors()[i].store(next(), std::memory_order_relaxed);
    for (std::size_t i = 0; i < n; ++i) learner.absoluteErrors()[i].store(next(), std::memory_order_relaxed);
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kavrel_trainer --rules standard|game --out FILE [--threads N] [--minutes M]\n"
                 "                      [--checkpoint FILE] [--checkpoint-every SECONDS] [--seed S]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    bool rulesGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--rules") {
            if (v == "standard")
                options.rules = solver::NetworkRules::Standard;
            else if (v == "game")
                options.rules = solver::NetworkRules::Game;
            else
                return usage();
            rulesGiven = true;
        } else if (a == "--out") {
            options.out = v;
        } else if (a == "--checkpoint") {
            options.checkpoint = v;
        } else if (a == "--threads") {
            options.threads = std::atoi(v.c_str());
        } else if (a == "--minutes") {
            options.minutes = std::atof(v.c_str());
        } else if (a == "--checkpoint-every") {
            options.checkpointEvery = std::atof(v.c_str());
        } else if (a == "--seed") {
            options.seed = std::strtoull(v.c_str(), nullptr, 10);
        } else {
            return usage();
        }
    }
    if (!rulesGiven || options.out.empty() || options.threads < 1 || options.minutes < 0 ||
        options.checkpointEvery <= 0)
        return usage();
    if (options.checkpoint.empty()) options.checkpoint = options.out + ".checkpoint";

    auto network = std::make_unique<solver::NTupleNetwork>();
    solver::NTupleLearner learner(*network);
    Stats stats;
    bool damaged = false;
    std::uint64_t games = 0, moves = 0;
    if (loadCheckpoint(options.checkpoint, learner, options, games, moves, damaged)) {
        stats.games = games;
        stats.moves = moves;
        // A resumed run must not replay the games it has already learnt from.
        options.seed += games;
        std::printf("resumed from %s after %llu games\n", options.checkpoint.c_str(),
                    static_cast<unsigned long long>(games));
    } else if (damaged) {
        std::fprintf(stderr,
                     "kavrel_trainer: %s is damaged or for another rule set; move it away to start afresh\n",
                     options.checkpoint.c_str());
        return 1;
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    // No time to train: only the weights file is written again.
    const int players = options.minutes > 0 ? options.threads : 0;
    for (int t = 0; t < players; ++t)
        threads.emplace_back(play, std::ref(learner), std::cref(options), t, std::ref(stop), std::ref(stats));

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration<double>(options.minutes * 60);
    auto nextCheckpoint = start + std::chrono::duration<double>(options.checkpointEvery);
    std::uint64_t lastMoves = stats.moves;
    auto lastReport = start;
    while (clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto now = clock::now();
        if (now < nextCheckpoint && now < end) continue;
        nextCheckpoint = now + std::chrono::duration<double>(options.checkpointEvery);
        std::uint64_t g, m, window;
        double mean;
        std::uint64_t reached[16];
        {
            std::lock_guard<std::mutex> lock(stats.mutex);
            g = stats.games;
            m = stats.moves;
            window = stats.windowGames;
            mean = window ? stats.windowScore / static_cast<double>(window) : 0;
            std::copy(stats.reached, stats.reached + 16, reached);
            stats.windowGames = 0;
            stats.windowScore = 0;
            std::fill(stats.reached, stats.reached + 16, 0);
        }
        // The share of the window's games whose largest tile was at least 2^e.
        auto share = [&](int e) {
            std::uint64_t n = 0;
            for (int k = e; k < 16; ++k) n += reached[k];
            return window ? 100.0 * static_cast<double>(n) / static_cast<double>(window) : 0.0;
        };
        double seconds = std::chrono::duration<double>(now - lastReport).count();
        std::printf(
            "%7.1f min  games %llu  moves/s %.0f  window %llu games: mean %.0f  2048 %.1f%%  8192 %.1f%%  "
            "16384 %.1f%%  32768 %.1f%%\n",
            std::chrono::duration<double>(now - start).count() / 60, static_cast<unsigned long long>(g),
            static_cast<double>(m - lastMoves) / seconds, static_cast<unsigned long long>(window), mean,
            share(11), share(13), share(14), share(15));
        std::fflush(stdout);
        lastMoves = m;
        lastReport = now;
        saveCheckpoint(options.checkpoint, learner, options, g, m);
        std::string error;
        if (!network->save(options.out, options.rules, &error))
            std::fprintf(stderr, "kavrel_trainer: weights not written: %s\n", error.c_str());
    }
    stop = true;
    for (auto& t : threads) t.join();
    std::string error;
    bool ok = saveCheckpoint(options.checkpoint, learner, options, stats.games, stats.moves);
    if (!network->save(options.out, options.rules, &error)) {
        std::fprintf(stderr, "kavrel_trainer: weights not written: %s\n", error.c_str());
        return 1;
    }
    std::printf("done: %llu games, %llu moves; weights in %s\n", static_cast<unsigned long long>(stats.games),
                static_cast<unsigned long long>(stats.moves), options.out.c_str());
    return ok ? 0 : 1;
}
