#include "PlayServiceHandler.h"

#include <mutex>

#include "engine/core/Log.h"
#include "platform/AppConfig.h"

namespace kavrel2048 {

const std::string& LeeaderboardAndroid() { return platform::AppConfig::get().leaderboardId; }

PlayServiceHandler* PlayServiceHandler::getInstance() {
    static std::once_flag once;
    static PlayServiceHandler* instance = nullptr;
    std::call_once(once, [] { instance = new PlayServiceHandler(); });
    instance->bindPlugin();
    return instance;
}

// Once per installed plugin: the process normally has one, tests swap theirs in.
void PlayServiceHandler::bindPlugin() {
    platform::GameServicesPlugin* plugin = platform::GameServicesPlugin::current();
    unsigned installation = platform::GameServicesPlugin::installation();
    if (installation == boundInstallation_) return;
    boundInstallation_ = installation;
    if (!plugin) return;
    plugin->init(this);
    // The plugin insists on a hook; the game has no scripting side to tell.
    plugin->setScriptingNotification([](int, const std::string&) {});
}

platform::ServicesKit* PlayServiceHandler::kit() {
    bindPlugin();
    return platform::ServicesKit::current();
}

bool PlayServiceHandler::isConnected() {
    engine::log("%s.", "bool kavrel2048::PlayServiceHandler::isConnected()");
    platform::ServicesKit* services = kit();
    return services && services->isSignedIn();
}

void PlayServiceHandler::signin() {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::signin()");
    platform::ServicesKit* services = kit();
    if (services && !services->isSignedIn()) services->beginUserInitiatedSignIn();
}

void PlayServiceHandler::submitScore(const std::string&, int score) {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::submitScore(const std::string&, int)");
    platform::ServicesKit* services = kit();
    if (!services) return;
    // The sign-in runs on its own; this submission does not wait for it.
    if (!services->isSignedIn()) services->beginUserInitiatedSignIn();
    services->submitScore(LeeaderboardAndroid(), score);
    submissions_.push_back({LeeaderboardAndroid(), score});
}

void PlayServiceHandler::showLeaderboard(const std::string&) {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::showLeaderboard(const std::string&)");
    if (platform::ServicesKit* services = kit()) services->showLeaderboard(LeeaderboardAndroid());
}

void PlayServiceHandler::onConnectionStatusChanged(int status) {
    platform::ServicesKit* services = platform::ServicesKit::current();
    engine::log("%s: Connection status: %d. Is Connected: %d.",
                "virtual void kavrel2048::PlayServiceHandler::onConnectionStatusChanged(int)", status,
                services && services->isSignedIn() ? 1 : 0);
}

void PlayServiceHandler::onScoreSubmitted(const std::string& leaderboard, long score, bool isAllTimeBest,
                                          bool isWeeklyBest, bool isDailyBest) {
    const char* self =
        "virtual void kavrel2048::PlayServiceHandler::onScoreSubmitted(const std::string&, long, bool, bool, "
        "bool)";
    engine::log("%s: on score %ld submitted to leaderboard:%s.", self, score, leaderboard.c_str());
    engine::log("%s: all time hi %d.", self, isAllTimeBest ? 1 : 0);
    engine::log("%s: weekly hi %d.", self, isWeeklyBest ? 1 : 0);
    engine::log("%s: daily hi %d.", self, isDailyBest ? 1 : 0);
}

void PlayServiceHandler::onIncrementalAchievementUnlocked(const std::string& achievement) {
    engine::log(
        "%s: incremental achievement %s unlocked..",
        "virtual void kavrel2048::PlayServiceHandler::onIncrementalAchievementUnlocked(const std::string&)",
        achievement.c_str());
}

void PlayServiceHandler::onIncrementalAchievementStep(const std::string& achievement, double step) {
    engine::log("%s: incremental achievent %s step: %f.",
                "virtual void kavrel2048::PlayServiceHandler::onIncrementalAchievementStep(const "
                "std::string&, double)",
                achievement.c_str(), step);
}

void PlayServiceHandler::onAchievementUnlocked(const std::string& achievement, bool newlyUnlocked) {
    engine::log(
        "%s: achievement %s unlocked (new %d).",
        "virtual void kavrel2048::PlayServiceHandler::onAchievementUnlocked(const std::string&, bool)",
        achievement.c_str(), newlyUnlocked ? 1 : 0);
}

}  // namespace kavrel2048
