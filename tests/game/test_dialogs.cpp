// The dialog framework over a running game: the pop-in and pop-out timing,
// what a dialog freezes beneath it, stacked dialogs, the order of the edge
// actions, dialogs without an animation, outside touches, turning the
// device, and dialogs that outlive their scene or open one another.
#include <algorithm>
#include <string>
#include <vector>

#include "BaseDialog.h"
#include "Context.h"
#include "DialogManager.h"
#include "GameApplication.h"
#include "PlayTestSupport.h"
#include "ThankDialog.h"
#include "WaitingDialog.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Scheduler.h"
#include "engine/ui/Button.h"
#include "engine/ui/ControlButton.h"

namespace {

using engine::Director;
using engine::Vec2;
using kavrel2048::BaseDialog;
using kavrel2048::DialogManager;

constexpr double kShowTime = 0.35;  // 0.2 s up to 1.2, 0.15 s back to 1.0
constexpr double kHideTime = 0.42;  // 0.2 s up to 1.2, 0.22 s down to 0
// Matched as a substring of the captured log lines, so it has to agree with the manager's message
// character for character, both final dots included.
const char* const kRefused = "hideDialog(kavrel2048::BaseDialog*): Not handle..";

// A dialog built in code: dimming, a panel, and one button near the top of
// the panel so that the window centre (where key swipes start) stays free.
class PanelDialog : public kavrel2048::CusttomDialog {
public:
    // The result is autoreleased. Tests keep it in a RefPtr so that they can still read its
    // parent, scale and clicks after closing has taken it out of the scene.
    static PanelDialog* create(bool animated = true) {
        auto* dialog = new PanelDialog();
        dialog->animated_ = animated;
        dialog->init();
        dialog->build();
        dialog->autorelease();
        return dialog;
    }

    void initialize() override {}
    // A null animation is how a dialog asks to appear at once. Only the show side is switched: a
    // dialog created with false still pops out, so its tests wait kHideTime when they hide it.
    engine::FiniteTimeAction* getShowAnimation() override {
        return animated_ ? CusttomDialog::getShowAnimation() : nullptr;
    }

    engine::ui::ControlButton* button = nullptr;
    int clicks = 0;

private:
    void build() {
        addChild(engine::LayerColor::create(engine::Color4B(0, 0, 0, 150), 2400, 2400));
        container = engine::Node::create();
        container->setContentSize(engine::Size(240, 180));
        container->setAnchorPoint(Vec2(0.5f, 0.5f));
        addChild(container);
        button = engine::ui::ControlButton::create();
        button->setPreferredSize(engine::Size(100, 40));
        // In a panel of 240 by 180 this is the horizontal middle and 60 units above the panel's
        // own middle at (120, 90). With a height of 40 the button stays clear of that middle.
        button->setPosition(120, 150);
        button->addTargetWithActionForControlEvents(
            this, [this](engine::Ref*, engine::ui::ControlEvent) { ++clicks; },
            engine::ui::ControlEvent::TouchUpInside);
        container->addChild(button);
        // Called last, once container and its button exist, to lay the dialog out for the window
        // as it is now.
        onChangeOrientation();
    }

