// The last page of the pause menu: one button that opens the store page of
// the developer's other games.
#pragma once

#include <string>

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "engine/ui/ControlButton.h"

namespace kavrel2048 {

class MoreGameNode : public BaseMenuNode {
public:
    // Lets the button's press show before the store takes over the screen.
    static constexpr float kOpenDelay = 0.3f;

    static MoreGameNode* create();
    static MoreGameNode* node();
    // The developer's page in the store, from the application's configuration.
    static std::string LinkMoreGames();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onMoreGamesClicked(engine::Ref* sender, engine::ui::ControlEvent event);

protected:
    engine::ui::ControlButton* btnMoreGames = nullptr;
};

KAVREL_DECLARE_LOADER(MoreGameNode)

}  // namespace kavrel2048
