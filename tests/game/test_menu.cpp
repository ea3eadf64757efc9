// The pause menu over a running game: what it pauses, its pages, each
// button of the main page, dialogs stacked over it, screens pushed from it
// and turning the device while it is open.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "DialogManager.h"
#include "FeedbackDialog.h"
#include "GameApplication.h"
#include "HighScoreNode.h"
#include "MainPlayScene.h"
#include "MenuDialog.h"
#include "MenuNode.h"
#include "MoreGameNode.h"
#include "OrientationManager.h"
#include "PlayTestSupport.h"
#include "RankingNode.h"
#include "StatisticScreen.h"
#include "Tutorial.h"
#include "TutorialScreen.h"
#include "WaitingDialog.h"
#include "app/SessionRecorder.h"
#include "engine/events/EventDispatcher.h"
#include "engine/files/Settings.h"
#include "engine/layout/LayoutReader.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Device.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PageView.h"

namespace {

using kavrel2048::DialogManager;
using kavrel2048::MenuDialog;
using kavrel2048::MenuNode;

const char* const kClick = "sfx_button_touch.mp3";
constexpr double kShown = 0.4;      // past the 0.35 s pop-in
// KeepGoingClosesTheMenuAndTheBoardPlaysAgain checks on both sides of this time: after 0.39 s the
// menu is still attached to the scene, after 0.49 s it is gone.
constexpr double kHideTime = 0.42;  // the standard pop-out

class Menu : public playtest::PlayTest {
protected:
    void SetUp() override {
        playtest::PlayTest::SetUp();
        auto* loaders = engine::NodeLoaderLibrary::getInstance();
        loaders->registerNodeLoader("MenuDialog", kavrel2048::MenuDialogLoader::loader());
        loaders->registerNodeLoader("MenuNode", kavrel2048::MenuNodeLoader::loader());
        loaders->registerNodeLoader("MoreGameNode", kavrel2048::MoreGameNodeLoader::loader());
        loaders->registerNodeLoader("HighScoreNode", kavrel2048::HighScoreNodeLoader::loader());
        loaders->registerNodeLoader("RankingNode", kavrel2048::RankingNodeLoader::loader());
        loaders->registerNodeLoader("WaitingDialog", kavrel2048::WaitingDialogLoader::loader());
        loaders->registerNodeLoader("FeedbackDialog", kavrel2048::FeedbackDialogLoader::loader());
        loaders->registerNodeLoader("StatisticScreen", kavrel2048::StatisticScreenLoader::loader());
        loaders->registerNodeLoader("TutorialScreen", kavrel2048::TutorialScreenLoader::loader());
        loaders->registerNodeLoader("Tutorial", kavrel2048::TutorialLoader::loader());
        launch();
        testsupport::headless::recorded().clearShown();
        // What the play scene does with the menu it opened, unless it has done so already.
        engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            "evenhideMenu", [this](engine::EventCustom*) {
                // A menu already hidden has left the dialog stack, so the menuOpen() test keeps a
                // late event from hiding it a second time.
                if (menuOpen()) menu_->hide();
            });
    }

    // The order matters: the dialogs close while the menu object and the engine are still alive,
    // then the fixture drops its reference, and only then does the base class tear down.
    void TearDown() override {
        closeDialogs();
        menu_.reset();
        playtest::PlayTest::TearDown();
    }

    // The dialog manager outlives the test: leave its stack empty.
    void closeDialogs() {
        // This refers to the manager's live list, so empty() and back() see the stack as it is
        // after each hide.
        const auto& open = DialogManager::getInstance()->getDialogs();
        // Closes from the top down, because a dialog covered by another refuses to hide. The limit
        // of four rounds ends the loop even if a dialog never leaves the stack.
        for (int i = 0; i < 4 && !open.empty(); ++i) {
            open.back()->hide();
            // Longer than the 0.42 s pop-out, so one dialog is gone before the next is asked to
            // hide.
            step(0.5);
        }
    }

