#include "StoredGame.h"

#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/Plist.h"
#include "engine/files/Settings.h"

namespace kavrel2048 {
namespace {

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

bool StoredGame::isTileValue(int64_t value) {
    return value == 0 || (value >= 2 && value <= kLargestTile && isPowerOfTwo(value));
}

int64_t StoredGame::maxScoreFor(const int (&board)[4][4]) {
    int64_t sum = 0;
    for (const auto& row : board)
        for (int v : row) sum += v > 0 ? v : 0;
    if (sum < 4) return 0;
    return (floorLog2(sum) - 1) * sum;
}

std::string StoredGame::cellKey(int row, int column) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "KEY_VALUE_%i%i", row, column);
    return buf;
}

std::string StoredGame::findDamage(const engine::Settings& settings) {
    int board[4][4];
    bool anyTile = false;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int v = settings.getIntegerForKey(cellKey(r, c), 0);
            if (!isTileValue(v)) return "cell " + cellKey(r, c) + " holds " + std::to_string(v);
            board[r][c] = v;
            anyTile = anyTile || v != 0;
        }
    // Every move leaves at least the tile it spawned.
    if (!anyTile) return "the board is empty";

    int score = settings.getIntegerForKey("key_sss", 0);
    if (score < 0 || score > maxScoreFor(board))
        return "score " + std::to_string(score) + " cannot be reached with this board";

    // The goal half is not looked at: whatever it holds, the restore's goal
    // check makes a goal of it (16 at the least), so the board is never lost
    // for it.

    float playTime = settings.getFloatForKey("key_playtime", 0.f);
    if (!std::isfinite(playTime) || playTime < 0.f) return "play time is not a number of seconds";

    int winCount = settings.getIntegerForKey("key_wincount", 0);
    if (winCount < 0) return "win count " + std::to_string(winCount);
    return {};
}

bool StoredGame::keepAside(const engine::Settings& settings) {
    const std::string aside = settings.filePath() + ".bad";
    if (!engine::writeFileAtomically(aside, engine::serializePlist(settings.values()))) {
        engine::log("StoredGame: cannot keep the damaged game in '%s'", aside.c_str());
        return false;
    }
    engine::log("StoredGame: the damaged game is kept in '%s'", aside.c_str());
    return true;
}

}  // namespace kavrel2048
