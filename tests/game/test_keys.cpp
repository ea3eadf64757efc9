// The keyboard and the gamepad: the back key on every screen and dialog,
// keys that stay in the text field being edited, the game's message box,
// and undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CongratScene.h"
#include "DialogManager.h"
#include "FeedbackDialog.h"
#include "FriendRankingScreen.h"
#include "GameApplication.h"
#include "KeyboardControl.h"
#include "MainPlayScene.h"
#include "MenuDialog.h"
#include "MessageBoxLayer.h"
#include "ObjectT.h"
#include "PlayTestSupport.h"
#include "ScoreScene.h"
#include "SplashScreen.h"
#include "StatisticScreen.h"
#include "ThankDialog.h"
#include "TutorialScreen.h"
#include "WaitingDialog.h"
#include "app/SessionRecorder.h"
#include "app/StateReport.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Device.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/PageView.h"

namespace {

using engine::Director;
using kavrel2048::DialogManager;
using kavrel2048::MessageBoxLayer;

constexpr double kOpened = 0.5;  // past every dialog's opening
constexpr double kClosed = 0.6;  // past every dialog's closing

// Base of the tests here: press() and tapNode() feed the input object, step() and frame() let time
// pass, and stage() turns what is open into one string to compare.
class Keys : public playtest::PlayTest {
protected:
    void SetUp() override {
        playtest::PlayTest::SetUp();
        testsupport::headless::recorded().clearShown();
    }
    void TearDown() override {
        // Has to come before the base teardown, because closing a dialog still needs the game to
        // step through its animation.
        closeEverything();
        playtest::PlayTest::TearDown();
    }
    // The dialog manager and the message boxes outlive a test's scenes.
    void closeEverything() {
        while (MessageBoxLayer* box = MessageBoxLayer::top()) box->close();
        auto* manager = DialogManager::getInstance();
        // Closes the newest dialog first and gives it time to go before the next. The limit of six
        // passes keeps a dialog that will not hide from hanging the run. The loop over the message
        // boxes has no such step, as close() takes a box off the top at once.
        for (int i = 0; i < 6 && !manager->getDialogs().empty(); ++i) {
            manager->getDialogs().back()->hide();
            step(kClosed);
        }
    }

    void press(const char* spec) { input()->key(spec); }
    // Taps the middle of the node, converted to world coordinates, with press and release at the
    // same point so that it is no drag. A null node fails the test but returns only from this
    // helper, so the caller goes on.
    void tapNode(engine::Node* node) {
        ASSERT_NE(node, nullptr);
        engine::Size size = node->getContentSize();
        engine::Vec2 p = node->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
        input()->touchDown(3, p);
        input()->touchUp(3, p);
    }

    // "Scene>Scene | Dialog,Dialog | boxes" from the bottom up.
    static std::string stage() {
        // Dialogs are separated by spaces, and the bar stays when there are none: a lone splash
        // gives "SplashScreen | | 0", a menu under a form gives "MainPlayScene | MenuDialog
        // FeedbackDialog | 0".
        std::string out;
        for (engine::Scene* scene : Director::getInstance()->getSceneStack()) {
            if (!out.empty()) out += ">";
            // A scene is named after its first child, so putting another node in front of the
            // screen's layer would change the expected strings.
            engine::Node* first = scene->getChildren().empty() ? nullptr : scene->getChildren().front();
            out += first ? app::className(first, typeid(*first)) : "empty";
        }
        out += " |";
        for (kavrel2048::BaseDialog* d : DialogManager::getInstance()->getDialogs())
            out += " " + app::className(d, typeid(*d));
        out += " | " + std::to_string(MessageBoxLayer::openBoxes().size());
        return out;
    }

