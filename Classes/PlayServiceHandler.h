// The game's door to the leaderboard service: sign-in, score submission and
// the leaderboard screen, handed to whichever service the platform installed.
#pragma once

#include <string>

namespace kavrel2048 {

class PlayServiceHandler {
public:
    static PlayServiceHandler* getInstance();

    // False when no service is installed.
    bool isConnected();
    void signIn();
    void submitScore(const std::string& leaderboard, int score);
    void showLeaderboard(const std::string& leaderboard);

private:
    PlayServiceHandler() = default;
};

}  // namespace kavrel2048
