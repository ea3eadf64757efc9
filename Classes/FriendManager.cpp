#include "FriendManager.h"

#include <algorithm>

#include "FacebookHandler.h"
#include "StoredGame.h"
#include "engine/core/Log.h"
#include "engine/files/Settings.h"

namespace kavrel2048 {

FriendManager* FriendManager::getInstance() {
    return engine::Singleton<FriendManager>::get([](FriendManager& manager) { manager.initialize(); });
}

void FriendManager::initialize() {
    KAVREL_LOG_CALL();
    FacebookHandler* facebook = FacebookHandler::getInstance();
    if (!facebook->isLogin()) return;
    addMe(facebook->getUserId());
    facebook->requestListFriendScore();
}

std::vector<FriendInfo*> FriendManager::getFriends() const {
    std::vector<FriendInfo*> out;
    out.reserve(friends_.size());
    for (const auto& info : friends_) out.push_back(info.get());
    return out;
}

FriendInfo* FriendManager::merge(const FriendInfo& info) {
    auto found = byId_.find(info.getId());
    if (found != byId_.end()) {
        FriendInfo* record = found->second;
        if (record->getScore() < info.getScore()) record->setScore(info.getScore());
        record->setName(info.getName());
        return record;
    }
    friends_.push_back(std::make_unique<FriendInfo>(info));
    FriendInfo* stored = friends_.back().get();
    byId_.emplace(stored->getId(), stored);
    return stored;
}

FriendInfo* FriendManager::updateFriend(const FriendInfo& info) {
    KAVREL_LOG_CALL();
    FriendInfo* stored = merge(info);
    sort();
    return stored;
}

void FriendManager::updateFriends(const std::vector<FriendInfo>& rows) {
    KAVREL_LOG_CALL();
    byId_.reserve(byId_.size() + rows.size());
    for (const FriendInfo& row : rows) merge(row);
    sort();
}

FriendInfo* FriendManager::find(const std::string& id) const {
    auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

void FriendManager::sort() {
    std::sort(friends_.begin(), friends_.end(),
              [](const std::unique_ptr<FriendInfo>& a, const std::unique_ptr<FriendInfo>& b) {
                  return a->getScore() > b->getScore();
              });
}

FriendInfo* FriendManager::getMe() const {
    FacebookHandler* facebook = FacebookHandler::getInstance();
    if (friends_.empty() || !facebook->isLogin()) return nullptr;
    return find(facebook->getMeId());
}

void FriendManager::updateMe(int score) {
    FriendInfo* me = getMe();
    if (me && me->getScore() < score) me->setScore(score);
}

FriendInfo* FriendManager::addMe(const std::string& userId) {
    auto* settings = engine::Settings::getInstance();
    settings->setStringForKey("ME_FB_ID", userId);
    // Once the solver has played, the friends see the hand's best only.
    const int handBest = StoredGame::handBest();
    return updateFriend(FriendInfo(userId, "Me", handBest >= 0 ? handBest : StoredGame::best()));
}

void FriendManager::clear() {
    byId_.clear();
    friends_.clear();
}

}  // namespace kavrel2048