    // Replaces the running scene, whereas pushScene() keeps it underneath. Both run a frame so
    // that the switch has happened before the test goes on.
    void runScene(engine::Scene* scene) {
        ASSERT_NE(scene, nullptr);
        Director::getInstance()->replaceScene(scene);
        frame();
    }
    void pushScene(engine::Scene* scene) {
        ASSERT_NE(scene, nullptr);
        Director::getInstance()->pushScene(scene);
        frame();
    }
    // Calls the button's handler directly, so tests of other keys do not depend on the key that
    // opens the menu. The wait matters: a menu that is still opening ignores back.
    void openMenu() {
        play()->cbMenuClick();
        step(kOpened);
    }
    void show(kavrel2048::BaseDialog* dialog) {
        ASSERT_NE(dialog, nullptr);
        dialog->show();
        step(kOpened);
    }
    // Looks only at direct children of the play scene and returns the first one of type T or a
    // type derived from it, or null.
    template <class T>
    T* onPlay() const {
        for (engine::Node* child : play()->getChildren())
            if (auto* found = dynamic_cast<T*>(child)) return found;
        return nullptr;
    }
    // The board is full and no two neighbours are equal, so no move is left. GameOver() is still
    // called directly, since setting a board is not a move. The score screen is added as a child
    // of the play scene, so stage() goes on reading "MainPlayScene | | 0".
    void endGame() {
        const int full[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}};
        setBoard(full);
        play()->GameOver();
        step(1.5 + 1.0);  // the score screen comes and finishes entering
        ASSERT_NE(onPlay<ScoreScene>(), nullptr);
    }
    // Matches any part of an event, so a name with a prefix or suffix counts too; pass a text
    // distinctive enough not to hit another event.
    bool logged(const std::string& event) const {
        for (const std::string& e : host_.events())
            if (e.find(event) != std::string::npos) return true;
        return false;
    }
};

// --- the back key ------------------------------------------------------------

struct BackCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Takes the base class because BackKey is declared further down and itself needs BackCase. The
    // entries cast to BackKey, which holds because the test body passes its own fixture.
    std::function<void(Keys&)> arrange;
    const char* before;
    const char* after;  // after Escape and the closing animation
};

class BackKey : public Keys, public ::testing::WithParamInterface<BackCase> {
public:
    // The fixture's helpers, reachable from the table.
    using Keys::endGame;
    using Keys::frame;
    using Keys::launch;
    using Keys::openMenu;
    using Keys::play;
    using Keys::pushScene;
    using Keys::runScene;
    using Keys::show;
    using Keys::step;
};

TEST_P(BackKey, ClosesOrLeavesWhatIsOnTop) {
    const BackCase& c = GetParam();
    c.arrange(*this);
    // Fatal, because many cases expect no change: with a wrong arrangement they could pass without
    // the intended screen ever being up.
    ASSERT_EQ(stage(), c.before);
    // Counted after arranging, so requests made while opening a screen are not blamed on the back
    // key.
    const size_t requestsBefore = testsupport::headless::recorded().httpRecords().size();
    press("escape");
    step(kClosed);
    EXPECT_EQ(stage(), c.after);
    EXPECT_EQ(testsupport::headless::recorded().httpRecords().size(), requestsBefore) << "back never sends";
}

