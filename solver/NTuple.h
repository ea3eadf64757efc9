// A learned value of a board: an n-tuple network. Six tuples of five cells
// each look at the board under its eight symmetries (rotations and
// reflections), so 48 table entries are summed for a value and any two
// boards that are symmetric images get the same one. Each cell of a tuple
// is its 4-bit exponent, so a tuple's table has 16^5 entries and every tile
// up to 32768 has its own weight.
//
// The value is that of an afterstate (the board just after a move, before
// the new tile): the score the rest of the game is expected to make from
// there. It is trained by temporal-difference learning with temporal
// coherence (each weight's own step size is |sum of its errors| / sum of
// |its errors|), see `NTupleLearner`.
//
// The weights file, little-endian:
//   "KVNT" | u32 version | u32 tuples | u32 cells a tuple | tuples x cells
//   u8 cell numbers (4 * row + column) | u32 rule set (0 standard, 1 the
//   game's own) | u64 entry count | entry count x float32 | u64 FNV-1a of
//   every byte before it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "solver/Bitboard.h"

namespace solver {

inline constexpr int kTupleCount = 6;
inline constexpr int kTupleCells = 5;
inline constexpr std::size_t kTupleEntries = std::size_t{1} << (4 * kTupleCells);
inline constexpr std::size_t kNetworkEntries = kTupleCount * kTupleEntries;
// Every entry of every tuple under every symmetry: the weights one value sums.
inline constexpr int kNetworkTerms = kTupleCount * 8;

// The cells of each tuple, 4 * row + column: lines and rectangles along
// the edge, where a good game keeps its large tiles, and two shapes across
// the middle; the symmetries carry each to every edge and corner.
inline constexpr std::uint8_t kTupleShape[kTupleCount][kTupleCells] = {
    {0, 1, 2, 3, 4}, {4, 5, 6, 7, 8}, {0, 1, 2, 4, 5}, {4, 5, 6, 8, 9}, {1, 2, 5, 6, 9}, {0, 1, 5, 6, 10},
};

enum class NetworkRules : std::uint32_t { Standard = 0, Game = 1 };

// Where each of the 48 terms of a board's value is kept (an index into the
// whole network).
void networkTerms(Bits b, std::uint32_t (&terms)[kNetworkTerms]);

// A temporary file beside `path`, flushed to disk, renamed over it.
bool writeFileAtomically(const std::string& path, const std::vector<unsigned char>& bytes,
                         std::string* error = nullptr);

std::uint64_t fnv1a64(const void* data, std::size_t size, std::uint64_t hash = 0xcbf29ce484222325ULL);

class NTupleNetwork {
public:
    NTupleNetwork();  // every weight 0

    float value(Bits b) const;
    float weight(std::size_t i) const { return weights_[i].load(std::memory_order_relaxed); }
    // Several trainer threads change the weights at once without a lock; a
    // lost update costs nothing that the next game does not make good.
    void setWeight(std::size_t i, float w) { weights_[i].store(w, std::memory_order_relaxed); }
    void addWeight(std::size_t i, float d) { setWeight(i, weight(i) + d); }

    // Atomic (a temporary file, flushed, renamed over). False, with the
    // reason in `error`, when it cannot be written.
    bool save(const std::string& path, NetworkRules rules, std::string* error = nullptr) const;
    // The network in the file, or null with the reason in `error`: missing,
    // the wrong size, the wrong magic, version, shape or rule set, or a
    // checksum that does not match.
    static std::unique_ptr<NTupleNetwork> load(const std::string& path, NetworkRules rules,
                                               std::string* error = nullptr);

private:
    std::unique_ptr<std::atomic<float>[]> weights_;
};

// Temporal coherence learning of a network: a step towards a target moves
// each of the board's weights by beta / 48 of the error, scaled by that
// weight's own coherence (1 until it has seen an error).
class NTupleLearner {
public:
    explicit NTupleLearner(NTupleNetwork& network, float beta = 1.f);

    // Moves the value of `b` towards `target`; returns the error before.
    float update(Bits b, float target);

    NTupleNetwork& network() { return network_; }
    // The coherence sums, for a checkpoint.
    std::atomic<float>* errors() { return errors_.get(); }
    std::atomic<float>* absoluteErrors() { return absolute_.get(); }

private:
    NTupleNetwork& network_;
    float beta_;
    std::unique_ptr<std::atomic<float>[]> errors_;
    std::unique_ptr<std::atomic<float>[]> absolute_;
};

// The network of the shipped weights file, loaded on the first `get()`
// and checked; when it is missing or damaged `get()` gives null and one line
// says so through `log` (standard error when none is given).
class LazyNetwork {
public:
    using Log = std::function<void(const std::string&)>;
    LazyNetwork(std::string path, NetworkRules rules, Log log = nullptr);
    const NTupleNetwork* get();

private:
    std::string path_;
    NetworkRules rules_;
    Log log_;
    std::once_flag once_;
    std::unique_ptr<NTupleNetwork> network_;
};

// The shipped networks: "solver/standard.ntuple" and "solver/game.ntuple"
// under the directory given here (the game's Resources), set once at start
// before the first search. Each is loaded at its first `get()`.
void setNetworkDirectory(const std::string& directory);
LazyNetwork& sharedNetwork(NetworkRules rules);
std::string networkFileName(NetworkRules rules);

}  // namespace solver
