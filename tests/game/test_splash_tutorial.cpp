// The splash screen's hand-over, the tutorial's automatic paging and its
// let's-play button, the thank-you and waiting dialogs' timing, and the
// more-games page's store link.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DialogManager.h"
#include "GUtils.h"
#include "MainPlayScene.h"
#include "MoreGameNode.h"
#include "OrientationManager.h"
#include "SoundIdHelper.h"
#include "SoundManager.h"
#include "SplashScreen.h"
#include "ThankDialog.h"
#include "Tutorial.h"
#include "TutorialScreen.h"
#include "WaitingDialog.h"
#include "app/SessionRecorder.h"
#include "engine/actions/ActionManager.h"
#include "engine/audio/AudioEngine.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/files/Settings.h"
#include "engine/layout/LayoutReader.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/View.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/ImageButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/PageView.h"
#include "support/GameFixture.h"

namespace {

using engine::Director;
using engine::Vec2;
using kavrel2048::DialogManager;

// Runs the splash screen, the tutorial, two small dialogs and the more-games page without a
// display, moving simulated time with step() and sending touches through the input router. Set-up
// registers the layout loaders, starts capturing log lines and empties the sound queue; run() then
// hands a scene to the director and spends a zero-length frame, so later times count from its
// entry. Results are read back from the running scene, the recorded sounds and links, the host's
// events and the log. The dialog manager is shared between tests, so tear-down closes open dialogs
// before the base class takes the rest down.
class SplashTutorialTest : public testsupport::GameFixture {
protected:
    void SetUp() override {
        testsupport::GameFixture::SetUp();
        auto* library = engine::NodeLoaderLibrary::getInstance();
        library->registerNodeLoader("SplashScreen", kavrel2048::SplashScreenLoader::loader());
        library->registerNodeLoader("TutorialScreen", kavrel2048::TutorialScreenLoader::loader());
        library->registerNodeLoader("ThankDialog", kavrel2048::ThankDialogLoader::loader());
        library->registerNodeLoader("WaitingDialog", kavrel2048::WaitingDialogLoader::loader());
        library->registerNodeLoader("MoreGameNode", kavrel2048::MoreGameNodeLoader::loader());
        library->registerNodeLoader("Tutorial", kavrel2048::TutorialLoader::loader());
        testsupport::headless::recorded().clearShown();
        // The sink captures this fixture, so TearDown has to remove it before the fixture goes
        // away.
        sink_ = engine::addLogSink([this](const std::string& line) { log_.push_back(line); });
        drainSounds();
    }

    void TearDown() override {
        // The manager outlives the director; leave no dialog of this test on its stack.
        std::vector<kavrel2048::BaseDialog*> open = DialogManager::getInstance()->getDialogs();
        // Works on a copy of the list, since hiding can change the manager's own, and goes from
        // the back because the manager refuses to hide a dialog that has another on top.
        for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->hide();
        // Leaves time for the closing to finish; the dialogs tested below need 0.2 s and 0.42 s.
        step(0.5);
        engine::removeLogSink(sink_);
        testsupport::GameFixture::TearDown();
    }

    void run(engine::Scene* scene) {
        ASSERT_NE(scene, nullptr);
        Director::getInstance()->runWithScene(scene);
        frame(0.f);  // the scene enters; its timers start counting from here
    }

    engine::Scene* running() const { return Director::getInstance()->getRunningScene(); }

    template <class T>
    T* screen() const {
        // Looks at the scene's first child only. Null stands for no running scene, an empty scene
        // or a first child of another class, which lets tests use this to ask which screen is
        // showing.
        engine::Scene* scene = running();
        if (!scene || scene->getChildren().empty()) return nullptr;
        return dynamic_cast<T*>(scene->getChildren().front());
    }

    MainPlayScene* playLayer() const {
        // The play layer is looked up by name, so its place among the scene's children does not
        // matter.
        return running() ? dynamic_cast<MainPlayScene*>(running()->getChildByName("MainScene")) : nullptr;
    }