    // The assertion in here only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Calling it again replaces the menu held
    // from the previous round, which should be closed by then.
    void openMenu() {
        menu_.reset(MenuDialog::dialog());
        ASSERT_TRUE(menu_);
        // The test creates the menu itself instead of going through the play scene, so it has to
        // hand the scene its pointer. menu_ keeps the object alive behind it.
        play()->menuDialog = menu_.get();
        menu_->show();
        step(kShown);
        // The sound test reads the queue straight after a tap; a sound left over from opening the
        // menu would be taken for the click.
        drainSounds();
    }

    engine::ui::PageView* pages() const { return menu_->getPageView(); }

    // Returns the first child of type T in the holder at that index, or null if there is no such
    // item or it holds another kind of page. A non-null result therefore confirms both the
    // position and the type.
    template <class T>
    T* pageAt(int index) const {
        engine::ui::Layout* holder = pages()->getItem(index);
        if (!holder) return nullptr;
        for (engine::Node* child : holder->getChildren())
            if (auto* page = dynamic_cast<T*>(child)) return page;
        return nullptr;
    }

    engine::Node* byName(const std::string& name) const { return menu_->findByName(name); }

    // Presses and releases at the node's centre, converted to world space so that the page's scale
    // and position are accounted for. No time passes between down and up. A null node fails the
    // test here but does not stop the caller.
    void tap(engine::Node* node, int id = 7) {
        ASSERT_NE(node, nullptr);
        engine::Size size = node->getContentSize();
        engine::Vec2 p = node->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
        input()->touchDown(id, p);
        input()->touchUp(id, p);
    }
    void tap(const std::string& name) { tap(byName(name)); }

    // Asks the dialog stack, not the scene: a hidden menu leaves the stack at once but stays
    // attached to its parent until the pop-out ends.
    bool menuOpen() const {
        const auto& open = DialogManager::getInstance()->getDialogs();
        return std::find(open.begin(), open.end(), menu_.get()) != open.end();
    }

