// The game's door to the leaderboard service: sign-in, submission of the best
// score to the game's one leaderboard, and the leaderboard screen. It hears
// the service's results as its listener; they are only logged, except a
// sign-in that failed for a reason the player can act on (no server).
#pragma once

#include <string>
#include <vector>

#include "engine/core/Singleton.h"
#include "platform/GameServices.h"

namespace kavrel2048 {

// The application's leaderboard id (configuration).
extern const std::string& LeeaderboardAndroid();

class PlayServiceHandler : public platform::GameServicesListener {
public:
    static PlayServiceHandler* getInstance();

    bool isConnected();
    void signin();
    // Ends the leaderboard session (the player signed out of the game's network).
    void signout();
    void submitScore(const std::string& name, int score);
    void showLeaderboard(const std::string& name);

    struct Submission {
        std::string leaderboard;
        long score = 0;
    };
    // Every score handed to the kit during this run, oldest first.
    const std::vector<Submission>& submissions() const { return submissions_; }

    void onConnectionStatusChanged(int status) override;
    void onScoreSubmitted(const std::string& leaderboard, long score, bool isAllTimeBest, bool isWeeklyBest,
                          bool isDailyBest) override;
    void onIncrementalAchievementUnlocked(const std::string& achievement) override;
    void onIncrementalAchievementStep(const std::string& achievement, double step) override;
    void onAchievementUnlocked(const std::string& achievement, bool newlyUnlocked) override;

private:
    friend class engine::Singleton<PlayServiceHandler>;
    PlayServiceHandler() = default;
    // The kit in use, after setting up the installed plugin if it is new.
    platform::ServicesKit* kit();
    void bindPlugin();

    unsigned boundInstallation_ = ~0u;
    std::vector<Submission> submissions_;
};

}  // namespace kavrel2048
