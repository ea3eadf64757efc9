// The saved game (SavedGame) on the game's settings store, and what is done
// with a stored game that is damaged.
#pragma once

#include <cstdint>
#include <string>

#include "SavedGame.h"

namespace engine {
class Settings;
}

namespace kavrel2048 {

// The settings store as the saved game's store. Made over a const store it
// only reads.
class SettingsStore : public KeyValueStore {
public:
    explicit SettingsStore(engine::Settings& settings) : read_(settings), write_(&settings) {}
    explicit SettingsStore(const engine::Settings& settings) : read_(settings) {}

    bool getBool(const std::string& key, bool fallback) const override;
    int getInt(const std::string& key, int fallback) const override;
    float getFloat(const std::string& key, float fallback) const override;
    void setBool(const std::string& key, bool value) override;
    void setInt(const std::string& key, int value) override;
    void setFloat(const std::string& key, float value) override;

private:
    const engine::Settings& read_;
    engine::Settings* write_ = nullptr;
};

class StoredGame {
public:
    static constexpr int kLargestTile = SavedGame::kLargestTile;

    static bool isTileValue(int64_t value) { return SavedGame::isTileValue(value); }
    static int64_t maxScoreFor(const int (&board)[4][4]) { return SavedGame::maxScoreFor(board); }

    // Empty when the game stored in `settings` may be resumed; otherwise what
    // is wrong with it, for the log.
    static std::string findDamage(const engine::Settings& settings);
    // Writes the settings as they are now beside their file, as "<file>.bad",
    // so a damaged game can still be looked at. False when that fails.
    static bool keepAside(const engine::Settings& settings);

    static std::string cellKey(int row, int column) { return SavedGame::cellKey(row, column); }

    // The best score in the game's settings.
    static int best();
    static void setBest(int best);
    // The hand's best once the solver has played, else -1.
    static int handBest();
};

}  // namespace kavrel2048
