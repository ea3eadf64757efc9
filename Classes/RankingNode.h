// The friends' page of the pause menu: a login button while logged out, a
// view-ranking button once logged in.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "engine/ui/ControlButton.h"

namespace kavrel2048 {

class RankingNode : public BaseMenuNode {
public:
    static RankingNode* create();
    static RankingNode* node();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onEnter() override;
    void updateUI();

    void onLoginClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onViewRankingClicked(engine::Ref* sender, engine::ui::ControlEvent event);

protected:
    RankingNode() = default;

    engine::ui::ControlButton* btnLogin = nullptr;
    engine::ui::ControlButton* btnViewRanking = nullptr;
    engine::Sprite* spriteTxtLogin = nullptr;
    engine::Sprite* spriteTxtViewRanking = nullptr;
};

KAVREL_DECLARE_LOADER(RankingNode)

}  // namespace kavrel2048
