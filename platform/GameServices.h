// Leaderboard service (sign-in, scores, leaderboard screen). Phones plug in
// their store's service; DesktopGameServices stands in where there is none.
#pragma once

#include <string>

namespace platform {

class GameServices {
public:
    virtual ~GameServices() = default;

    virtual bool isConnected() = 0;
    virtual void signIn() = 0;
    virtual void submitScore(const std::string& leaderboardId, int score) = 0;
    virtual void showLeaderboard(const std::string& leaderboardId) = 0;

    // The service in use, or null when none is installed. Not owned.
    static GameServices* current();
    static void setCurrent(GameServices* services);
};

// No leaderboard service exists on the desktop: never connected, and every
// request is dropped with a line in the debug log.
class DesktopGameServices : public GameServices {
public:
    bool isConnected() override { return false; }
    void signIn() override;
    void submitScore(const std::string& leaderboardId, int score) override;
    void showLeaderboard(const std::string& leaderboardId) override;
};

}  // namespace platform