    bool animated_ = true;
};

class DialogTest : public playtest::PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        kavrel2048::Context::getInstance()->initLoader();
        launch();
        // The sink captures this, so it must be removed before the fixture is destroyed; TearDown
        // does that after the last dialogs have closed, while their log lines can still arrive.
        sink_ = engine::addLogSink([this](const std::string& line) { log_.push_back(line); });
        watchPlayArea();
    }

    void TearDown() override {
        // The manager outlives the director: leave its stack empty.
        const auto& open = DialogManager::getInstance()->getDialogs();
        // Only the top dialog may hide, so the stack is emptied from the back, and 0.5 s covers
        // the 0.42 s pop-out. The limit of six keeps a dialog that will not close from hanging the
        // run. The loop depends on open following the manager's live list.
        for (int i = 0; i < 6 && !open.empty(); ++i) {
            open.back()->hide();
            step(0.5);
        }
        engine::removeLogSink(sink_);
        PlayTest::TearDown();
    }

    // A node of the play area that counts its frames and drifts slowly, so
    // both its timers and its actions show whether it is paused.
    void watchPlayArea() {
        ticks_ = 0;
        probe_ = engine::Node::create();
        play()->addChild(probe_.get());
        probe_->schedule([this](float) { ++ticks_; }, 0.f, "probe");
        probe_->runAction(engine::MoveBy::create(100.f, Vec2(1000.f, 0.f)));
    }
    // Whether the play area's timers and actions move over a few frames.
    bool playAreaAwake() {
        int before = ticks_;
        float x = probe_->getPositionX();
        step(0.05);
        return ticks_ > before && probe_->getPositionX() > x;
    }
    // A lone 2 at the top right and a key swipe down from the window centre.
    bool swipeMoves() {
        const int cells[4][4] = {{0, 0, 0, 2}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        setBoard(cells);
        swipe("down");
        step(0.3);
        return play()->session.board.cells[3][3] == 2;
    }

    void open(BaseDialog* dialog) {
        dialog->show();
        // Waits 0.40 s for a 0.35 s animation, so the show-ended actions have already run when
        // this returns.
        step(kShowTime + 0.05);
    }
    // Being on the stack differs from being on stage: a dialog that is popping out has left the
    // stack but keeps its parent until the animation ends.
    static bool isOpen(BaseDialog* dialog) {
        const auto& open = DialogManager::getInstance()->getDialogs();
        return std::find(open.begin(), open.end(), dialog) != open.end();
    }
    static engine::Scene* running() { return Director::getInstance()->getRunningScene(); }

    // Down and up come with no frame between them, so a tap takes no game time and does not
    // disturb the exact moments the animation tests check.
    void tapAt(const Vec2& p) {
        input()->touchDown(5, p);
        input()->touchUp(5, p);
    }
    // The centre goes through the node's current transform, so the tap lands on the button even
    // while its dialog is scaled to 0.6 or 1.2.
    void tap(engine::Node* node) {
        engine::Size size = node->getContentSize();
        tapAt(node->convertToWorldSpace(Vec2(size.width / 2.f, size.height / 2.f)));
    }

    // Counts matching lines, not matches within a line. Tests clear log_ first so that the count
    // covers just the step under test.
    int logged(const std::string& piece) const {
        return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(piece) != std::string::npos;
        }));
    }

    int sink_ = 0;
    std::vector<std::string> log_;
    engine::RefPtr<engine::Node> probe_;
    int ticks_ = 0;
};

TEST_F(DialogTest, ShowPopsInAndWakesItsButtonsAtTheEndOfTheAnimation) {
    engine::RefPtr<PanelDialog> dialog(PanelDialog::create());
    int shown = 0;
    dialog->addActionShowEnd([&] { ++shown; });

    dialog->show();
    EXPECT_EQ(dialog->getParent(), running());
    struct Moment {
        double at;  // since show()
        float scale;
    };
    // Both legs are linear. From 0.6 to 1.2 in 0.2 s gives 0.9 at 0.1 s. From 1.2 to 1.0 in 0.15 s
    // gives 1.1 at 0.275 s, halfway, and 1.2 - 0.2 * 0.145 / 0.15 = 1.0067 at 0.345 s.
    const Moment moments[] = {{0.0, 0.6f}, {0.1, 0.9f}, {0.2, 1.2f}, {0.275, 1.1f}, {0.345, 1.0067f}};
    double now = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE("at " + std::to_string(m.at) + " s");
        // The table holds times since show() while step() takes a length, so the difference is
        // stepped; the first step is zero and checks the starting scale.
        step(m.at - now);
        now = m.at;
        EXPECT_NEAR(dialog->getScale(), m.scale, 1e-3f);
        tap(dialog->button);
        EXPECT_EQ(dialog->clicks, 0) << "buttons stay inactive while the dialog pops in";
        EXPECT_EQ(shown, 0);
    }

    // The remaining 0.005 s, so the change from inactive to live is pinned to the very end of the
    // animation.
    step(kShowTime - now);
    EXPECT_FLOAT_EQ(dialog->getScale(), 1.f);
    EXPECT_EQ(shown, 1);
    tap(dialog->button);
    EXPECT_EQ(dialog->clicks, 1);

    step(1.0);
    EXPECT_EQ(shown, 1) << "the show ends once";
    EXPECT_TRUE(isOpen(dialog.get()));
}

