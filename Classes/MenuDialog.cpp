#include "MenuDialog.h"

#include <algorithm>

#include "BaseScreen.h"
#include "EventNaming.h"
#include "GUtils.h"
#include "HighScoreNode.h"
#include "MenuNode.h"
#include "MoreGameNode.h"
#include "OrientationManager.h"
#include "RankingNode.h"
#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PageView.h"

namespace kavrel2048 {
namespace {

constexpr float kWidthShare = 0.82f;
constexpr float kPortraitHeightShare = 0.6f;
constexpr float kLandscapeHeightShare = 0.7f;
constexpr float kHighScorePageScale = 1.1f;
// Gap between the bottom of the tallest page and the dots.
constexpr float kIndicatorGap = 18.f;

}  // namespace

MenuDialog* MenuDialog::create() { return engine::initAutoreleased(new (std::nothrow) MenuDialog()); }

MenuDialog* MenuDialog::dialog() {
    KAVREL_LOG_CALL();
    // Null when the layout's root is not a MenuDialog, so the result needs a check.
    return dynamic_cast<MenuDialog*>(GReaderUtils::openNode("MenuDialog"));
}

// The base class gets the first chance to claim a name. A node of the wrong type is logged but
// still counts as claimed, which leaves blurBackground null.
bool MenuDialog::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (CusttomDialog::onAssignMember(target, memberName, node)) return true;
    if (target != this || memberName != "blurBackground") return false;
    blurBackground = dynamic_cast<engine::LayerColor*>(node);
    if (!blurBackground) logMissingMember(__FILE__, "MenuDialog::onAssignMember", __LINE__);
    return true;
}

std::vector<BaseMenuNode*> MenuDialog::createPages() {
    // A page whose layout cannot be read is left out; the indices below
    // follow the pages that are there.
    std::vector<BaseMenuNode*> pages;
    // -1 matches no page, so nothing gets the extra scale when the high score page is absent.
    highScorePageIndex_ = -1;
    if (HighScoreNode* best = HighScoreNode::node()) {
        highScorePageIndex_ = static_cast<int>(pages.size());
        pages.push_back(best);
    }
    if (RankingNode* ranking = RankingNode::node()) pages.push_back(ranking);
    // Taken before the push, so it is the main page's own index: 2 with both earlier pages
    // present, 1 with one of them missing. If the main page itself is missing it may point past
    // the end, which showSavedPage() clamps.
    mainPageIndex_ = static_cast<int>(pages.size());
    if (MenuNode* main = MenuNode::node()) pages.push_back(main);
    if (MoreGameNode* more = MoreGameNode::node()) pages.push_back(more);
    return pages;
}

void MenuDialog::initialize() {
    KAVREL_LOG_CALL();
    if (!container) return;
    pageView = GUtils::addPageView(container);
    pageView->setPosition(0.f, 0.f);
    pageView->setPropagateTouchEvents(true);

    for (BaseMenuNode* page : createPages()) {
        engine::ui::Layout* holder = engine::ui::Layout::create();
        holder->setContentSize(pageView->getContentSize());
        holder->addChild(page);
        page->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
        // Inserting at the current count appends, which keeps the page view's order equal to the
        // indices noted in createPages().
        pageView->insertPage(holder, static_cast<int>(pageView->getItems().size()));
    }
    savedPageIndex = mainPageIndex_;
    showSavedPage();
}

void MenuDialog::onEnter() {
    KAVREL_LOG_CALL();
    CusttomDialog::onEnter();
    addEventListener(EventNaming::HideMenuDialog, [this](engine::EventCustom*) { hide(); });
    addEventListener(EventNaming::MoveToRankingFriendPage, [this](engine::EventCustom*) {
        savedPageIndex = mainPageIndex_;
        showSavedPage();
    });
    // Entering the stage resumes every node: after a screen pushed from the
    // menu is popped, the play scene must go back to sleep under the menu.
    GUtils::pauseAll(engine::Director::getInstance()->getRunningScene());
    // Has to come after the pause above, which also reaches the dialog when it is part of the
    // running scene.
    GUtils::resumeAll(this);
}

