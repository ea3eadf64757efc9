#include "PlayServiceHandler.h"

#include <mutex>

#include "engine/core/Log.h"
#include "platform/GameServices.h"

namespace kavrel2048 {

PlayServiceHandler* PlayServiceHandler::getInstance() {
    static std::once_flag once;
    static PlayServiceHandler* instance = nullptr;
    std::call_once(once, [] { instance = new PlayServiceHandler(); });
    return instance;
}

bool PlayServiceHandler::isConnected() {
    engine::log("%s.", "bool kavrel2048::PlayServiceHandler::isConnected()");
    platform::GameServices* services = platform::GameServices::current();
    return services && services->isConnected();
}

void PlayServiceHandler::signIn() {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::signIn()");
    if (platform::GameServices* services = platform::GameServices::current()) services->signIn();
}

void PlayServiceHandler::submitScore(const std::string& leaderboard, int score) {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::submitScore(const std::string&, int)");
    if (platform::GameServices* services = platform::GameServices::current())
        services->submitScore(leaderboard, score);
}

void PlayServiceHandler::showLeaderboard(const std::string& leaderboard) {
    engine::log("%s.", "void kavrel2048::PlayServiceHandler::showLeaderboard(const std::string&)");
    if (platform::GameServices* services = platform::GameServices::current())
        services->showLeaderboard(leaderboard);
}

}  // namespace kavrel2048
