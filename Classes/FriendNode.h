// One row of the friends' ranking: rank, picture, name and score. The
// picture comes from the cache or is downloaded while a spinner turns.
#pragma once

#include <string>

#include "BaseNode.h"
#include "GReaderUtils.h"

namespace engine {
class Label;
class Sprite;
}  // namespace engine

namespace kavrel2048 {

class FriendInfo;

class FriendNode : public BaseNode, public engine::MemberAssigner, public engine::NodeLoadedListener {
public:
    static constexpr float kSpinTime = 5.f;
    static constexpr float kSpinAngle = 3500.f;

    static FriendNode* create();
    static FriendNode* node();
    // The address of a player's picture; also its key in the caches.
    static std::string pictureLink(const std::string& id);

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    void initialize() override;
    void onEnter() override;
    void onChangeOrientation() override;

    void setRank(int rank);
    void setFriendInfo(FriendInfo* info);
    FriendInfo* getFriendInfo() const { return friendInfo; }
    void updateUI();

protected:
    FriendNode() = default;
    void onAvatarDownloaded(const std::string& link);
    // The picture fills the placeholder's width.
    void fitAvatar();

    engine::Sprite* avatar = nullptr;
    engine::Sprite* avatarSize = nullptr;
    engine::Label* txtRank = nullptr;
    engine::Label* txtName = nullptr;
    engine::Label* txtScore = nullptr;
    engine::Node* loadingNode = nullptr;
    engine::Sprite* circle = nullptr;
    FriendInfo* friendInfo = nullptr;
};

KAVREL_DECLARE_LOADER(FriendNode)

}  // namespace kavrel2048