    // A lone 2 at the top right: a swipe down moves it to the bottom right.
    // (Down, so that the same swipe on an open menu does not turn its pages.)
    void setLoneTile() {
        const int cells[4][4] = {{0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        setBoard(cells);
    }
    // Starts above the menu's panel, where no button of the menu takes the touch.
    bool swipeDownMoves() {
        engine::Size win = engine::Director::getInstance()->getWinSize();
        engine::Vec2 start(win.width / 2.f, win.height * 0.93f);
        input()->touchDown(3, start);
        input()->touchMove(3, start + engine::Vec2(0, -60));
        input()->touchUp(3, start + engine::Vec2(0, -60));
        step(0.3);
        return play()->session.board.cells[3][3] == 2;
    }

    // An owning reference, so tests can still ask the menu for its parent after it has closed and
    // left the scene.
    engine::RefPtr<MenuDialog> menu_;
};

TEST_F(Menu, OpensOnTheMainPageOverAPausedGame) {
    setLoneTile();
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_EQ(menu_->getParent(), engine::Director::getInstance()->getRunningScene());

    int main = menu_->getMainPageIndex();
    EXPECT_EQ(pages()->getCurrentPageIndex(), main);
    EXPECT_NE(pageAt<MenuNode>(main), nullptr);
    const auto& dots = pages()->getIndicatorNode()->getChildren();
    ASSERT_EQ(dots.size(), pages()->getItems().size());
    for (size_t i = 0; i < dots.size(); ++i) {
        SCOPED_TRACE("dot " + std::to_string(i));
        EXPECT_EQ(dots[i]->getColor(), static_cast<int>(i) == main ? engine::Color3B(255, 255, 0)
                                                                   : engine::Color3B(255, 255, 255));
    }

    EXPECT_FALSE(swipeDownMoves()) << boardText();
    EXPECT_EQ(play()->session.board.cells[0][3], 2);
}

TEST_F(Menu, PagesTurnBySwipingAndTheOtherGamesPageFollowsTheMainPage) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    int main = menu_->getMainPageIndex();
    // Dragging to the left brings in the page with the next higher index, and dragging back to the
    // right returns to the main page.
    drag(-200, 0);
    step(0.3);
    EXPECT_EQ(pages()->getCurrentPageIndex(), main + 1);
    EXPECT_NE(pageAt<kavrel2048::MoreGameNode>(main + 1), nullptr);
    drag(200, 0);
    step(0.3);
    EXPECT_EQ(pages()->getCurrentPageIndex(), main);
}

TEST_F(Menu, KeepGoingClosesTheMenuAndTheBoardPlaysAgain) {
    setLoneTile();
    ASSERT_NO_FATAL_FAILURE(openMenu());
    tap("btnKeepGoing");
    EXPECT_EQ(eventCount("ClickKeepGoing"), 1);
    EXPECT_FALSE(menuOpen());

    // 0.39 s into a 0.42 s pop-out: the menu has left the dialog stack but is still in the scene,
    // and the game must still be paused.
    step(kHideTime - 0.03);
    EXPECT_NE(menu_->getParent(), nullptr) << "still popping out";
    EXPECT_FALSE(swipeDownMoves()) << "the board wakes only when the menu is gone";
    step(0.1);
    EXPECT_EQ(menu_->getParent(), nullptr);
    EXPECT_GE(playedCount(kClick), 1);

    EXPECT_TRUE(swipeDownMoves()) << boardText();
}

TEST_F(Menu, NewGameReplacesTheSceneAfterTheMenuHasClosed) {
    // Twelve tiles and a score of 500 cannot be mistaken for a fresh game, which starts with two
    // tiles and a score of 0.
    const int cells[4][4] = {{2, 4, 8, 16}, {32, 64, 2, 4}, {8, 16, 32, 64}, {0, 0, 0, 0}};
    setBoard(cells);
    play()->SetScore(500);
    // Kept only to compare addresses. It must not be dereferenced after the replacement, when the
    // old scene may be destroyed.
    MainPlayScene* old = play();
    ASSERT_NO_FATAL_FAILURE(openMenu());

    tap("btnNewGame");
    EXPECT_EQ(eventCount("ClickNewGame"), 1);
    // Lands in the narrow gap between the end of the pop-out at 0.42 s and the scene change at
    // 0.45 s. The next step brings the total to 0.495 s, past the change.
    step(0.445);
    EXPECT_EQ(play(), old) << "replaced before 0.45 s";
    EXPECT_EQ(menu_->getParent(), nullptr) << "the menu closes first";
    step(0.05);
    ASSERT_NE(play(), old);
    EXPECT_EQ(tileCount(), 2);
    EXPECT_EQ(play()->GetScore(), 0);
    EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
}

// Looks only at the direct children of the running scene, and returns false when no scene is
// running. Each instantiation serves as an "opened" check in the button table below.
template <class Screen>
bool runningSceneShows() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return false;
    const auto& children = scene->getChildren();
    return std::any_of(children.begin(), children.end(),
                       [](engine::Node* child) { return dynamic_cast<Screen*>(child) != nullptr; });
}

// Each main-page button: its analytics event, the click, and where it leads.
TEST_F(Menu, EveryButtonLogsItsEventPlaysTheClickAndOpensItsTarget) {
    struct Case {
        const char* button;
        const char* event;
        // Evaluated after the tap, since each target shows up in its own way: screens as a child
        // of the running scene, the feedback form on the dialog stack.
        std::function<bool()> opened;
    };
    const Case cases[] = {
        {"btnHowToPlay", "ClickHowToPlay", runningSceneShows<kavrel2048::TutorialScreen>},
        {"btnStatistic", "ClickStatistic", runningSceneShows<kavrel2048::StatisticScreen>},
        {"btnRate", "ClickFeedback",
         [] {
             const auto& open = DialogManager::getInstance()->getDialogs();
             return !open.empty() && dynamic_cast<kavrel2048::FeedbackDialog*>(open.back());
         }},
    };
    // Remembered so the loop can tell whether a button pushed a new scene, which must be popped,
    // or only stacked a dialog.
    engine::Scene* game = engine::Director::getInstance()->getRunningScene();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_NO_FATAL_FAILURE(openMenu());
        tap(c.button);
        EXPECT_EQ(eventCount(c.event), 1);
        step(0.2);
        EXPECT_GE(playedCount(kClick), 1);
        EXPECT_TRUE(c.opened());
        EXPECT_TRUE(menuOpen()) << "the menu stays under what it opened";

        // Back to a bare play scene for the next button.
        if (engine::Director::getInstance()->getRunningScene() != game) {
            engine::Director::getInstance()->popScene();
            frame();
        }
        // The menu is still open at this point, with the feedback dialog over it in the last case.
        // Both must go before the next round opens a new menu.
        closeDialogs();
    }
}

