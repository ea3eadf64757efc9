// The players of the friends' ranking, best score first. Owns the records;
// ids are unique.
#pragma once

#include <memory>
#include <string>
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
    void sort();
    // The player's own record; none while logged out.
    FriendInfo* getMe() const;
    // Raises the own record's score (without sorting again).
    void updateMe(int score);
    // The player's own record: the id (also stored as "ME_FB_ID"), "Me", and
    // the stored best score.
    FriendInfo* addMe(const std::string& userId);
    // Forgets everyone: the records belonged to another network's accounts.
    void clear();

private:
    friend class engine::Singleton<FriendManager>;
    FriendManager() = default;
    std::vector<std::unique_ptr<FriendInfo>> friends_;
};

}  // namespace kavrel2048
