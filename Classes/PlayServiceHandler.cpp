#include "PlayServiceHandler.h"

#include "engine/core/Log.h"
#include "engine/runtime/Device.h"
#include "platform/AppConfig.h"

namespace kavrel2048 {

const std::string& LeeaderboardAndroid() { return platform::AppConfig::get().leaderboardId; }

PlayServiceHandler* PlayServiceHandler::getInstance() {
    PlayServiceHandler* instance = engine::Singleton<PlayServiceHandler>::get();
    // Checking on every call, not just at construction, lets a plugin installed later receive this
    // handler too.
    instance->bindPlugin();
    return instance;
}

// Once per installed plugin: the process normally has one, tests swap theirs in.
void PlayServiceHandler::bindPlugin() {
    platform::GameServicesPlugin* plugin = platform::GameServicesPlugin::current();
    unsigned installation = platform::GameServicesPlugin::installation();
    if (installation == boundInstallation_) return;
    // Stored before init, so if init calls back into getInstance, the numbers already match and
    // the setup is not repeated. A null plugin stores its number as well, so the next attempt
    // comes with the next new number.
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
    KAVREL_LOG_CALL();
    platform::ServicesKit* services = kit();
    return services && services->isSignedIn();
}

void PlayServiceHandler::signin() {
    KAVREL_LOG_CALL();
    platform::ServicesKit* services = kit();
    if (services && !services->isSignedIn()) services->beginUserInitiatedSignIn();
}

void PlayServiceHandler::signout() {
    KAVREL_LOG_CALL();
    if (platform::ServicesKit* services = kit()) services->signOut();
}

void PlayServiceHandler::submitScore(const std::string&, int score) {
    KAVREL_LOG_CALL();
    platform::ServicesKit* services = kit();
    if (!services) return;
    // The sign-in runs on its own; this submission does not wait for it.
    if (!services->isSignedIn()) services->beginUserInitiatedSignIn();
    services->submitScore(LeeaderboardAndroid(), score);
    // Recorded even while the player is signed out, but not without a kit, since that case
    // returned above.
    submissions_.push_back({LeeaderboardAndroid(), score});
}

void PlayServiceHandler::showLeaderboard(const std::string&) {
    KAVREL_LOG_CALL();
    if (platform::ServicesKit* services = kit()) services->showLeaderboard(LeeaderboardAndroid());
}

void PlayServiceHandler::onConnectionStatusChanged(int status) {
    platform::ServicesKit* services = platform::ServicesKit::current();
    KAVREL_LOG_CALL_F(": Connection status: %d. Is Connected: %d.", status,
                      services && services->isSignedIn() ? 1 : 0);
    std::string notice = services ? services->failureNotice() : std::string();
    if (status == kSignInFailed && !notice.empty())
        engine::Device::showMessageBox(platform::AppConfig::get().networkName, notice);
}

void PlayServiceHandler::onScoreSubmitted(const std::string& leaderboard, long score, bool isAllTimeBest,
                                          bool isWeeklyBest, bool isDailyBest) {
    KAVREL_LOG_CALL_F(": on score %ld submitted to leaderboard:%s.", score, leaderboard.c_str());
    KAVREL_LOG_CALL_F(": all time hi %d.", isAllTimeBest ? 1 : 0);
    KAVREL_LOG_CALL_F(": weekly hi %d.", isWeeklyBest ? 1 : 0);
    KAVREL_LOG_CALL_F(": daily hi %d.", isDailyBest ? 1 : 0);
}

void PlayServiceHandler::onIncrementalAchievementUnlocked(const std::string& achievement) {
    KAVREL_LOG_CALL_F(": incremental achievement %s unlocked..", achievement.c_str());
}

void PlayServiceHandler::onIncrementalAchievementStep(const std::string& achievement, double step) {
    KAVREL_LOG_CALL_F(": incremental achievent %s step: %f.", achievement.c_str(), step);
}

void PlayServiceHandler::onAchievementUnlocked(const std::string& achievement, bool newlyUnlocked) {
    KAVREL_LOG_CALL_F(": achievement %s unlocked (new %d).", achievement.c_str(), newlyUnlocked ? 1 : 0);
}

}  // namespace kavrel2048