const BackCase kBackCases[] = {
    {"splashDoesNothing",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.runScene(kavrel2048::SplashScreen::scene());
     },
     "SplashScreen | | 0", "SplashScreen | | 0"},
    {"firstStartTutorialDoesNothing",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         // With false the tutorial cannot be left by back; the later case passing true returns to
         // the menu.
         t.runScene(kavrel2048::TutorialScreen::scene(false));
     },
     "TutorialScreen | | 0", "TutorialScreen | | 0"},
    {"playSceneOpensTheMenu", [](Keys& k) { static_cast<BackKey&>(k).launch(); }, "MainPlayScene | | 0",
     "MainPlayScene | MenuDialog | 0"},
    {"menuContinues",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.openMenu();
     },
     "MainPlayScene | MenuDialog | 0", "MainPlayScene | | 0"},
    {"feedbackClosesWithoutSending",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         kavrel2048::FeedbackDialog* d = kavrel2048::FeedbackDialog::dialog();
         t.show(d);
         // Both fields are filled so that the form has something to send; the request count in the
         // test body then tells closing from sending.
         d->emailBox->setText("ab@c.de");
         d->feedbackBox->setText("Nice game");
     },
     "MainPlayScene | FeedbackDialog | 0", "MainPlayScene | | 0"},
    {"feedbackOverTheMenuLeavesTheMenu",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.openMenu();
         // Both dialogs are open at once, and back takes only the last one in the manager's list.
         t.show(kavrel2048::FeedbackDialog::dialog());
     },
     "MainPlayScene | MenuDialog FeedbackDialog | 0", "MainPlayScene | MenuDialog | 0"},
    {"waitingDialogCloses",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.show(kavrel2048::WaitingDialog::dialog());
     },
     "MainPlayScene | WaitingDialog | 0", "MainPlayScene | | 0"},
    {"thankDialogClosesEarly",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.show(kavrel2048::ThankDialog::dialog());
     },
     "MainPlayScene | ThankDialog | 0", "MainPlayScene | | 0"},
    {"menuStillOpeningWaits",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.play()->cbMenuClick();
         // 0.1 s is well short of kOpened, so the key arrives in the middle of the opening. The
         // press is dropped and not kept for later: the menu is still there after another kClosed.
         t.step(0.1);
     },
     "MainPlayScene | MenuDialog | 0", "MainPlayScene | MenuDialog | 0"},
    {"statisticsFromTheMenuGoesBackToIt",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.openMenu();
         // The menu stays in the dialog manager's list while a pushed screen covers it, so it is
         // part of the string both before and after.
         t.pushScene(kavrel2048::StatisticScreen::scene());
     },
     "MainPlayScene>StatisticScreen | MenuDialog | 0", "MainPlayScene | MenuDialog | 0"},
    {"tutorialFromTheMenuGoesBackToIt",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.openMenu();
         t.pushScene(kavrel2048::TutorialScreen::scene(true));
     },
     "MainPlayScene>TutorialScreen | MenuDialog | 0", "MainPlayScene | MenuDialog | 0"},
    {"rankingFromTheMenuGoesBackToIt",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.openMenu();
         t.pushScene(kavrel2048::FriendRankingScreen::scene());
     },
     "MainPlayScene>FriendRankingScreen | MenuDialog | 0", "MainPlayScene | MenuDialog | 0"},
    {"scoreScreenStays",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         // The score screen does not appear in the string; the unchanged text shows that back
         // neither opened the menu nor left the play scene.
         t.endGame();
     },
     "MainPlayScene | | 0", "MainPlayScene | | 0"},
    {"statisticsFromTheScoreScreenGoesBackToIt",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.endGame();
         // Back has to take off just the pushed screen and leave the play scene, which holds the
         // score screen, running.
         t.pushScene(kavrel2048::StatisticScreen::scene());
     },
     "MainPlayScene>StatisticScreen | | 0", "MainPlayScene | | 0"},
    {"messageBoxOverADialogClosesFirst",
     [](Keys& k) {
         auto& t = static_cast<BackKey&>(k);
         t.launch();
         t.show(kavrel2048::FeedbackDialog::dialog());
         // Adds one to the box count at the end of the string. A single press brings it from 1 to
         // 0 while the dialog below stays.
         engine::Device::showMessageBox("Send feedback error.", "Email wrong format");
     },
     "MainPlayScene | FeedbackDialog | 1", "MainPlayScene | FeedbackDialog | 0"},
};