    void tap(engine::Node* node) {
        // Aims at the middle of the node in its own coordinates and converts that to world space,
        // so position, scale and anchor need no handling here. Both touches are sent without a
        // frame between them.
        engine::Size size = node->getContentSize();
        Vec2 p = node->convertToWorldSpace(Vec2(size.width / 2.f, size.height / 2.f));
        auto* input = Director::getInstance()->getInputRouter();
        input->touchDown(1, p);
        input->touchUp(1, p);
    }

    void drainSounds() {
        auto* sounds = kavrel2048::SoundManager::getInstance();
        // The limit of 200 frames keeps a queue that never empties from hanging the test. Clearing
        // the record afterwards makes later sound counts start from zero.
        for (int i = 0; i < 200 && sounds->queuedCount() > 0; ++i) frame();
        testsupport::headless::recorded().clearPlayedEffects();
    }

    int buttonSounds() const {
        const auto& played = testsupport::headless::recorded().playedEffects();
        return static_cast<int>(
            std::count(played.begin(), played.end(),
                       kavrel2048::SoundIdHelper::getName(kavrel2048::SoundId::ButtonTouch)));
    }

    int events(const std::string& name) const {
        const auto& all = host_.events();
        return static_cast<int>(std::count(all.begin(), all.end(), name));
    }

    int logged(const std::string& piece) const {
        // Counts lines, not occurrences: a line that holds the piece twice still adds one.
        return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
            return line.find(piece) != std::string::npos;
        }));
    }

    void turnTo(bool landscape) {
        // The frame and the design size are set before the orientation is announced, because
        // layouts are expected to fit the window size valid at that moment. Reversing the order
        // would lay them out for the old window.
        setFrame(landscape ? 768 : 432, landscape ? 432 : 768);
        Director::getInstance()->getView()->setDesignResolutionSize(
            landscape ? 512 : 384, landscape ? 384 : 512,
            landscape ? engine::ResolutionPolicy::FixedHeight : engine::ResolutionPolicy::FixedWidth);
        kavrel2048::OrientationManager::getInstance()->setOrientation(
            landscape ? kavrel2048::OrientationType::Landscape : kavrel2048::OrientationType::Portrait);
        kavrel2048::OrientationManager::getInstance()->onChangeOrientation();
    }

    // A running game left by an earlier session, as the play scene stores it.
    static void storeGame(int score) {
        auto* settings = engine::Settings::getInstance();
        settings->setBoolForKey("key_state", true);
        // The score serves as a marker: reading 128 back from the play layer means a resumed game,
        // 0 a new one.
        settings->setIntegerForKey("key_sss", score);
        settings->setIntegerForKey("KEY_VALUE_00", 64);
        settings->flush();
    }

    int sink_ = 0;
    std::vector<std::string> log_;
};

// --- factories and page layouts ----------------------------------------------

TEST_F(SplashTutorialTest, EveryFactoryBuildsItsClassFromItsLayout) {
    engine::Scene* splash = kavrel2048::SplashScreen::scene();
    ASSERT_NE(splash, nullptr);
    EXPECT_NE(dynamic_cast<kavrel2048::SplashScreen*>(splash->getChildren().front()), nullptr);
    engine::Scene* tutorial = kavrel2048::TutorialScreen::scene(false);
    ASSERT_NE(tutorial, nullptr);
    EXPECT_NE(dynamic_cast<kavrel2048::TutorialScreen*>(tutorial->getChildren().front()), nullptr);
    EXPECT_NE(kavrel2048::ThankDialog::dialog(), nullptr);
    EXPECT_NE(kavrel2048::WaitingDialog::dialog(), nullptr);
    EXPECT_NE(kavrel2048::MoreGameNode::node(), nullptr);
    // Every member a layout names arrived; a missing one logs an assertion line.
    EXPECT_EQ(logged("Assertion failed"), 0);
    EXPECT_EQ(logged("not taken"), 0);
}

