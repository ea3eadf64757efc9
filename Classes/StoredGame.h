// What a running game stored in the settings must look like to be resumed.
// The settings file is the player's to edit (and to damage); a board that the
// game could never have produced is not played on, since its tiles have no
// pictures, never merge as they should, or make the sums run away.
#pragma once

#include <cstdint>
#include <string>

namespace engine {
class Settings;
}

namespace kavrel2048 {

class StoredGame {
public:
    // The largest tile a 4 x 4 board can hold.
    static constexpr int kLargestTile = 131072;

    // 0 (an empty cell) or a power of two from 2 to kLargestTile.
    static bool isTileValue(int64_t value);
    // No game reaches a higher score with these tiles on the board: a tile of
    // 2^k adds at most (k - 1) * 2^k when built from 2s, so a board whose
    // tiles sum to T is worth at most (floor(log2 T) - 1) * T.
    static int64_t maxScoreFor(const int (&board)[4][4]);

    // Empty when the game stored in `settings` may be resumed; otherwise what
    // is wrong with it, for the log.
    static std::string findDamage(const engine::Settings& settings);
    // Writes the settings as they are now beside their file, as "<file>.bad",
    // so a damaged game can still be looked at. False when that fails.
    static bool keepAside(const engine::Settings& settings);

    static std::string cellKey(int row, int column);
};

}  // namespace kavrel2048