INSTANTIATE_TEST_SUITE_P(Screens, BackKey, ::testing::ValuesIn(kBackCases),
                         [](const ::testing::TestParamInfo<BackCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(Keys, TheGamepadsBIsBackAndStartOpensTheMenu) {
    launch();
    press("gamepad start");
    step(kOpened);
    EXPECT_EQ(stage(), "MainPlayScene | MenuDialog | 0");
    press("gamepad b");
    step(kClosed);
    EXPECT_EQ(stage(), "MainPlayScene | | 0");
    // stage() cannot tell continuing from merely hiding the menu; the event shows that the
    // button's action ran.
    EXPECT_TRUE(logged("ClickKeepGoing")) << "back on the menu is its continue";
}

// press() delivers the key at once and no frame runs in between, so the second press arrives while
// the statistics are still on the stack. Passed on to the menu, it would close it and leave
// "MainPlayScene | | 0".
TEST_F(Keys, TwoQuickBackPressesOnAPushedScreenLeaveOnlyThatScreen) {
    launch();
    openMenu();
    pushScene(kavrel2048::StatisticScreen::scene());
    press("escape");
    press("escape");  // before the frame that takes the screen away
    step(kClosed);
    EXPECT_EQ(stage(), "MainPlayScene | MenuDialog | 0")
        << "the second press must not reach the menu beneath";
}

// --- keys and text fields ----------------------------------------------------

TEST_F(Keys, TypingIntoTheEmailBoxStaysThereAndMovesNothing) {
    launch();
    // The 2 touches no edge, so a move in any of the four directions would shift it and a key that
    // leaks through cannot go unnoticed.
    const int start[4][4] = {{0, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0, 0}, {0, 0, 4, 0}};
    setBoard(start);
    kavrel2048::FeedbackDialog* d = kavrel2048::FeedbackDialog::dialog();
    show(d);
    tapNode(d->emailBox);
    frame();
    // Fatal, since without an editing field the letters below would go somewhere else and the rest
    // would test nothing.
    ASSERT_TRUE(d->emailBox->isEditing());
    // What the window delivers for each letter: the key, then the text.
    for (char letter : std::string("dad@sw.io")) {
        press(std::string(1, letter).c_str());
        engine::InputEvent text;
        text.type = engine::InputEvent::Type::Text;
        text.text = std::string(1, letter);
        input()->handle(text);
        frame();
    }
    // These come as keys without a text event, so even the u must not add a letter. In the undo
    // tests u and ctrl+z take back a move; here they have to be swallowed by the field.
    for (const char* key : {"left", "up", "down", "right", "u", "ctrl+z"}) press(key);
    step(0.3);
    EXPECT_EQ(d->emailBox->getText(), "dad@sw.io");
    EXPECT_EQ(d->feedbackBox->getText(), "");
    EXPECT_TRUE(d->emailBox->isEditing());
    EXPECT_EQ(stage(), "MainPlayScene | FeedbackDialog | 0");
    EXPECT_TRUE(boardIs(start)) << boardText();

    // Escape first ends the typing, a second one closes the form.
    press("escape");
    // Checked without a step in between: the field stops editing as soon as the key is handled.
    EXPECT_FALSE(d->emailBox->isEditing());
    EXPECT_EQ(stage(), "MainPlayScene | FeedbackDialog | 0");
    press("escape");
    step(kClosed);
    EXPECT_EQ(stage(), "MainPlayScene | | 0");
}

TEST_F(Keys, MoveKeysGoToTheBoardOnlyWhenNothingCoversIt) {
    launch();
    const int start[4][4] = {{0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    setBoard(start);
    openMenu();
    const int page = static_cast<kavrel2048::MenuDialog*>(DialogManager::getInstance()->getDialogs().back())
                         ->getPageView()
                         ->getCurrentPageIndex();
    press("left");
    press("a");
    step(0.5);
    EXPECT_TRUE(boardIs(start)) << "the menu covers the board";
    EXPECT_EQ(static_cast<kavrel2048::MenuDialog*>(DialogManager::getInstance()->getDialogs().back())
                  ->getPageView()
                  ->getCurrentPageIndex(),
              page)
        << "no drag reached the menu's pages either";
    press("escape");
    step(kClosed);
    press("gamepad left");
    EXPECT_TRUE(play()->isRunning);
    EXPECT_EQ(play()->session.board.cells[0][0], 2);
}

// A move key is a move, not a touch: whatever takes the touches (here a
// listener ahead of the scene that claims them all) leaves the keys alone,
// and a finger still holding the board after its move holds it against
// keys as it does against other fingers.
TEST_F(Keys, MoveKeysMoveTheBoardWithoutATouch) {
    launch();
    const int start[4][4] = {{0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    setBoard(start);
    int touchesTaken = 0;
    auto* blocker = engine::EventListenerTouchOneByOne::create();
    blocker->setSwallowTouches(true);
    blocker->onTouchBegan = [&touchesTaken](engine::Touch*, engine::EventCustom*) {
        ++touchesTaken;
        return true;
    };
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    dispatcher->addEventListenerWithFixedPriority(blocker, -1);
    press("left");
    dispatcher->removeEventListener(blocker);
    EXPECT_EQ(touchesTaken, 0) << "the key made a touch";
    EXPECT_TRUE(play()->isRunning) << "the key did not move the board";
    EXPECT_EQ(play()->session.board.cells[0][0], 2);
    step(0.5);

    // A finger swipes left and stays down: the right key waits for it.
    setBoard(start);
    const engine::Vec2 centre(200.f, 300.f);
    input()->touchDown(5, centre);
    input()->touchMove(5, centre + engine::Vec2(-120.f, 0.f));
    ASSERT_TRUE(play()->isRunning);
    step(0.5);
    press("right");
    EXPECT_FALSE(play()->isRunning) << "a key moved a board a finger holds";
    EXPECT_EQ(play()->session.board.cells[0][0], 2);
    input()->touchUp(5, centre + engine::Vec2(-120.f, 0.f));
    press("right");
    EXPECT_TRUE(play()->isRunning) << "the lifted finger left the board blocked";
    EXPECT_EQ(play()->session.board.cells[0][0], 0);
}

// --- focus -------------------------------------------------------------------

class Focus : public Keys {
protected:
    // Gives "none" when nothing has the focus, so tests can compare names without checking for
    // null.
    std::string focusedName() const {
        engine::Node* f = keys()->focused();
        return f ? f->getName() : "none";
    }
    // Names met by pressing `key` until the focus comes back to where it began.
    std::vector<std::string> cycle(const char* key) {
        // The walk starts at whatever the first press reaches, not at the focus held before it. A
        // lone button gives one entry, because the second press meets the same name again. The 30
        // further presses are a limit for a walk that does not return to its first name.
        std::vector<std::string> seen;
        press(key);
        const std::string first = focusedName();
        seen.push_back(first);
        for (int i = 0; i < 30; ++i) {
            press(key);
            if (focusedName() == first) break;
            seen.push_back(focusedName());
        }
        return seen;
    }
};

TEST_F(Focus, TabWalksTheMenusButtonsOnlyAndEnterPressesOne) {
    launch();
    openMenu();
    const std::vector<std::string> forward = cycle("tab");
    for (const char* name : {"btnKeepGoing", "btnNewGame", "btnHowToPlay", "btnRate", "btnStatistic"})
        EXPECT_NE(std::find(forward.begin(), forward.end(), name), forward.end()) << name;
    for (const std::string& name : forward) {
        EXPECT_NE(name, "menuButton") << "the play scene beneath the menu takes no focus";
        // A walk that got caught in a smaller loop without returning to its first button would
        // list names twice.
        EXPECT_EQ(std::count(forward.begin(), forward.end(), name), 1) << name;
    }
    // Shift+Tab walks the same ring the other way.
    std::vector<std::string> backward = cycle("shift+tab");
    ASSERT_EQ(backward.size(), forward.size());

    // The ring stands around the focused button.
    for (int i = 0; i < 20 && focusedName() != "btnKeepGoing"; ++i) press("tab");
    engine::Node* ring = keys()->ring();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->getParent(), Director::getInstance()->getRunningScene());
    engine::Node* button = keys()->focused();
    const engine::Vec2 centre = button->convertToWorldSpace(
        engine::Vec2(button->getContentSize().width / 2, button->getContentSize().height / 2));
    // Relies on the order of the ring's children, with the lower edge at index 0 and the upper at
    // 1. Their positions are compared directly with a world position, so the ring itself must not
    // be offset within the scene.
    const engine::Node* top = ring->getChildren()[1];
    const engine::Node* bottom = ring->getChildren()[0];
    EXPECT_GT(top->getPositionY(), centre.y);
    EXPECT_LT(bottom->getPositionY(), centre.y);

    press("return");
    step(kClosed);
    EXPECT_EQ(stage(), "MainPlayScene | | 0") << "Enter on continue closes the menu";
    EXPECT_TRUE(logged("ClickKeepGoing"));
}

// The ring never stays behind on a page the player has left, nor around a
// button that went away; coming back, it stands round its button again.
TEST_F(Focus, TheRingLeavesWithItsPageAndItsButton) {
    launch();
    openMenu();
    auto* menu = dynamic_cast<kavrel2048::MenuDialog*>(DialogManager::getInstance()->getDialogs().back());
    ASSERT_NE(menu, nullptr);
    for (int i = 0; i < 20 && focusedName() != "btnNewGame"; ++i) press("tab");
    ASSERT_EQ(focusedName(), "btnNewGame");
    engine::Node* button = keys()->focused();
    engine::Node* ring = keys()->ring();
    ASSERT_NE(ring, nullptr);
    auto ringCentreY = [&] {
        const engine::Node* bottom = ring->getChildren()[0];
        const engine::Node* top = ring->getChildren()[1];
        return (bottom->getPositionY() + top->getPositionY() + top->getContentSize().height) / 2.f;
    };
    auto buttonCentreY = [&] {
        return button->convertToWorldSpace(engine::Vec2(0, button->getContentSize().height / 2)).y;
    };
    EXPECT_NEAR(ringCentreY(), buttonCentreY(), 1.f);

    menu->getPageView()->scrollToPage(3);
    step(1.0);
    EXPECT_FALSE(ring->isVisible()) << "the ring stayed where the main menu's button was";
    EXPECT_EQ(focusedName(), "none");

    menu->getPageView()->scrollToPage(2);
    step(1.0);
    press("tab");
    ASSERT_NE(focusedName(), "none");
    button = keys()->focused();
    EXPECT_TRUE(ring->isVisible());
    EXPECT_NEAR(ringCentreY(), buttonCentreY(), 1.f);
    button->setVisible(false);
    frame();
    EXPECT_FALSE(ring->isVisible()) << "the ring stayed round a hidden button";
}

TEST_F(Focus, ArrowsMoveTheFocusWhereThereIsNoBoardAndTheBoardWhereThereIsOne) {
    launch();
    // The empty braces are rows of zeros. The 2 at the right edge can move left, so the arrow has
    // something to do.
    const int start[4][4] = {{0, 0, 0, 2}, {}, {}, {}};
    setBoard(start);
    press("tab");
    EXPECT_EQ(focusedName(), "menuButton");
    press("left");
    EXPECT_TRUE(play()->isRunning) << "on the play scene the arrows still move";
    // Lets the slide finish before another scene is pushed over the board.
    step(0.3);

    pushScene(kavrel2048::StatisticScreen::scene());
    // With no board on this screen the first arrow gives the focus to some control, the second
    // moves it on and up has to bring it back.
    press("down");
    const std::string first = focusedName();
    ASSERT_NE(first, "none");
    press("down");
    EXPECT_NE(focusedName(), first);
    press("up");
    EXPECT_EQ(focusedName(), first);
    for (int i = 0; i < 20 && focusedName() != "btnBack"; ++i) press("tab");
    press("space");
    step(kClosed);
    EXPECT_EQ(stage(), "MainPlayScene | | 0") << "Space on back left the statistics";
}

TEST_F(Focus, TheMessageBoxHoldsTheFocusAndTheGamepadsAClosesIt) {
    launch();
    show(kavrel2048::FeedbackDialog::dialog());
    engine::Device::showMessageBox("Alert", "text");
    EXPECT_EQ(cycle("tab"), std::vector<std::string>{"messageBoxOk"});
    press("gamepad a");
    EXPECT_EQ(MessageBoxLayer::top(), nullptr);
    // Back in the form, at its first control from the top: the country lookup's switch.
    press("tab");
    EXPECT_EQ(focusedName().rfind("btnCountryLookup", 0), 0u) << focusedName();
}

// --- the message box ---------------------------------------------------------

TEST_F(Keys, MessageBoxIsDrawnOverDialogsAndHoldsEveryTouch) {
    launch();
    kavrel2048::FeedbackDialog* d = kavrel2048::FeedbackDialog::dialog();
    show(d);
    engine::Device::showMessageBox("Alert", "Capture screenshot fail, please try again");
    MessageBoxLayer* box = MessageBoxLayer::top();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getTitle(), "Alert");
    // Comes before the z-order check, because local z-orders can be compared only between children
    // of the same parent.
    EXPECT_EQ(box->getParent(), d->getParent()) << "on the same scene as the dialog";
    EXPECT_GT(box->getLocalZOrder(), d->getLocalZOrder());
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u)
        << "still recorded for the state report";

    // The send button beneath does not answer while the box is up.
    const size_t requests = testsupport::headless::recorded().httpRecords().size();
    // The fields are filled so that a tap reaching the send button would show, either as a request
    // or as another message box; that is why both counts are checked afterwards.
    d->emailBox->setText("ab@c.de");
    d->feedbackBox->setText("text");
    tapNode(d->btnSend);
    EXPECT_EQ(testsupport::headless::recorded().httpRecords().size(), requests);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);

    // A second box stacks over the first; each close takes the top one.
    engine::Device::showMessageBox("Second", "two");
    ASSERT_EQ(MessageBoxLayer::openBoxes().size(), 2u);
    EXPECT_EQ(MessageBoxLayer::top()->getTitle(), "Second");
    press("return");
    // The same pointer as before the second box: Enter closed the upper one and left the first
    // untouched.
    ASSERT_EQ(MessageBoxLayer::top(), box);
    tapNode(box->findByName("messageBoxOk"));
    EXPECT_EQ(MessageBoxLayer::top(), nullptr);
    EXPECT_EQ(stage(), "MainPlayScene | FeedbackDialog | 0");
}

TEST_F(Keys, MessageBoxFollowsTheWindowAndFitsItsText) {
    launch();
    // 300 letters without a space offer no place to wrap between words, the hardest text for the
    // panel to fit.
    const std::string longText(300, 'x');
    engine::Device::showMessageBox("Alert", longText);
    MessageBoxLayer* box = MessageBoxLayer::top();
    ASSERT_NE(box, nullptr);
    // Portrait first, then landscape, with the same box open throughout, so it has to lay itself
    // out again on each change.
    for (auto size : {std::pair{432, 768}, std::pair{768, 432}}) {
        app_->applicationScreenSizeChanged(size.first, size.second);
        // Looked up on each pass, so the test does not depend on the panel surviving a resize. The
        // bounding box is in the coordinates of the panel's parent and is compared with the
        // visible area starting at 0.
        engine::Node* panel = box->findByName("messageBoxOk")->getParent();
        engine::Rect onScreen = panel->getBoundingBox();
        engine::Size visible = Director::getInstance()->getVisibleSize();
        EXPECT_GE(onScreen.getMinX(), 0.f);
        EXPECT_LE(onScreen.getMaxX(), visible.width);
        EXPECT_GE(onScreen.getMinY(), 0.f);
        EXPECT_LE(onScreen.getMaxY(), visible.height);
        EXPECT_NEAR(onScreen.getMidX(), visible.width / 2.f, 1.f);
    }
}

// --- undo --------------------------------------------------------------------

class Undo : public Keys {
protected:
    void SetUp() override {
        Keys::SetUp();
        launch();
    }
    std::vector<int> cells() const {
        std::vector<int> out;
        for (auto& row : play()->session.board.cells)
            for (int v : row) out.push_back(v);
        return out;
    }
    std::vector<int> tileValues() const {
        std::vector<int> out;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                ObjectT* tile = play()->tiles[r][c];
                // Each tile shows its value's picture, "8.png" for an 8.
                out.push_back(tile ? std::atoi(tile->getSourceName().c_str()) : 0);
            }
        return out;
    }
};

TEST_F(Undo, TakesBackBoardScoreAndGoalOnceAndDrawsNoRandomNumber) {
    const int start[4][4] = {{8, 8, 0, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 4}};
    setBoard(start);
    play()->session.board.score = 100;
    play()->SetScore(100);
    const std::vector<int> before = cells();
    const int bestBefore = play()->session.best;
    press("left");
    step(0.3);
    ASSERT_EQ(play()->session.board.score, 116);
    ASSERT_EQ(play()->session.board.goal, 32);
    ASSERT_NE(cells(), before);

    const int marker = rand();
    srand(static_cast<unsigned>(marker));
    press("ctrl+z");
    const int next = rand();
    srand(static_cast<unsigned>(marker));
    EXPECT_EQ(next, rand()) << "undo drew a random number";
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(tileValues(), before) << "the tiles show the board again";
    EXPECT_EQ(play()->session.board.score, 100);
    EXPECT_EQ(play()->session.board.goal, 16);
    EXPECT_NE(play()->goalLabel->getString().find(" 16 "), std::string::npos);
    EXPECT_GE(play()->session.best, bestBefore);

    // One move deep: the second press changes nothing.
    press("u");
    EXPECT_EQ(cells(), before);
    EXPECT_EQ(play()->session.board.score, 100);
    // After a new move there is again one step to take back.
    press("right");
    step(0.3);
    EXPECT_NE(cells(), before);
    press("u");
    EXPECT_EQ(cells(), before);
}

TEST_F(Undo, TheSavedGameIsTheUndoneStateAndTheBestScoreStays) {
    const int start[4][4] = {{1024, 1024, 0, 0}, {2, 0, 0, 0}, {}, {}};
    setBoard(start);
    play()->session.board.score = 0;
    press("left");
    step(0.3);
    ASSERT_EQ(play()->session.board.score, 2048);
    ASSERT_TRUE(play()->session.won);
    const int best = engine::Settings::getInstance()->getIntegerForKey("key_bbb", 0);
    ASSERT_EQ(best, 2048);
    step(5.0);  // the 2048 overlay has gone
    ASSERT_EQ(onPlay<CongratScene>(), nullptr);

    press("ctrl+z");
    auto* settings = engine::Settings::getInstance();
    EXPECT_EQ(play()->session.board.cells[0][0], 1024);
    EXPECT_FALSE(play()->session.won) << "the 2048 tile is gone, so is the win";
    EXPECT_EQ(settings->getIntegerForKey("KEY_VALUE_00", 0), 1024);
    EXPECT_EQ(settings->getIntegerForKey("KEY_VALUE_01", 0), 1024);
    EXPECT_EQ(settings->getIntegerForKey("key_sss", -1), 0);
    EXPECT_TRUE(settings->getBoolForKey("key_state", false));
    EXPECT_EQ(settings->getIntegerForKey("key_bbb", 0), 2048) << "the best score is not taken back";
    EXPECT_EQ(play()->session.best, 2048);
}

TEST_F(Undo, NothingToTakeBackBeforeAMoveDuringOneOrAfterTheEnd) {
    const std::vector<int> fresh = cells();
    press("ctrl+z");
    EXPECT_EQ(cells(), fresh) << "no move made yet";

    const int start[4][4] = {{0, 0, 0, 2}, {}, {}, {}};
    setBoard(start);
    press("left");
    ASSERT_TRUE(play()->isRunning);
    press("ctrl+z");
    step(0.3);
    EXPECT_EQ(play()->session.board.cells[0][0], 2) << "undo is refused while the tiles slide";

    // The last move ended the game: the result is recorded and stays.
    const int endingMove[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {2, 4, 0, 2}};
    const int afterSlide[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {0, 2, 4, 2}};
    setBoard(endingMove);
    srand(playtest::seedFor(afterSlide, [](const playtest::Spawn& s) { return s.value == 4; }));
    press("right");
    step(0.3);
    ASSERT_TRUE(play()->session.over) << boardText();
    const std::vector<int> over = cells();
    press("ctrl+z");
    step(2.5);
    EXPECT_EQ(cells(), over);
    EXPECT_TRUE(play()->session.over);
}

}  // namespace