TEST_F(DialogTest, HideRunsItsBeganActionsAtOnceAndClosesAfterThePopOut) {
    engine::RefPtr<PanelDialog> dialog(PanelDialog::create());
    ASSERT_NO_FATAL_FAILURE(open(dialog.get()));
    int began = 0, ended = 0;
    // These states hold only while the hide-ended actions run, so they are recorded inside the
    // callback and checked later.
    bool awakeAtEnd = false, onStageAtEnd = false;
    dialog->addActionHideBegin([&] { ++began; });
    dialog->addActionHideEnd([&] {
        ++ended;
        awakeAtEnd = !Director::getInstance()->getScheduler()->isTargetPaused(play());
        onStageAtEnd = dialog->getParent() != nullptr;
    });

    dialog->hide();
    EXPECT_EQ(began, 1);
    EXPECT_FALSE(isOpen(dialog.get())) << "off the stack as soon as it starts to close";

    step(0.2);
    EXPECT_NEAR(dialog->getScale(), 1.2f, 1e-3f);
    tap(dialog->button);
    EXPECT_EQ(dialog->clicks, 0) << "buttons stay inactive while the dialog pops out";
    int ticks = ticks_;
    // Stops at 0.415 s, 5 ms short of the end, to show that nothing finishes early; the next step
    // of 0.005 s then completes the pop-out.
    step(kHideTime - 0.2 - 0.005);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(dialog->getParent(), running());
    EXPECT_EQ(ticks_, ticks) << "the game sleeps until the pop-out is over";

    step(0.005);
    EXPECT_EQ(began, 1);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(awakeAtEnd) << "the game is resumed before the hide-ended actions";
    EXPECT_TRUE(onStageAtEnd) << "the dialog is removed after them";
    EXPECT_EQ(dialog->getParent(), nullptr);
    EXPECT_TRUE(playAreaAwake());
}

TEST_F(DialogTest, AnOpenDialogFreezesSwipesActionsAndPlayTime) {
    engine::RefPtr<PanelDialog> dialog(PanelDialog::create());
    ASSERT_NO_FATAL_FAILURE(open(dialog.get()));

    EXPECT_FALSE(swipeMoves()) << boardText();
    EXPECT_FALSE(playAreaAwake());
    float playTime = play()->session.playTime;
    step(2.5);
    EXPECT_FLOAT_EQ(play()->session.playTime, playTime);

    dialog->hide();
    step(kHideTime + 0.05);
    EXPECT_TRUE(swipeMoves()) << boardText();
    EXPECT_TRUE(playAreaAwake());
    step(2.5);
    EXPECT_GT(play()->session.playTime, playTime);
}

