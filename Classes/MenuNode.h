// The main page of the pause menu: keep going, new game, how to play,
// feedback, statistics, sound on/off and the social-network shortcuts.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"
#include "engine/ui/ControlButton.h"

namespace kavrel2048 {

class MenuNode : public BaseMenuNode {
public:
    static MenuNode* create();
    static MenuNode* node();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onEnter() override;
    // Shows the sound button and the login shortcut that match the current state.
    void updateUI();

    void onKeepGoingClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onNewGameClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onHowToPlayClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onRateClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onStatisticClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onSoundClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onLoginClicked(engine::Ref* sender, engine::ui::ControlEvent event);
    void onLogoutClicked(engine::Ref* sender, engine::ui::ControlEvent event);

protected:
    MenuNode() = default;
    // The waiting dialog of a login started here has closed: tell the player,
    // or move on to the friends.

    engine::ui::ControlButton* btnKeepGoing = nullptr;
    engine::ui::ControlButton* btnNewGame = nullptr;
    engine::ui::ControlButton* btnHowToPlay = nullptr;
    engine::ui::ControlButton* btnRate = nullptr;
    engine::ui::ControlButton* btnStatistic = nullptr;
    engine::ui::ControlButton* btnSoundOn = nullptr;
    engine::ui::ControlButton* btnSoundOff = nullptr;
    engine::ui::ControlButton* btnLoginShortcut = nullptr;
    engine::ui::ControlButton* btnLogoutShortcut = nullptr;
};

KAVREL_DECLARE_LOADER(MenuNode)

}  // namespace kavrel2048
