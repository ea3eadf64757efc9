// The game's door to the leaderboard service: sign-in, submission of the best
// score to the game's one leaderboard, and the leaderboard screen. It hears
// the service's results as its listener; they are only logged.
#pragma once

#include <string>

#include "platform/GameServices.h"

namespace kavrel2048 {

// The application's leaderboard id (configuration).
extern const std::string& LeeaderboardAndroid();

class PlayServiceHandler : public platform::GameServicesListener {
public:
    static PlayServiceHandler* getInstance();

    bool isConnected();
    void signin();
    void submitScore(const std::string& name, int score);
    void showLeaderboard(const std::string& name);

    void onConnectionStatusChanged(int status) override;
    void onScoreSubmitted(const std::string& leaderboard, long score, bool isAllTimeBest, bool isWeeklyBest,
                          bool isDailyBest) override;
    void onIncrementalAchievementUnlocked(const std::string& achievement) override;
    void onIncrementalAchievementStep(const std::string& achievement, double step) override;
    void onAchievementUnlocked(const std::string& achievement, bool newlyUnlocked) override;

private:
    PlayServiceHandler() = default;
    // The kit in use, after setting up the installed plugin if it is new.
    platform::ServicesKit* kit();
    void bindPlugin();

    unsigned boundInstallation_ = ~0u;
};

}  // namespace kavrel2048