TEST_F(DialogTest, OnlyTheTopDialogHidesAndClosingItWakesOnlyTheOneBeneath) {
    engine::RefPtr<PanelDialog> lower(PanelDialog::create());
    engine::RefPtr<PanelDialog> upper(PanelDialog::create());
    int lowerHideBegan = 0;
    lower->addActionHideBegin([&] { ++lowerHideBegan; });
    ASSERT_NO_FATAL_FAILURE(open(lower.get()));
    ASSERT_NO_FATAL_FAILURE(open(upper.get()));
    // The stack is ordered from bottom to top, so the last entry is the one allowed to hide.
    const std::vector<BaseDialog*> both = {lower.get(), upper.get()};
    ASSERT_EQ(DialogManager::getInstance()->getDialogs(), both);

    log_.clear();
    lower->hide();
    EXPECT_EQ(logged(kRefused), 1);
    EXPECT_EQ(lowerHideBegan, 0);
    // A full pop-out's worth of time, so a hide that was merely delayed would show up here as
    // well.
    step(kHideTime + 0.05);
    EXPECT_EQ(DialogManager::getInstance()->getDialogs(), both);
    EXPECT_EQ(lower->getParent(), running());

    upper->hide();
    step(kHideTime + 0.05);
    EXPECT_EQ(DialogManager::getInstance()->getDialogs(), std::vector<BaseDialog*>{lower.get()});
    EXPECT_EQ(upper->getParent(), nullptr);
    tap(lower->button);
    EXPECT_EQ(lower->clicks, 1) << "the dialog beneath is live again";
    EXPECT_FALSE(playAreaAwake());
    EXPECT_FALSE(swipeMoves()) << boardText();

    lower->hide();
    // The action added at the start was not used up by the refused hide; it runs now, for the
    // first time.
    EXPECT_EQ(lowerHideBegan, 1);
    step(kHideTime + 0.05);
    EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
    EXPECT_TRUE(playAreaAwake());
    EXPECT_TRUE(swipeMoves()) << boardText();
}

TEST_F(DialogTest, EdgeActionsRunInTheOrderTheyWereAdded) {
    engine::RefPtr<PanelDialog> dialog(PanelDialog::create());
    std::vector<std::string> heard;
    // Starts as the opposite of what is expected, so the test also fails if the action is not run
    // at all.
    bool onStageAtShowBegan = true;
    // The returned lambda copies what, a parameter that is gone once note returns, and refers to
    // heard, which outlives the dialog's actions.
    auto note = [&](const char* what) { return [&heard, what] { heard.push_back(what); }; };
    // Edges registered out of their natural order, each with two actions.
    dialog->addActionHideEnd(note("hide ended 1"))
        ->addActionShowBegin([&] { onStageAtShowBegan = dialog->getParent() != nullptr; })
        ->addActionShowBegin(note("show began 1"))
        ->addActionHideBegin(note("hide began 1"))
        ->addActionShowEnd(note("show ended 1"))
        ->addActionShowBegin(note("show began 2"))
        ->addActionHideEnd(note("hide ended 2"))
        ->addActionShowEnd(note("show ended 2"))
        ->addActionHideBegin(note("hide began 2"));

    ASSERT_NO_FATAL_FAILURE(open(dialog.get()));
    dialog->hide();
    step(kHideTime + 0.05);

    const std::vector<std::string> expected = {"show began 1", "show began 2", "show ended 1",
                                               "show ended 2", "hide began 1", "hide began 2",
                                               "hide ended 1", "hide ended 2"};
    EXPECT_EQ(heard, expected);
    EXPECT_FALSE(onStageAtShowBegan) << "show-began actions run before the dialog is attached";
}

TEST_F(DialogTest, WithoutAShowAnimationTheShowEndsBeforeTheDialogIsOnTheStack) {
    engine::RefPtr<PanelDialog> dialog(PanelDialog::create(false));
    int shown = 0, hideBegan = 0;
    bool onStackWhenShown = true;
    dialog->addActionShowEnd([&] {
        ++shown;
        onStackWhenShown = isOpen(dialog.get());
        // show() runs this action before it puts the dialog on the stack, so the manager does not
        // know the dialog yet and refuses the hide. The dialog must then open as if the call had
        // not been made.
        dialog->hide();
    });
    dialog->addActionHideBegin([&] { ++hideBegan; });

    log_.clear();
    dialog->show();
    // No step comes between show() and this check: without an animation the show ends inside the
    // call itself.
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(onStackWhenShown);
    EXPECT_EQ(logged(kRefused), 1) << "the hide from its own show-ended action is refused";
    EXPECT_EQ(hideBegan, 0);
    EXPECT_TRUE(isOpen(dialog.get()));
    EXPECT_EQ(dialog->getParent(), running());
    tap(dialog->button);
    EXPECT_EQ(dialog->clicks, 1) << "live at once";

    step(1.0);
    EXPECT_TRUE(isOpen(dialog.get()));
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(playAreaAwake());

    dialog->hide();
    step(kHideTime + 0.05);
    EXPECT_EQ(hideBegan, 1);
    EXPECT_EQ(dialog->getParent(), nullptr);
    EXPECT_TRUE(playAreaAwake());
}

