#include "TutorialScreen.h"

#include <algorithm>
#include <new>

#include "AnalyticManager.h"
#include "GUtils.h"
#include "MainPlayScene.h"
#include "OrientationManager.h"
#include "SoundManager.h"
#include "Tutorial.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"
#include "engine/ui/ImageButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PageView.h"

namespace kavrel2048 {

TutorialScreen* TutorialScreen::create() {
    return engine::initAutoreleased(new (std::nothrow) TutorialScreen());
}

engine::Scene* TutorialScreen::scene(bool fromMenu) {
    KAVREL_LOG_CALL();
    auto* screen = dynamic_cast<TutorialScreen*>(GReaderUtils::openNode("TutorialScreen"));
    if (!screen) return nullptr;
    engine::Scene* scene = engine::Scene::create();
    if (!scene) return nullptr;
    // Set only after the layout was opened, so code that runs during loading can't rely on it yet.
    screen->fromMenu = fromMenu;
    scene->addChild(screen);
    return scene;
}

void TutorialScreen::initialize() {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("OpenTutorial");
    // Without a container pageView stays null, which autoPage and onChangeOrientation check for.
    if (!container) return;

    pageView = GUtils::addPageView(container);
    pageView->setPosition(engine::Vec2(0.f, 0.f));

    for (int i = 0; i < kPageCount; ++i) {
        engine::ui::Layout* page = engine::ui::Layout::create();
        page->setContentSize(pageView->getContentSize());
        // A page whose picture can't be loaded is still inserted, just blank. That keeps the page
        // numbers intact and the last page present for the button below.
        if (Tutorial* tutorial = Tutorial::node(i + 1)) page->addChild(tutorial);
        pageView->insertPage(page, i);
    }
    autoPageIndex = 0;
    pageView->setCurrentPageIndex(0);

    letPlayButton = engine::ui::ImageButton::create("bnt-letplay.png", "bnt-letplay.png", "bnt-letplay.png");
    if (letPlayButton) {
        letPlayButton->setName("letPlayButton");
        letPlayButton->setScale9Enabled(true);
        letPlayButton->setSwallowTouches(true);
        letPlayButton->setPressedActionEnabled(true);
        letPlayButton->addClickEventListener([this](engine::Ref*) { onLetPlayClicked(); });
        // Child of the last page, so it scrolls into view with it; the hand below belongs to the
        // first page in the same way.
        pageView->getItem(kPageCount - 1)->addChild(letPlayButton);
    }

    handSprite = engine::Sprite::createWithSpriteFrameName("hand-gesture.png");
    if (handSprite) {
        handSprite->setName("handSprite");
        pageView->getItem(0)->addChild(handSprite);
    }
}

void TutorialScreen::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    // Back from a scene pushed above: keep the one paging timer there is.
    stopAllActionsByTag(kAutoPageTag);
    // The delay comes before the call, so the first page stays for a full period, also after
    // coming back to this screen.
    auto* paging = engine::RepeatForever::create(engine::Sequence::create(
        engine::DelayTime::create(kAutoPagePeriod), engine::CallFunc::create([this] { autoPage(); })));
    paging->setTag(kAutoPageTag);
    runAction(paging);
}

// Left alone with three pages, the first two ticks scroll to pages 1 and 2, the third raises the
// index to 3 without scrolling, and the fourth stops the timer.
void TutorialScreen::autoPage() {
    KAVREL_LOG_CALL();
    if (!pageView) return;
    // The player turned a page by hand: this is the last automatic step.
    if (autoPageIndex != pageView->getCurrentPageIndex()) stopAllActionsByTag(kAutoPageTag);
    if (autoPageIndex < kPageCount) {
        ++autoPageIndex;
        // The view would clamp an index past the end; that step must not move it.
        if (autoPageIndex < kPageCount) pageView->scrollToPage(autoPageIndex);
    } else {
        stopAllActionsByTag(kAutoPageTag);
    }
}

bool TutorialScreen::onBackKey() {
    // On the first start the key is left unhandled here; opened from the menu, it acts like the
    // button.
    if (!fromMenu) return false;
    onLetPlayClicked();
    return true;
}

void TutorialScreen::onLetPlayClicked() {
    KAVREL_LOG_CALL();
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    auto* director = engine::Director::getInstance();
    if (fromMenu) {
        // From the menu the scene below is still there to return to; on the first start there is
        // none, so a new game takes this one's place.
        director->popScene();
    } else {
        director->replaceScene(MainPlayScene::createScene(false));
    }
}

void TutorialScreen::onChangeOrientation() {
    KAVREL_LOG_CALL();
    BaseScreen::onChangeOrientation();
    if (!pageView || !container) return;
    bool landscape = OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape;
    engine::Size win = engine::Director::getInstance()->getWinSize();
    float shortSide = std::min(win.width, win.height);

    pageView->setContentSize(container->getContentSize());
    const auto& pages = pageView->getItems();
    for (size_t i = 0; i < pages.size(); ++i) {
        engine::ui::Layout* page = pages[i];
        // Pages don't follow the view by themselves here; the normalized positions below are
        // fractions of the page size, so it must be current.
        page->setContentSize(pageView->getContentSize());
        for (engine::Node* child : page->getChildren()) {
            auto* tutorial = dynamic_cast<Tutorial*>(child);
            if (!tutorial) continue;
            tutorial->setScale(1.f);
            engine::Size size = tutorial->getContentSize();
            float longest = std::max(size.width, size.height);
            // Fits the longer side into 90% of the window's short side, whichever way the device
            // is held. With a 960 x 640 window and a 500 x 800 picture the scale is 640 / 800 *
            // 0.9 = 0.72, making the long side 576. The check above avoids dividing by zero.
            if (longest > 0.f) tutorial->setScale(shortSide / longest * 0.9f);
            tutorial->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
            tutorial->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
            // The last picture steps aside in landscape to leave room for the button.
            if (i == pages.size() - 1 && landscape) {
                // Anchor and position both move to the left edge, so the picture starts there
                // instead of being cut in half by it.
                tutorial->setAnchorPoint(engine::Vec2(0.f, 0.5f));
                tutorial->setNormalizedPosition(engine::Vec2(0.f, 0.5f));
            }
        }
    }
    if (letPlayButton)
        letPlayButton->setNormalizedPosition(landscape ? engine::Vec2(0.8f, 0.5f)
                                                       : engine::Vec2(0.5f, 0.175f));
    if (handSprite) {
        // Anchored at its bottom centre, so the heights below tell where the hand's lower edge
        // sits.
        handSprite->setAnchorPoint(engine::Vec2(0.5f, 0.f));
        handSprite->setNormalizedPosition(landscape ? engine::Vec2(0.55f, 0.1f)
                                                    : engine::Vec2(0.55f, 0.175f));
    }
}

}  // namespace kavrel2048
