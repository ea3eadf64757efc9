// The friends' ranking: a back button, the title and a scrolling list of
// the player and the player's friends, best first, filled afresh on every
// opening once the network has answered.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "engine/ui/ControlButton.h"

namespace engine {
class Scene;
class Sprite;
namespace ui {
class ListView;
}
}  // namespace engine

namespace kavrel2048 {

class FriendInfo;
class WaitingDialog;

class FriendRankingScreen : public BaseScreen {
public:
    static constexpr float kRequestDelay = 0.5f;
    // Rows built, and so pictures asked for, at most: the best ones, plus the
    // player's own row when it ranks below them.
    static constexpr size_t kMaxRows = 100;

    static engine::Scene* scene();
    static FriendRankingScreen* create();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onEnterTransitionDidFinish() override;
    void onChangeOrientation() override;
    void onBackClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    bool onBackKey() override;

    engine::ui::ListView* getListView() const { return listView; }

protected:
    FriendRankingScreen() = default;
    void requestScores();
    void fillList(WaitingDialog* waiting);
    void addRow(FriendInfo* info, int rank);

    engine::ui::ControlButton* btnBack = nullptr;
    engine::Sprite* header = nullptr;
    engine::Node* listFriendNode = nullptr;
    engine::ui::ListView* listView = nullptr;
};

KAVREL_DECLARE_LOADER(FriendRankingScreen)

}  // namespace kavrel2048
