// The running game and the best score as the key-value store holds them:
// the only place that knows their keys. The store is the player's to edit
// (and to damage), so a stored game is checked before it is played on: a
// board the game could never have produced has tiles without pictures,
// merges that go wrong or sums that run away.
#pragma once

#include <cstdint>
#include <string>

namespace kavrel2048 {

// The few typed reads and writes the saved game needs; the game's settings
// store is one (StoredGame adapts it), a test's map another.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual bool getBool(const std::string& key, bool fallback) const = 0;
    virtual int getInt(const std::string& key, int fallback) const = 0;
    virtual float getFloat(const std::string& key, float fallback) const = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void setInt(const std::string& key, int value) = 0;
    virtual void setFloat(const std::string& key, float value) = 0;
};

struct SavedGame {
    // The largest tile a 4 x 4 board can hold.
    static constexpr int kLargestTile = 131072;

    int cells[4][4] = {};
    int score = 0;
    // Half of the next goal, as the game has always stored it.
    int halfGoal = 0;
    float playTime = 0.f;
    int winCount = 0;
    // The solver made a move in this game.
    bool autoplayed = false;

    // 0 (an empty cell) or a power of two from 2 to kLargestTile.
    static bool isTileValue(int64_t value);
    // No game reaches a higher score with these tiles on the board: a tile of
    // 2^k adds at most (k - 1) * 2^k when built from 2s, so a board whose
    // tiles sum to T is worth at most (floor(log2 T) - 1) * T.
    static int64_t maxScoreFor(const int (&board)[4][4]);
    static const std::string& cellKey(int row, int column);

    // The stored game as it stands, checked or not (missing keys read as
    // their defaults).
    static SavedGame read(const KeyValueStore& store);
    // Empty when this game may be resumed; otherwise what is wrong, for the log.
    std::string findDamage() const;
    // Stores the game and marks it as one to resume. The win count is
    // written only when a game starts (writeNewGame).
    void write(KeyValueStore& store) const;

    // Whether a running game is stored to be resumed.
    static bool isStored(const KeyValueStore& store);
    // Marks the stored game as not to be resumed; its keys stay.
    static void clearStored(KeyValueStore& store);
    // A new game's clock and win count.
    static void writeNewGame(KeyValueStore& store);
    static void writeScore(KeyValueStore& store, int score);

    static int readBest(const KeyValueStore& store);
    static void writeBest(KeyValueStore& store, int best);
    // The best of the games played by hand alone, kept apart once the
    // solver has played; -1 until then.
    static int readHandBest(const KeyValueStore& store);
    static void writeHandBest(KeyValueStore& store, int best);
};

}  // namespace kavrel2048
