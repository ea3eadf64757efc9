#include "FacebookHandler.h"

#include <mutex>

#include "engine/core/Log.h"

namespace kavrel2048 {

FacebookHandler* FacebookHandler::getInstance() {
    static FacebookHandler* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { instance = new FacebookHandler(); });
    return instance;
}

bool FacebookHandler::isLogin() const { return false; }

void FacebookHandler::login() { engine::log("%s.", "void kavrel2048::FacebookHandler::login()"); }

void FacebookHandler::logout() { engine::log("%s.", "void kavrel2048::FacebookHandler::logout()"); }

void FacebookHandler::requestListFriendScore() {
    engine::log("%s.", "void kavrel2048::FacebookHandler::requestListFriendScore()");
}

}  // namespace kavrel2048