TEST_F(DialogTest, TouchingOutsideAnOpenDialogNeitherClosesItNorReachesTheGame) {
    engine::RefPtr<kavrel2048::ThankDialog> thanks(kavrel2048::ThankDialog::dialog());
    ASSERT_TRUE(thanks);
    ASSERT_NO_FATAL_FAILURE(open(thanks.get()));
    engine::Node* container = thanks->findByName("container");
    ASSERT_NE(container, nullptr);
    engine::Node* menuButton = play()->menuButton;
    ASSERT_NE(menuButton, nullptr);
    engine::Size size = menuButton->getContentSize();
    Vec2 onMenu = menuButton->convertToWorldSpace(Vec2(size.width / 2.f, size.height / 2.f));
    // A bounding box is given in the parent's coordinates, so the point is converted into the
    // space of the container's parent, not of the container.
    Vec2 inPanel = container->getParent()->convertToNodeSpace(onMenu);
    ASSERT_FALSE(container->getBoundingBox().containsPoint(inPanel))
        << "the menu button lies outside the panel";

    tapAt(onMenu);
    tapAt(Vec2(2.f, 2.f));
    step(0.3);
    EXPECT_EQ(DialogManager::getInstance()->getDialogs(), std::vector<BaseDialog*>{thanks.get()});
    EXPECT_EQ(thanks->getParent(), running());
    EXPECT_EQ(eventCount("OpenMenu"), 0);

    // Once the note has closed the same tap opens the menu.
    thanks->hide();
    step(kHideTime + 0.05);
    tapAt(onMenu);
    // Also proves the point is right: had the tap missed the button, the zero count under the
    // dialog would have meant nothing.
    EXPECT_EQ(eventCount("OpenMenu"), 1);
}

TEST_F(DialogTest, TurningTheDeviceRecentresEveryOpenDialog) {
    engine::RefPtr<kavrel2048::ThankDialog> thanks(kavrel2048::ThankDialog::dialog());
    engine::RefPtr<kavrel2048::WaitingDialog> waiting(kavrel2048::WaitingDialog::dialog());
    ASSERT_TRUE(thanks);
    ASSERT_TRUE(waiting);
    ASSERT_NO_FATAL_FAILURE(open(thanks.get()));
    waiting->show();  // still popping in on top; the note beneath is paused
    step(0.1);

    struct Frame {
        int width;
        int height;
    };
    // Landscape, portrait and a squarer landscape, so both a change of orientation and a change of
    // shape within one orientation are covered.
    const Frame frames[] = {{768, 432}, {432, 768}, {600, 480}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(std::to_string(f.width) + "x" + std::to_string(f.height));
        app_->applicationScreenSizeChanged(f.width, f.height);
        engine::Size win = Director::getInstance()->getWinSize();
        // Compares only which side is longer, since the director's size need not equal the frame
        // size in pixels.
        ASSERT_EQ(win.width > win.height, f.width > f.height);
        for (BaseDialog* dialog :
             {static_cast<BaseDialog*>(thanks.get()), static_cast<BaseDialog*>(waiting.get())}) {
            // Checked with no step after the size change, so the recentring has to happen within
            // that call, even for the paused dialog beneath.
            EXPECT_NEAR(dialog->getPositionX(), win.width / 2.f, 1e-3f);
            EXPECT_NEAR(dialog->getPositionY(), win.height / 2.f, 1e-3f);
        }
    }
    EXPECT_EQ(DialogManager::getInstance()->getDialogs().size(), 2u);
}