TEST_F(Menu, SoundButtonsSwitchTheSettingAndSwapPlaces) {
    struct Case {
        bool soundBefore;
        const char* shownBefore;
        const char* shownAfter;
        const char* event;
        bool clickHeard;
    };
    // The click obeys the setting as it is after the switch: turning sound off is silent, turning
    // it on is heard.
    const Case cases[] = {
        {true, "btnSoundOn", "btnSoundOff", "ClickSoundOff", false},
        {false, "btnSoundOff", "btnSoundOn", "ClickSoundOn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // Set before the menu opens, because the visible button is checked as soon as the menu is
        // up, before any tap.
        kavrel2048::SoundManager::getInstance()->setSoundEnable(c.soundBefore);
        ASSERT_NO_FATAL_FAILURE(openMenu());
        EXPECT_TRUE(byName(c.shownBefore)->isVisible());
        EXPECT_FALSE(byName(c.shownAfter)->isVisible());

        tap(c.shownBefore);
        EXPECT_EQ(kavrel2048::SoundManager::getInstance()->soundEnable(), !c.soundBefore);
        // The fallback is true, so in the switch-off case a setting that was never saved would
        // read as true and fail the check.
        EXPECT_EQ(engine::Settings::getInstance()->getBoolForKey("sound_enable", true), !c.soundBefore);
        EXPECT_FALSE(byName(c.shownBefore)->isVisible());
        EXPECT_TRUE(byName(c.shownAfter)->isVisible());
        EXPECT_EQ(eventCount(c.event), 1);
        // Checked before any time passes: the click is queued by the tap itself and counted as
        // played only after the step below.
        EXPECT_EQ(kavrel2048::SoundManager::getInstance()->queuedCount() > 0, c.clickHeard);
        step(0.2);
        EXPECT_EQ(playedCount(kClick), c.clickHeard ? 1 : 0);
        closeDialogs();
    }
}

TEST_F(Menu, LoginShortcutReportsAFailedAttemptOnce) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    EXPECT_TRUE(byName("btnLoginShortcut")->isVisible());
    EXPECT_FALSE(byName("btnLogoutShortcut")->isVisible());

    // No social network is installed: the attempt fails as soon as the waiting dialog is up.
    tap("btnLoginShortcut");
    step(0.1);
    EXPECT_GE(playedCount(kClick), 1);
    EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty())
        << "nothing is known before the attempt ends";
    step(0.5);
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    dispatcher->dispatchCustomEvent("FacebookLogin");  // an attempt started elsewhere
    step(0.5);
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].first, "Kavrel Online");
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].second, "Login fail, please try again!");
    EXPECT_TRUE(byName("btnLoginShortcut")->isVisible());
    EXPECT_TRUE(menuOpen());
}

TEST_F(Menu, HidingTheMenuUnderAnotherDialogIsRefused) {
    setLoneTile();
    ASSERT_NO_FATAL_FAILURE(openMenu());
    tap("btnRate");
    step(kShown);
    const auto& open = DialogManager::getInstance()->getDialogs();
    ASSERT_EQ(open.size(), 2u);
    kavrel2048::BaseDialog* feedback = open.back();

    // Asks the menu to hide while the feedback dialog covers it. The request must change nothing:
    // two dialogs stay on the stack, with the menu at the bottom and still in the scene.
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("HideMenuDialog");
    step(0.5);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open.front(), menu_.get());
    EXPECT_NE(menu_->getParent(), nullptr);

    feedback->hide();
    step(0.5);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_FALSE(swipeDownMoves()) << "the game stays paused under the menu";

    // The menu is live again: its buttons answer.
    tap("btnKeepGoing");
    EXPECT_EQ(eventCount("ClickKeepGoing"), 1);
    step(0.5);
    EXPECT_TRUE(swipeDownMoves());
}

