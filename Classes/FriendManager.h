// The players of the friends' ranking, best score first. Owns the records;
// ids are unique.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "FriendInfo.h"
#include "engine/core/Singleton.h"

namespace kavrel2048 {

class FriendManager {
public:
    static FriendManager* getInstance();

    // When logged in: the player's own record and a request for the scores.
    void initialize();
    std::vector<FriendInfo*> getFriends() const;
    // Merges info (a score is never lowered) and answers the stored record.
    FriendInfo* updateFriend(const FriendInfo& info);
    // Merges a whole reply in one pass and sorts once, in time that grows
    // with the rows, not with rows times the list.
    void updateFriends(const std::vector<FriendInfo>& rows);
    // The record with this id, or none.
    FriendInfo* find(const std::string& id) const;
    void sort();
    // The player's own record; none while logged out.
    FriendInfo* getMe() const;
    // Raises the own record's score (without sorting again).
    void updateMe(int score);
    // The player's own record: the id (also stored as "ME_FB_ID"), "Me", and
    // the stored best score.
    FriendInfo* addMe(const std::string& userId);
    // Forgets everyone: the records belonged to another account (or another
    // network's accounts).
    void clear();

private:
    friend class engine::Singleton<FriendManager>;
    FriendManager() = default;
    FriendInfo* merge(const FriendInfo& info);
    std::vector<std::unique_ptr<FriendInfo>> friends_;
    std::unordered_map<std::string, FriendInfo*> byId_;
};

}  // namespace kavrel2048