TEST_F(DialogTest, ADialogLeavesTheStackWithItsSceneAndTheNextOneWorksNormally) {
    struct Case {
        const char* name;
        double openFor;  // before the scene is replaced
    };
    // 0.1 s falls within the first leg of the pop-in, with the animation still running; 0.40 s is
    // past its end.
    const Case cases[] = {{"while popping in", 0.1}, {"once open", kShowTime + 0.05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::RefPtr<PanelDialog> old(PanelDialog::create());
        old->show();
        step(c.openFor);
        Director::getInstance()->replaceScene(MainPlayScene::createScene(true));
        // The replacement takes effect on a frame, so the new play scene is looked up after one
        // has run.
        frame();
        ASSERT_NE(play(), nullptr);
        EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
        EXPECT_EQ(old->getParent(), nullptr);
        watchPlayArea();

        engine::RefPtr<PanelDialog> next(PanelDialog::create());
        int shown = 0, hidden = 0;
        next->addActionShowEnd([&] { ++shown; });
        next->addActionHideEnd([&] { ++hidden; });
        // From here a fresh dialog goes through its whole cycle. A pause or stack entry left over
        // from the old one would show as a wrong count, a second entry or a game that stays
        // asleep.
        ASSERT_NO_FATAL_FAILURE(open(next.get()));
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(next->getParent(), running());
        EXPECT_EQ(DialogManager::getInstance()->getDialogs(), std::vector<BaseDialog*>{next.get()});
        EXPECT_FALSE(playAreaAwake());

        next->hide();
        step(kHideTime + 0.05);
        EXPECT_EQ(hidden, 1);
        EXPECT_EQ(next->getParent(), nullptr);
        EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
        EXPECT_TRUE(playAreaAwake());
        EXPECT_TRUE(swipeMoves()) << boardText();
    }
}

TEST_F(DialogTest, ADialogOpenedWhenAnotherHasClosedKeepsTheGamePaused) {
    engine::RefPtr<PanelDialog> first(PanelDialog::create());
    engine::RefPtr<PanelDialog> second(PanelDialog::create());
    int firstClosed = 0, secondShown = 0;
    first->addActionHideEnd([&] {
        ++firstClosed;
        // The game has already been resumed when hide-ended actions run, so this show() has to
        // pause it again from within the first dialog's closing.
        second->show();
    });
    second->addActionShowEnd([&] { ++secondShown; });
    ASSERT_NO_FATAL_FAILURE(open(first.get()));

    first->hide();
    // The second dialog starts popping in at 0.42 s and is about 0.01 s old here. playAreaAwake()
    // adds 0.05 s and the later step 0.35 s, which takes it to about 0.41 s, past the end of its
    // 0.35 s animation.
    step(kHideTime + 0.01);
    EXPECT_EQ(firstClosed, 1);
    EXPECT_EQ(first->getParent(), nullptr);
    EXPECT_EQ(second->getParent(), running());
    EXPECT_EQ(DialogManager::getInstance()->getDialogs(), std::vector<BaseDialog*>{second.get()});
    EXPECT_FALSE(playAreaAwake());

    step(kShowTime);
    EXPECT_EQ(secondShown, 1);
    tap(second->button);
    EXPECT_EQ(second->clicks, 1);
    EXPECT_FALSE(swipeMoves()) << boardText();

    second->hide();
    step(kHideTime + 0.05);
    // Still one: closing the second dialog must not run the first one's actions again, which would
    // reopen the second.
    EXPECT_EQ(firstClosed, 1);
    EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
    EXPECT_TRUE(playAreaAwake());
    EXPECT_TRUE(swipeMoves()) << boardText();
}

}  // namespace