TEST_F(Menu, AScreenPushedFromTheMenuLeavesTheGamePausedWhenItCloses) {
    setLoneTile();
    ASSERT_NO_FATAL_FAILURE(openMenu());
    auto* director = engine::Director::getInstance();
    director->pushScene(engine::Scene::create());
    // A frame after the push and another after the pop let the play scene leave and enter again
    // before the checks.
    frame();
    director->popScene();
    frame();
    ASSERT_EQ(play()->getParent(), director->getRunningScene());

    EXPECT_FALSE(swipeDownMoves()) << "entering the stage again must not wake the board";
    tap("btnKeepGoing");
    EXPECT_EQ(eventCount("ClickKeepGoing"), 1);
    step(0.5);
    EXPECT_TRUE(swipeDownMoves());
}

TEST_F(Menu, TurningTheDeviceLaysThePagesOutForTheNewWindow) {
    ASSERT_NO_FATAL_FAILURE(openMenu());
    int main = menu_->getMainPageIndex();
    // Moves off the main page first; otherwise the later check for a return to it would pass even
    // if turning the device left the page alone.
    drag(-200, 0);
    step(0.3);
    ASSERT_EQ(pages()->getCurrentPageIndex(), main + 1);

    app_->applicationScreenSizeChanged(768, 432);
    ASSERT_EQ(kavrel2048::OrientationManager::getInstance()->getOrientation(),
              kavrel2048::OrientationType::Landscape);
    engine::Size win = engine::Director::getInstance()->getWinSize();
    ASSERT_GT(win.width, win.height);

    EXPECT_EQ(pages()->getContentSize(), win);
    EXPECT_EQ(pages()->getCurrentPageIndex(), main) << "back to the page up when the menu was last paused";
    MenuNode* page = pageAt<MenuNode>(main);
    ASSERT_NE(page, nullptr);
    engine::Size size = page->getContentSize();
    // The page fits within 82% of the window's width and 70% of its height, whichever is tighter.
    // A 500 by 600 page in a 1000 by 600 window would get min(1.64, 0.7) = 0.7.
    float expected = std::min(win.width / size.width * 0.82f, win.height / size.height * 0.7f);
    EXPECT_NEAR(page->getScale(), expected, 1e-4);
    engine::Vec2 centre = page->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
    EXPECT_NEAR(centre.x, win.width / 2.f, 0.5f);
    EXPECT_NEAR(centre.y, win.height / 2.f, 0.5f);

    // The dimming still covers the whole window.
    auto* dim = dynamic_cast<engine::LayerColor*>(byName("blurBackground"));
    ASSERT_NE(dim, nullptr);
    // Two opposite corners in world space are enough to show coverage. The layer may reach beyond
    // the window, so the checks are inequalities.
    engine::Vec2 low = dim->convertToWorldSpace(engine::Vec2(0, 0));
    engine::Vec2 high =
        dim->convertToWorldSpace(engine::Vec2(dim->getContentSize().width, dim->getContentSize().height));
    EXPECT_LE(low.x, 0.f);
    EXPECT_LE(low.y, 0.f);
    EXPECT_GE(high.x, win.width);
    EXPECT_GE(high.y, win.height);

    // Laying out again changes nothing.
    float scale = page->getScale();
    // Called twice so that a scale computed from the already scaled page, instead of its plain
    // size, would drift and be caught.
    menu_->onChangeOrientation();
    menu_->onChangeOrientation();
    EXPECT_FLOAT_EQ(page->getScale(), scale);
    EXPECT_EQ(pages()->getCurrentPageIndex(), main);
}

