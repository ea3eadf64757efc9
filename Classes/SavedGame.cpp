#include "SavedGame.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace kavrel2048 {
namespace {

const char* const kStateKey = "key_state";
const char* const kScoreKey = "key_sss";
const char* const kBestKey = "key_bbb";
const char* const kHalfGoalKey = "key_ggg";
const char* const kPlayTimeKey = "key_playtime";
const char* const kWinCountKey = "key_wincount";
// Beside the stored game and the best score, so that neither changes form:
// whether the solver played in the stored game, and the best of the games
// played by hand, the one the leaderboard and the friends see.
const char* const kAutoplayedKey = "key_autoplayed";
const char* const kHandBestKey = "key_bbb_hand";

bool isPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

int floorLog2(int64_t v) {
    int k = 0;
    while (v > 1) {
        v >>= 1;
        ++k;
    }
    return k;
}

}  // namespace

bool SavedGame::isTileValue(int64_t value) {
    return value == 0 || (value >= 2 && value <= kLargestTile && isPowerOfTwo(value));
}

int64_t SavedGame::maxScoreFor(const int (&board)[4][4]) {
    int64_t sum = 0;
    for (const auto& row : board)
        for (int v : row) sum += v > 0 ? v : 0;
    if (sum < 4) return 0;
    return (floorLog2(sum) - 1) * sum;
}

// Made once: the game is stored after every move.
const std::string& SavedGame::cellKey(int row, int column) {
    static const auto keys = [] {
        std::array<std::array<std::string, 4>, 4> all;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "KEY_VALUE_%i%i", r, c);
                all[r][c] = buf;
            }
        return all;
    }();
    return keys[row][column];
}

SavedGame SavedGame::read(const KeyValueStore& store) {
    SavedGame g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g.cells[r][c] = store.getInt(cellKey(r, c), 0);
    g.score = store.getInt(kScoreKey, 0);
    g.halfGoal = store.getInt(kHalfGoalKey, 0);
    g.playTime = store.getFloat(kPlayTimeKey, 0.f);
    g.winCount = store.getInt(kWinCountKey, 0);
    g.autoplayed = store.getBool(kAutoplayedKey, false);
    return g;
}

std::string SavedGame::findDamage() const {
    bool anyTile = false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int v = cells[r][c];
            if (!isTileValue(v)) return "cell " + cellKey(r, c) + " holds " + std::to_string(v);
            anyTile = anyTile || v != 0;
        }
    // Every move leaves at least the tile it spawned.
    if (!anyTile) return "the board is empty";

    if (score < 0 || score > maxScoreFor(cells))
        return "score " + std::to_string(score) + " cannot be reached with this board";

    // The goal half is not looked at: whatever it holds, the restore's goal
    // check makes a goal of it (16 at the least), so the board is never lost
    // for it.

    if (!std::isfinite(playTime) || playTime < 0.f) return "play time is not a number of seconds";

    if (winCount < 0) return "win count " + std::to_string(winCount);
    return {};
}

void SavedGame::write(KeyValueStore& store) const {
    store.setBool(kStateKey, true);
    store.setInt(kScoreKey, score);
    store.setFloat(kPlayTimeKey, playTime);
    store.setInt(kHalfGoalKey, halfGoal);
    store.setBool(kAutoplayedKey, autoplayed);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) store.setInt(cellKey(r, c), cells[r][c]);
}

bool SavedGame::isStored(const KeyValueStore& store) { return store.getBool(kStateKey, false); }

void SavedGame::clearStored(KeyValueStore& store) { store.setBool(kStateKey, false); }

void SavedGame::writeNewGame(KeyValueStore& store) {
    store.setFloat(kPlayTimeKey, 0.f);
    store.setInt(kWinCountKey, 0);
}

void SavedGame::writeScore(KeyValueStore& store, int score) { store.setInt(kScoreKey, score); }

int SavedGame::readBest(const KeyValueStore& store) { return store.getInt(kBestKey, 0); }

void SavedGame::writeBest(KeyValueStore& store, int best) { store.setInt(kBestKey, best); }

int SavedGame::readHandBest(const KeyValueStore& store) { return store.getInt(kHandBestKey, -1); }

void SavedGame::writeHandBest(KeyValueStore& store, int best) { store.setInt(kHandBestKey, best); }

}  // namespace kavrel2048