void MenuDialog::pause() {
    KAVREL_LOG_CALL();
    CusttomDialog::pause();
    if (pageView) savedPageIndex = pageView->getCurrentPageIndex();
}

void MenuDialog::onChangeOrientation() {
    KAVREL_LOG_CALL();
    CusttomDialog::onChangeOrientation();
    if (container) container->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
    engine::Size win = engine::Director::getInstance()->getWinSize();
    bool landscape = OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape;
    float heightShare = landscape ? kLandscapeHeightShare : kPortraitHeightShare;

    if (blurBackground) {
        // Twice the window, so that it still covers the screen while the dialog pops in from 0.6.
        blurBackground->setContentSize(engine::Size(win.width * 2.f, win.height * 2.f));
        blurBackground->setPosition(-win.width, -win.height);
    }
    if (!pageView) return;
    pageView->setContentSize(win);
    pageView->setAnchorPoint(engine::Vec2(0.5f, 0.5f));

    float tallest = 0.f;
    const auto& items = pageView->getItems();
    for (size_t i = 0; i < items.size(); ++i) {
        items[i]->setContentSize(pageView->getContentSize());
        for (engine::Node* child : items[i]->getChildren()) {
            auto* page = dynamic_cast<BaseMenuNode*>(child);
            if (!page) continue;
            page->setScale(1.f);
            engine::Size size = page->getContentSize();
            // An empty page would divide by zero below; it keeps scale 1 and has no say in where
            // the dots go.
            if (size.width <= 0.f || size.height <= 0.f) continue;
            // The tighter limit wins. A 600x800 page in a 720x1280 portrait window gets min(1.2 *
            // 0.82, 1.6 * 0.6) = min(0.984, 0.96) = 0.96.
            float scale =
                std::min(win.width / size.width * kWidthShare, win.height / size.height * heightShare);
            page->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
            if (static_cast<int>(i) == highScorePageIndex_) scale *= kHighScorePageScale;
            page->setScale(scale);
            tallest = std::max(tallest, size.height * scale);
        }
    }
    // With a 1280 high window and a tallest page of 768, the dots sit at 512 / 2 - 18 = 238. The
    // lower bound keeps them on screen when a page nearly fills the height.
    float dotsY = std::max(kIndicatorGap, (win.height - tallest) / 2.f - kIndicatorGap);
    pageView->setIndicatorPosition(engine::Vec2(win.width / 2.f, dotsY));
    showSavedPage();
}

// Asks only the page now showing, since the others lie off to the side. With no page to ask, the
// touch does not count as outside.
bool MenuDialog::isTouchOutSize(engine::Touch* touch) {
    if (!pageView) return false;
    engine::ui::Layout* current = pageView->getItem(pageView->getCurrentPageIndex());
    if (!current) return false;
    for (engine::Node* child : current->getChildren()) {
        auto* page = dynamic_cast<BaseMenuNode*>(child);
        if (page && page->isTouchOutSize(touch)) return true;
    }
    return false;
}

bool MenuDialog::dissmisDialogWhenTouchOutSize() { return true; }

void MenuDialog::showSavedPage() {
    // An empty page view would make last -1, and std::clamp needs its lower bound not to exceed
    // the upper.
    if (!pageView || pageView->getItems().empty()) return;
    int last = static_cast<int>(pageView->getItems().size()) - 1;
    savedPageIndex = std::clamp(savedPageIndex, 0, last);
    pageView->setCurrentPageIndex(savedPageIndex);
}

bool MenuDialog::onBackKey() {
    for (engine::Node* node : GUtils::getDescendant(this))
        if (auto* main = dynamic_cast<MenuNode*>(node)) {
            // Back acts as a tap on the main page's keep-going button, so the handler must cope
            // with a null sender. The base handling is used only when no main page was loaded.
            main->onKeepGoingClicked(nullptr, engine::ui::ControlEvent::TouchUpInside);
            return true;
        }
    return CusttomDialog::onBackKey();
}

}  // namespace kavrel2048
