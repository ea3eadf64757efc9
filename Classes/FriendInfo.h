// One player of the friends' ranking: the social-network id, the name shown
// and the best score known.
#pragma once

#include <string>

namespace kavrel2048 {

class FriendInfo {
public:
    FriendInfo() = default;
    FriendInfo(std::string id, std::string name, int score)
        : id_(std::move(id)), name_(std::move(name)), score_(score) {}

    const std::string& getId() const { return id_; }
    void setId(const std::string& id) { id_ = id; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int getScore() const { return score_; }
    void setScore(int score) { score_ = score; }

private:
    std::string id_;
    std::string name_;
    int score_ = 0;
};

}  // namespace kavrel2048
