// The how-to-play screen: three picture pages in a page view that turns by
// itself every 2.5 s until the player takes over; the last page's button
// starts a game or goes back to the menu.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"

namespace engine {
class Scene;
class Sprite;
namespace ui {
class ImageButton;
class PageView;
}  // namespace ui
}  // namespace engine

namespace kavrel2048 {

class TutorialScreen : public BaseScreen {
public:
    static constexpr int kPageCount = 3;
    static constexpr float kAutoPagePeriod = 2.5f;
    static constexpr int kAutoPageTag = 100;

    static TutorialScreen* create();
    // fromMenu: pushed over the play scene from the menu (the button pops
    // back); otherwise the button replaces the screen with a new game.
    static engine::Scene* scene(bool fromMenu);

    void initialize() override;
    void onEnter() override;
    void onChangeOrientation() override;
    // Opened from the menu, back goes back there; the first-start tutorial ignores it.
    bool onBackKey() override;

    bool isFromMenu() const { return fromMenu; }

protected:
    void autoPage();
    void onLetPlayClicked();

    engine::ui::PageView* pageView = nullptr;
    engine::ui::ImageButton* letPlayButton = nullptr;
    engine::Sprite* handSprite = nullptr;
    bool fromMenu = false;
    int autoPageIndex = 0;
};

KAVREL_DECLARE_LOADER(TutorialScreen)

}  // namespace kavrel2048
