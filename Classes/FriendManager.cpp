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

FriendInfo* FriendManager::updateFriend(const FriendInfo& info) {
    KAVREL_LOG_CALL();
    FriendInfo* stored = nullptr;
    for (const auto& record : friends_) {
        if (record->getId() != info.getId()) continue;
        if (record->getScore() < info.getScore()) record->setScore(info.getScore());
        record->setName(info.getName());
        stored = record.get();
    }
    if (!stored) {
        friends_.push_back(std::make_unique<FriendInfo>(info));
        stored = friends_.back().get();
    }
    sort();
    return stored;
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
    std::string me = facebook->getMeId();
    for (const auto& record : friends_)
        if (record->getId() == me) return record.get();
    return nullptr;
}

void FriendManager::updateMe(int score) {
    FriendInfo* me = getMe();
    if (me && me->getScore() < score) me->setScore(score);
}

FriendInfo* FriendManager::addMe(const std::string& userId) {
    auto* settings = engine::Settings::getInstance();
    settings->setStringForKey("ME_FB_ID", userId);
    return updateFriend(FriendInfo(userId, "Me", StoredGame::best()));
}

void FriendManager::clear() { friends_.clear(); }

}  // namespace kavrel2048
