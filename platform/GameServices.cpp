#include "platform/GameServices.h"

#include <atomic>

#include "engine/core/Log.h"

namespace platform {
namespace {
std::atomic<GameServices*> currentServices{nullptr};
}  // namespace

GameServices* GameServices::current() { return currentServices.load(std::memory_order_acquire); }

void GameServices::setCurrent(GameServices* services) { currentServices.store(services, std::memory_order_release); }

void DesktopGameServices::signIn() { engine::log("GameServices: no leaderboard service here, sign-in skipped"); }

void DesktopGameServices::submitScore(const std::string& leaderboardId, int score) {
    engine::log("GameServices: no leaderboard service here, score %d for '%s' dropped", score, leaderboardId.c_str());
}

void DesktopGameServices::showLeaderboard(const std::string& leaderboardId) {
    engine::log("GameServices: no leaderboard service here, leaderboard '%s' not shown", leaderboardId.c_str());
}

}  // namespace platform