TEST_F(SplashTutorialTest, TutorialPagesAreNumberedFromOne) {
    for (int index : {1, 2, 3}) {
        SCOPED_TRACE(index);
        kavrel2048::Tutorial* page = kavrel2048::Tutorial::node(index);
        ASSERT_NE(page, nullptr);
        auto* picture = dynamic_cast<engine::Sprite*>(page->getChildByName("picture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->getSourceName(), "tutorial_" + std::to_string(index) + ".png");
    }
    // 0 and 4 lie just outside the valid range 1 to 3 and give null instead of a page.
    EXPECT_EQ(kavrel2048::Tutorial::node(0), nullptr);
    EXPECT_EQ(kavrel2048::Tutorial::node(4), nullptr);
}

// --- splash -------------------------------------------------------------------

struct SplashCase {
    const char* name;
    // The complete-game flag as it stands before the splash starts: false leads to the tutorial,
    // true straight to the play scene.
    bool completedBefore;
    bool expectTutorial;
};

class SplashMovesOn : public SplashTutorialTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashMovesOn, AfterExactlyItsDelay) {
    const SplashCase& c = GetParam();
    kavrel2048::GUtils::setCompleteGame(c.completedBefore);
    // A game is stored in both cases, so the first start also shows that the tutorial comes first
    // even when there is something to resume.
    storeGame(128);
    run(kavrel2048::SplashScreen::scene());

    step(1.49);
    EXPECT_NE(screen<kavrel2048::SplashScreen>(), nullptr) << "left the splash early";
    // The first start is marked before the tutorial shows, not earlier.
    EXPECT_EQ(kavrel2048::GUtils::isCompleteGame(), c.completedBefore);

    // Together with the 1.49 s above this completes the 1.5 s delay, pinning the change of scene
    // to a 0.01 s window.
    step(0.01);
    EXPECT_EQ(screen<kavrel2048::SplashScreen>(), nullptr);
    EXPECT_EQ(screen<kavrel2048::TutorialScreen>() != nullptr, c.expectTutorial);
    EXPECT_EQ(playLayer() != nullptr, !c.expectTutorial);
    if (playLayer()) {
        EXPECT_EQ(playLayer()->GetScore(), 128) << "the stored game is resumed";
    }
    EXPECT_TRUE(kavrel2048::GUtils::isCompleteGame());
    if (auto* tutorial = screen<kavrel2048::TutorialScreen>()) {
        EXPECT_FALSE(tutorial->isFromMenu());
    }

    // It moves on once only.
    engine::Scene* next = running();
    // Twice the delay, so a timer that repeated instead of firing once would have replaced the
    // scene again.
    step(3.0);
    EXPECT_EQ(running(), next);
}

INSTANTIATE_TEST_SUITE_P(Starts, SplashMovesOn,
                         ::testing::Values(SplashCase{"FirstStart", false, true},
                                           SplashCase{"LaterStart", true, false}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SplashTutorialTest, SplashLogoStaysCentredThroughTurns) {
    run(kavrel2048::SplashScreen::scene());
    // Coming back to landscape after portrait catches a layout that depends on what an earlier
    // turn left behind.
    for (bool landscape : {true, false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        turnTo(landscape);
        engine::Node* logo = running()->findByName("logo");
        ASSERT_NE(logo, nullptr);
        engine::Size win = Director::getInstance()->getWinSize();
        // Measures the middle of the logo rather than its position, so the check holds whatever
        // its anchor point is.
        Vec2 centre = logo->convertToWorldSpace(
            Vec2(logo->getContentSize().width / 2.f, logo->getContentSize().height / 2.f));
        EXPECT_NEAR(centre.x, win.width / 2.f, 0.5f);
        EXPECT_NEAR(centre.y, win.height / 2.f, 0.5f);
    }
}

// --- tutorial -----------------------------------------------------------------

class TutorialScreenTest : public SplashTutorialTest {
protected:
    kavrel2048::TutorialScreen* tutorial() const { return screen<kavrel2048::TutorialScreen>(); }
    engine::ui::PageView* pages() const {
        // Like letPlay() and pagingRuns(), this uses tutorial() without a null check, so call it
        // only while the tutorial is the running screen.
        return dynamic_cast<engine::ui::PageView*>(tutorial()->findByName("pageView"));
    }
    engine::ui::ImageButton* letPlay() const {
        return dynamic_cast<engine::ui::ImageButton*>(tutorial()->findByName("letPlayButton"));
    }
    bool pagingRuns() const {
        // The automatic paging is a tagged action on the tutorial node, so finding the tag means
        // that the repetition has not ended.
        return tutorial()->getActionByTag(kavrel2048::TutorialScreen::kAutoPageTag) != nullptr;
    }

    // A hand drag across the page view, `dx` points sideways.
    void dragPages(float dx) {
        engine::Size win = Director::getInstance()->getWinSize();
        Vec2 start(win.width / 2.f, win.height / 2.f);
        auto* input = Director::getInstance()->getInputRouter();
        input->touchDown(2, start);
        // Splits the drag into four equal moves, 50, 100, 150 and 200 points for a dx of 200, so
        // the page view sees a movement and not just a jump at the end. A positive dx pulls the
        // previous page in.
        for (int i = 1; i <= 4; ++i) input->touchMove(2, start + Vec2(dx * i / 4.f, 0.f));
        input->touchUp(2, start + Vec2(dx, 0.f));
    }
};

TEST_F(TutorialScreenTest, PagesTurnByThemselvesUntilTheStepPastTheLastPage) {
    run(kavrel2048::TutorialScreen::scene(false));
    ASSERT_NE(pages(), nullptr);
    ASSERT_EQ(pages()->getItems().size(), 3u);
    EXPECT_EQ(events("OpenTutorial"), 1);

    struct Moment {
        double at;
        int page;
        bool paging;
    };
    // 7.5 s steps past the last page without moving; 10 s ends the repetition.
    const Moment moments[] = {{2.49, 0, true}, {2.5, 1, true},  {4.99, 1, true},  {5.0, 2, true},
                              {7.5, 2, true},  {9.99, 2, true}, {10.0, 2, false}, {20.0, 2, false}};
    double now = 0;
    for (const Moment& m : moments) {
        // The table holds absolute times while step() takes a difference, so going from 2.49 to
        // 2.5 advances 0.01 s. Pairs like this pin a page turn to its exact moment, here the
        // multiples of 2.5 s.
        step(m.at - now);
        now = m.at;
        SCOPED_TRACE("at " + std::to_string(m.at) + " s");
        EXPECT_EQ(pages()->getCurrentPageIndex(), m.page);
        EXPECT_EQ(pagingRuns(), m.paging);
    }
    // The button lives on the last page only.
    EXPECT_EQ(letPlay()->getParent(), pages()->getItem(2));
    EXPECT_EQ(tutorial()->findByName("handSprite")->getParent(), pages()->getItem(0));
}

TEST_F(TutorialScreenTest, TurningAPageByHandEndsThePagingAfterOneMoreStep) {
    run(kavrel2048::TutorialScreen::scene(false));
    step(3.0);  // the automatic turn to page 1 has settled
    ASSERT_EQ(pages()->getCurrentPageIndex(), 1);

    dragPages(200.f);  // back to page 0
    step(0.5);
    ASSERT_EQ(pages()->getCurrentPageIndex(), 0);
    EXPECT_TRUE(pagingRuns());

    // The step at 5 s notices, stops the repetition and still goes on from the last automatic page.
    step(1.5);
    // The clock is now at 3.0 + 0.5 + 1.5 = 5.0 s, the moment of the second automatic step.
    EXPECT_FALSE(pagingRuns());
    // The paging keeps its own count instead of reading the view: its last page was 1, so it goes
    // to 2 although the view was showing 0.
    EXPECT_EQ(pages()->getCurrentPageIndex(), 2);
    // Covers four more paging intervals, enough to reveal a repetition that was still alive.
    step(10.0);
    EXPECT_EQ(pages()->getCurrentPageIndex(), 2);
}

TEST_F(TutorialScreenTest, HandTurnAtTheEndDoesNotPullThePageBack) {
    run(kavrel2048::TutorialScreen::scene(false));
    step(5.5);
    ASSERT_EQ(pages()->getCurrentPageIndex(), 2);
    dragPages(200.f);
    step(0.5);
    ASSERT_EQ(pages()->getCurrentPageIndex(), 1);
    // The 7.5 s step is past the last page: it stops and scrolls nowhere.
    step(2.0);
    // The clock stands at 5.5 + 0.5 + 2.0 = 8.0 s. Left alone the paging would run until 10 s, so
    // its absence here is the effect of the hand turn.
    EXPECT_FALSE(pagingRuns());
    EXPECT_EQ(pages()->getCurrentPageIndex(), 1);
}

struct LetPlayCase {
    const char* name;
    // True when the tutorial is pushed over a running play scene, false when it is the first scene
    // shown.
    bool fromMenu;
};

class TutorialLetPlay : public TutorialScreenTest, public ::testing::WithParamInterface<LetPlayCase> {};

TEST_P(TutorialLetPlay, StartsAGameOrReturnsToTheMenu) {
    const bool fromMenu = GetParam().fromMenu;
    engine::Scene* below = nullptr;
    if (fromMenu) {
        run(MainPlayScene::createScene(false));
        // Kept to compare identity later: leaving the tutorial must uncover this same scene, not
        // build another one.
        below = running();
        Director::getInstance()->pushScene(kavrel2048::TutorialScreen::scene(true));
        frame(0.f);
    } else {
        run(kavrel2048::TutorialScreen::scene(false));
    }
    ASSERT_NE(tutorial(), nullptr);
    EXPECT_EQ(tutorial()->isFromMenu(), fromMenu);
    step(5.5);  // on the last page, scrolled in
    // Empties the queue and the record, so that the count at the end holds only the sound of the
    // tap.
    drainSounds();
    // Stored right before the tap, so that starting a new game and resuming this one give
    // different scores.
    storeGame(128);

    tap(letPlay());
    frame();
    ASSERT_NE(playLayer(), nullptr);
    EXPECT_EQ(screen<kavrel2048::TutorialScreen>(), nullptr);
    if (fromMenu) {
        EXPECT_EQ(running(), below);
        // A stack of one shows that the tutorial was popped and not covered by a further scene.
        EXPECT_EQ(Director::getInstance()->getSceneStack().size(), 1u);
    } else {
        EXPECT_EQ(playLayer()->GetScore(), 0) << "a new game, not the stored one";
    }
    // Sounds leave the queue on 0.1 s ticks, so the tap's sound has been played by now.
    step(0.2);
    EXPECT_EQ(buttonSounds(), 1);
}

INSTANTIATE_TEST_SUITE_P(Openings, TutorialLetPlay,
                         ::testing::Values(LetPlayCase{"FirstStart", false}, LetPlayCase{"FromMenu", true}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(TutorialScreenTest, PagesFollowTheOrientation) {
    run(kavrel2048::TutorialScreen::scene(false));
    for (bool landscape : {true, false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        turnTo(landscape);
        turnTo(landscape);  // laying out again changes nothing
        engine::Size win = Director::getInstance()->getWinSize();
        float shortSide = std::min(win.width, win.height);
        ASSERT_EQ(pages()->getContentSize(), win);

        for (int i = 0; i < 3; ++i) {
            engine::ui::Layout* page = pages()->getItem(i);
            ASSERT_EQ(page->getContentSize(), win);
            kavrel2048::Tutorial* picture = nullptr;
            // The picture is found by its class, because a page can also hold the hand or the
            // button.
            for (engine::Node* child : page->getChildren())
                if (auto* t = dynamic_cast<kavrel2048::Tutorial*>(child)) picture = t;
            ASSERT_NE(picture, nullptr);
            engine::Size size = picture->getContentSize();
            // The picture's longer side takes 90% of the window's shorter side. With a short side
            // of 384, a picture 512 long would be scaled by 384 / 512 * 0.9 = 0.675.
            EXPECT_NEAR(picture->getScale(), shortSide / std::max(size.width, size.height) * 0.9f, 1e-4);
            // Only the last page in landscape moves its picture to the left edge, which leaves the
            // right side to the button at 80% of the width.
            bool leftAligned = landscape && i == 2;
            EXPECT_EQ(picture->getAnchorPoint(), leftAligned ? Vec2(0.f, 0.5f) : Vec2(0.5f, 0.5f))
                << "page " << i;
            EXPECT_EQ(picture->getPosition(), Vec2(leftAligned ? 0.f : win.width / 2.f, win.height / 2.f))
                << "page " << i;
        }
        // Fractions of the window: right of the middle at half height in landscape, centred near
        // the bottom in portrait.
        Vec2 button = landscape ? Vec2(0.8f, 0.5f) : Vec2(0.5f, 0.175f);
        EXPECT_NEAR(letPlay()->getPositionX(), win.width * button.x, 1e-3);
        EXPECT_NEAR(letPlay()->getPositionY(), win.height * button.y, 1e-3);
        engine::Node* hand = tutorial()->findByName("handSprite");
        // Anchored at the middle of its bottom edge, so the height checked next is that of the
        // hand's lower edge.
        EXPECT_EQ(hand->getAnchorPoint(), Vec2(0.5f, 0.f));
        EXPECT_NEAR(hand->getPositionY(), win.height * (landscape ? 0.1f : 0.175f), 1e-3);
    }
}

// --- thank-you dialog -----------------------------------------------------------

class SmallDialogTest : public SplashTutorialTest {
protected:
    void SetUp() override {
        SplashTutorialTest::SetUp();
        // Dialogs are attached to the running scene, so an empty one has to be in place before a
        // test shows any.
        run(engine::Scene::create());
    }
    // A dialog counts as on stage while it is a direct child of the running scene; it stays one
    // during the closing and leaves when that ends.
    bool onStage(engine::Node* node) const { return node->getParent() == running(); }
};

TEST_F(SmallDialogTest, ThankDialogClosesTwoSecondsAfterItWasShown) {
    // Holds a reference, because closing takes the dialog off the scene and the checks after that
    // still read it.
    engine::RefPtr<kavrel2048::ThankDialog> thanks(kavrel2048::ThankDialog::dialog());
    ASSERT_TRUE(thanks);
    int hideBegan = 0, hideEnded = 0;
    thanks->addActionHideBegin([&] { ++hideBegan; });
    thanks->addActionHideEnd([&] { ++hideEnded; });

    step(1.0);  // waiting before show() does not count
    thanks->show();
    EXPECT_FLOAT_EQ(thanks->getScale(), 0.6f);  // the standard pop-in
    step(0.35);
    EXPECT_FLOAT_EQ(thanks->getScale(), 1.0f);

    // 0.35 + 1.64 is 1.99 s since show(), so the next 0.01 s reaches the two seconds that start
    // the closing.
    step(1.64);
    EXPECT_EQ(hideBegan, 0);
    step(0.01);
    EXPECT_EQ(hideBegan, 1);
    EXPECT_TRUE(onStage(thanks.get()));

    // The closing takes 0.42 s, approached here to within 0.01 s.
    step(0.41);
    EXPECT_EQ(hideEnded, 0);
    step(0.01);
    EXPECT_EQ(hideEnded, 1);
    EXPECT_FALSE(onStage(thanks.get()));
    EXPECT_TRUE(DialogManager::getInstance()->getDialogs().empty());
}

TEST_F(SmallDialogTest, ThankDialogStaysWhenAnotherDialogIsOnTop) {
    engine::RefPtr<kavrel2048::ThankDialog> thanks(kavrel2048::ThankDialog::dialog());
    thanks->show();
    step(1.0);
    kavrel2048::WaitingDialog* waiting = kavrel2048::WaitingDialog::dialog();
    waiting->show();
    // Opening the second dialog froze the note's timer; re-entering a scene
    // wakes its whole tree, so the timer can still end with the note beneath.
    kavrel2048::GUtils::resumeAll(thanks.get());
    // With the 1.0 s before the second dialog opened, the timer gets 2.5 s, so its two seconds run
    // out while the other dialog is on top.
    step(1.5);

    // The manager refuses to hide a dialog that is not the topmost and logs that once; both
    // dialogs then stay in their order.
    EXPECT_EQ(logged("hideDialog(kavrel2048::BaseDialog*): Not handle.."), 1);
    EXPECT_TRUE(onStage(thanks.get()));
    ASSERT_EQ(DialogManager::getInstance()->getDialogs().size(), 2u);
    EXPECT_EQ(DialogManager::getInstance()->getDialogs().back(), waiting);
}

// --- waiting dialog ---------------------------------------------------------------

TEST_F(SmallDialogTest, WaitingDialogOpensWithoutScalingAndSpinsFromItsShowEnd) {
    kavrel2048::WaitingDialog* waiting = kavrel2048::WaitingDialog::dialog();
    ASSERT_NE(waiting, nullptr);
    engine::Node* circle = waiting->findByName("circle");
    ASSERT_NE(circle, nullptr);
    // A caller's show-ended action comes after the spinner's own.
    bool spinningWhenCallerHeard = false;
    int shown = 0;
    waiting->addActionShowEnd([&] {
        ++shown;
        spinningWhenCallerHeard =
            Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(circle) > 0;
    });

    waiting->show();
    // Full size from the start, unlike the thank-you dialog, which opens at 0.6.
    EXPECT_FLOAT_EQ(waiting->getScale(), 1.f);
    step(0.19);
    EXPECT_FLOAT_EQ(waiting->getScale(), 1.f);
    EXPECT_EQ(shown, 0);
    EXPECT_FLOAT_EQ(circle->getRotation(), 0.f);
    // Completes the 0.2 s opening. The circle has not turned before this point, since the spin
    // starts when the opening ends.
    step(0.01);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(spinningWhenCallerHeard);

    struct Turn {
        double after;  // since the show ended
        float degrees;
    };
    // One turn is 359 degrees in 0.5 s. After 1.25 s that makes two and a half turns, 897.5
    // degrees, so the rotation adds up and is not wrapped back at 360.
    const Turn turns[] = {{0.25, 179.5f}, {0.5, 359.f}, {1.25, 359.f * 2.5f}};
    double now = 0;
    for (const Turn& t : turns) {
        step(t.after - now);
        now = t.after;
        // At 718 degrees per second, half a degree is about 0.7 ms of spin, so the timing has to
        // be nearly exact.
        EXPECT_NEAR(circle->getRotation(), t.degrees, 0.5f) << "after " << t.after << " s";
    }

    int hidden = 0;
    waiting->addActionHideEnd([&] { ++hidden; });
    waiting->hide();
    step(0.19);
    EXPECT_EQ(hidden, 0);
    EXPECT_FLOAT_EQ(waiting->getScale(), 1.f);
    step(0.01);
    // From here on just the counter is read: the test holds no reference that would keep the
    // closed dialog alive.
    EXPECT_EQ(hidden, 1);
}

TEST_F(SmallDialogTest, OnlyTheThankDialogListensForOutsideTouches) {
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    auto listenersAdded = [&](kavrel2048::BaseDialog* dialog) {
        // Takes the difference around show() alone. The dialog is then closed and given time to
        // finish, so the next measurement is not made with this one still open.
        size_t before = dispatcher->listenerCount();
        dialog->show();
        size_t added = dispatcher->listenerCount() - before;
        dialog->hide();
        step(0.5);
        return added;
    };
    size_t thanks = listenersAdded(kavrel2048::ThankDialog::dialog());
    size_t waiting = listenersAdded(kavrel2048::WaitingDialog::dialog());
    // Compares the two counts instead of fixing them, so listeners that both dialogs add cancel
    // out and the single extra one remains.
    EXPECT_EQ(thanks, waiting + 1);
}

// --- more games ---------------------------------------------------------------

TEST_F(SmallDialogTest, MoreGamesOpensTheStorePageAfterThePress) {
    const std::string link = kavrel2048::MoreGameNode::LinkMoreGames();
    EXPECT_NE(link.find("/store/apps/developer?id="), std::string::npos) << link;

    kavrel2048::MoreGameNode* page = kavrel2048::MoreGameNode::node();
    ASSERT_NE(page, nullptr);
    page->initialize();  // binding again must not double the handler
    running()->addChild(page);
    auto* button = dynamic_cast<engine::ui::ControlButton*>(page->findByName("btnMoreGames"));
    ASSERT_NE(button, nullptr);

    tap(button);
    // The event is reported with the tap itself, while the link follows later.
    EXPECT_EQ(events("ClickMoreGames"), 1);
    step(0.29);
    EXPECT_TRUE(testsupport::headless::recorded().openedUrls().empty());
    EXPECT_EQ(buttonSounds(), 1);
    // Completes 0.3 s after the tap, the moment at which the link opens.
    step(0.01);
    EXPECT_EQ(testsupport::headless::recorded().openedUrls(), std::vector<std::string>{link});
    // Leaves a doubled handler time to open the page again; the count must stay at one.
    step(1.0);
    EXPECT_EQ(testsupport::headless::recorded().openedUrls().size(), 1u);
}

}  // namespace