// The layouts of the pages and screens that come next: they must read and
// hand over every member their classes will take.
class MemberRecorder : public engine::Node, public engine::MemberAssigner {
public:
    // The autorelease pool takes over the reference from new, so the caller does not own the node
    // and must retain it to keep it longer.
    static MemberRecorder* create() {
        auto* node = new MemberRecorder();
        node->init();
        node->autorelease();
        return node;
    }
    // Takes only members addressed to this node and returns false for others. A name assigned
    // twice overwrites the earlier entry, so the map's size counts distinct names.
    bool onAssignMember(engine::Ref* target, const std::string& name, engine::Node* node) override {
        if (target != this) return false;
        members[name] = node;
        return true;
    }
    // Plain pointers without ownership, to be used only while the opened layout is alive.
    std::map<std::string, engine::Node*> members;
};

// Takes the place of a page's real loader, so a layout can be read and its members collected
// without the class it is meant for.
class RecorderLoader : public engine::NodeLoader {
public:
    engine::Node* createNode(engine::Node*, engine::LayoutReader*) override {
        return MemberRecorder::create();
    }
};

enum class Kind { Node, Sprite, Label, Button };

// Kind::Node accepts any node that exists, while the other kinds need the matching type. Null
// fails for each kind, since dynamic_cast of null gives null.
bool isKind(engine::Node* node, Kind kind) {
    switch (kind) {
        case Kind::Node:
            return node != nullptr;
        case Kind::Sprite:
            return dynamic_cast<engine::Sprite*>(node) != nullptr;
        case Kind::Label:
            return dynamic_cast<engine::Label*>(node) != nullptr;
        case Kind::Button:
            return dynamic_cast<engine::ui::ControlButton*>(node) != nullptr;
    }
    return false;
}

TEST_F(Menu, LayoutsOfTheComingPagesCarryTheirMembers) {
    struct Case {
        const char* layout;
        std::map<std::string, Kind> members;
    };
    const Case cases[] = {
        {"HighScoreNode",
         {{"background", Kind::Sprite},
          {"container", Kind::Node},
          {"btnShare", Kind::Button},
          {"cellsNode", Kind::Node},
          {"txtBestScore", Kind::Label},
          {"topLeft", Kind::Node},
          {"topRight", Kind::Node},
          {"botLeft", Kind::Node},
          {"botRight", Kind::Node}}},
        {"RankingNode",
         {{"background", Kind::Sprite},
          {"container", Kind::Node},
          {"btnLogin", Kind::Button},
          {"btnViewRanking", Kind::Button},
          {"spriteTxtLogin", Kind::Sprite},
          {"spriteTxtViewRanking", Kind::Sprite}}},
        {"FriendRankingScreen",
         {{"background", Kind::Sprite},
          {"container", Kind::Node},
          {"btnBack", Kind::Button},
          {"header", Kind::Sprite},
          {"listFriendNode", Kind::Node}}},
        {"FriendNode",
         {{"avatar", Kind::Sprite},
          {"avatarSize", Kind::Sprite},
          {"txtRank", Kind::Label},
          {"txtName", Kind::Label},
          {"txtScore", Kind::Label},
          {"loadingNode", Kind::Node},
          {"circle", Kind::Sprite}}},
    };
    auto* loaders = engine::NodeLoaderLibrary::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        auto* loader = new RecorderLoader();
        // Replaces the loaders SetUp registered for HighScoreNode and RankingNode; SetUp registers
        // those again for the next test.
        loaders->registerNodeLoader(c.layout, loader);
        // Gives up the reference from new. The library must hold its own, since the loader is used
        // by openNode right after this.
        loader->release();
        auto* root = dynamic_cast<MemberRecorder*>(kavrel2048::GReaderUtils::openNode(c.layout));
        ASSERT_NE(root, nullptr);
        // Catches members the table does not list; the loop below catches those that are missing
        // or of the wrong kind.
        EXPECT_EQ(root->members.size(), c.members.size());
        for (const auto& [name, kind] : c.members) {
            SCOPED_TRACE(name);
            auto it = root->members.find(name);
            ASSERT_NE(it, root->members.end());
            EXPECT_TRUE(isKind(it->second, kind));
            EXPECT_EQ(it->second->getName(), name);
        }
        // Removes the recorder so that later layouts using this name do not get it.
        loaders->unregisterNodeLoader(c.layout);
    }
}

}  // namespace
