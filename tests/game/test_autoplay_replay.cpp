// A logged game of the autoplay bench, replayed on the game's board model
// from its seed, gives the logged score and largest tile.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/AutoplayReplay.h"

namespace {

TEST(AutoplayReplay, ALoggedGameReplaysToItsScoreOnTheGamesBoard) {
    const struct {
        const char* file;
        const char* rules;
    } logs[] = {{"autoplay-game-rules.jsonl", "game"}, {"autoplay-standard-rules.jsonl", "standard"}};
    for (const auto& log : logs) {
        SCOPED_TRACE(log.file);
        std::ifstream in(std::string(KAVREL_SOURCE_DIR) + "/tests/game/data/" + log.file);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        testsupport::Replayed game = testsupport::replayLogLine(line, log.rules);
        ASSERT_TRUE(game.parsed) << line;
        EXPECT_EQ(game.problem, "");
        EXPECT_EQ(game.score, game.loggedScore);
        EXPECT_EQ(game.maxTile, game.loggedMaxTile);
        EXPECT_GT(game.score, 0);
    }
}

}  // namespace
