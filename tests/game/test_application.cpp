// The application object: start orientation and resolution policy from the
// frame, window-size changes, the background save and the first launch.
#include <string>

#include "GameApplication.h"
#include "OrientationManager.h"
#include "PlayTestSupport.h"
#include "engine/events/EventDispatcher.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/View.h"
#include "engine/ui/Button.h"

namespace {

using engine::ResolutionPolicy;
using kavrel2048::OrientationManager;
using kavrel2048::OrientationType;

// Runs the application object through launches, window-size changes and background or foreground
// calls, then reads the outcome from the view, the orientation manager, the play scene, the
// settings and the logged events. Each test calls launch() itself, after setFrame() when it needs
// a frame other than the 432 by 768 one. Much of the state sits in singletons that outlive a
// single launch, so tests that change it set it up again or put it back before going on.
engine::View* view() { return engine::Director::getInstance()->getView(); }
OrientationType orientation() { return OrientationManager::getInstance()->getOrientation(); }

class Application : public playtest::PlayTest {};

// The policy fixes the side on which the frame is tighter than the design, 384 by 512 in portrait
// and 512 by 384 in landscape, so the free side never comes out shorter than its design length.
// 600x700 has the ratio 0.857, above 0.75, so the height stays 512 and the width becomes about
// 438.9.
TEST_F(Application, LaunchPicksOrientationAndPolicyFromTheFrame) {
    const struct {
        int width, height;
        OrientationType orientation;
        ResolutionPolicy policy;
    } cases[] = {
        {432, 768, OrientationType::Portrait, ResolutionPolicy::FixedWidth},
        {1080, 1920, OrientationType::Portrait, ResolutionPolicy::FixedWidth},
        {1536, 1536, OrientationType::Portrait, ResolutionPolicy::FixedHeight},
        {600, 700, OrientationType::Portrait, ResolutionPolicy::FixedHeight},  // wider than 3:4
        {1920, 1080, OrientationType::Landscape, ResolutionPolicy::FixedHeight},
        {1024, 1024 * 3 / 5, OrientationType::Landscape, ResolutionPolicy::FixedHeight},
        {800, 700, OrientationType::Landscape, ResolutionPolicy::FixedWidth},  // narrower than 4:3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The manager is shared by all the cases, so it is initialised again before the new frame
        // and launch; otherwise the previous case's orientation could carry over into this one.
        OrientationManager::getInstance()->initialize();
        setFrame(c.width, c.height);
        launch();
        EXPECT_EQ(orientation(), c.orientation);
        EXPECT_EQ(view()->getResolutionPolicy(), c.policy);
        bool portrait = c.orientation == OrientationType::Portrait;
        // The fixed side keeps its design length; the other follows the frame's aspect.
        engine::Size design = view()->getDesignResolutionSize();
        if (c.policy == ResolutionPolicy::FixedWidth) {
            EXPECT_FLOAT_EQ(design.width, portrait ? 384.f : 512.f);
            // For 432x768 the width stays 384 and the height becomes 384 * 768 / 432, about 682.7.
            EXPECT_NEAR(design.height, design.width * c.height / c.width, 0.01);
        } else {
            EXPECT_FLOAT_EQ(design.height, portrait ? 512.f : 384.f);
            EXPECT_NEAR(design.width, design.height * c.width / c.height, 0.01);
        }
        // The scale factor must be 4 for every frame in the table, whichever side the policy
        // fixes.
        EXPECT_FLOAT_EQ(engine::Director::getInstance()->getContentScaleFactor(), 4.f);
    }
}

// Every case must leave the frame, design size, orientation and board position exactly as the
// launch set them. 768x432 would normally turn the game, so only the lock can stop it, while
// 432x768 repeats the current frame.
TEST_F(Application, SizeChangesThatMustBeIgnored) {
    const struct {
        const char* what;
        bool canRotate;
        int width, height;
    } cases[] = {
        {"rotation locked", false, 768, 432},
        {"same size", true, 432, 768},
        {"zero width", true, 0, 500},
        {"negative height", true, 500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        launch();
        engine::Vec2 boardAt = play()->gameBoard->getPosition();
        engine::Size design = view()->getDesignResolutionSize();
        OrientationManager::getInstance()->setCanRotate(c.canRotate);
        int announced = 0;
        // The listener captures a local counter by reference, so it has to be removed before the
        // loop body ends.
        auto* listener = engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(
            "UpdateOrientation", [&](engine::EventCustom*) { ++announced; });
        app_->applicationScreenSizeChanged(c.width, c.height);
        engine::Director::getInstance()->getEventDispatcher()->removeEventListener(listener);
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(eventCount("ChangeOrientation"), 0);
        EXPECT_EQ(orientation(), OrientationType::Portrait);
        EXPECT_EQ(view()->getFrameSize(), engine::Size(432, 768));
        EXPECT_EQ(view()->getDesignResolutionSize(), design);
        EXPECT_EQ(play()->gameBoard->getPosition(), boardAt);
        // The first case leaves rotation locked in the singleton, which could block turns in later
        // cases and tests.
        OrientationManager::getInstance()->setCanRotate(true);
    }
}

TEST_F(Application, TurningToLandscapeAndBackRelaysOutThePlayScene) {
    launch();
    const int board[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {}, {0, 0, 0, 8}};
    setBoard(board);
    play()->session.board.score = 44;
    engine::Vec2 portraitBoard = play()->gameBoard->getPosition();

    app_->applicationScreenSizeChanged(768, 432);
    EXPECT_EQ(orientation(), OrientationType::Landscape);
    EXPECT_EQ(eventCount("ChangeOrientation"), 1);
    EXPECT_EQ(view()->getResolutionPolicy(), ResolutionPolicy::FixedHeight);
    EXPECT_FLOAT_EQ(view()->getDesignResolutionSize().height, 384.f);
    engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    EXPECT_NEAR(play()->gameBoard->getPositionX(), visible.width * 0.608f, 0.01);
    EXPECT_NEAR(play()->gameBoard->getPositionY(), visible.height * 0.496f, 0.01);
    EXPECT_NEAR(play()->menuButton->getPositionX(), visible.width * 0.12f, 0.01);
    EXPECT_FLOAT_EQ(play()->backgroundSprite->getRotation(), -90.f);
    EXPECT_TRUE(boardIs(board));
    EXPECT_EQ(play()->session.board.score, 44);
    expectTilesMatchBoard();

    app_->applicationScreenSizeChanged(432, 768);
    EXPECT_EQ(orientation(), OrientationType::Portrait);
    EXPECT_EQ(eventCount("ChangeOrientation"), 2);
    EXPECT_EQ(view()->getResolutionPolicy(), ResolutionPolicy::FixedWidth);
    EXPECT_FLOAT_EQ(play()->backgroundSprite->getRotation(), 0.f);
    EXPECT_NEAR(play()->gameBoard->getPositionX(), portraitBoard.x, 0.01);
    EXPECT_NEAR(play()->gameBoard->getPositionY(), portraitBoard.y, 0.01);
    EXPECT_TRUE(boardIs(board));
}

TEST_F(Application, SquareWindowCountsAsPortrait) {
    // Starting in landscape makes the portrait result below come from the size change and not from
    // the launch. A square is wider than 3:4, hence the fixed height of 512.
    setFrame(768, 432);
    launch();
    ASSERT_EQ(orientation(), OrientationType::Landscape);
    app_->applicationScreenSizeChanged(600, 600);
    EXPECT_EQ(orientation(), OrientationType::Portrait);
    EXPECT_EQ(view()->getResolutionPolicy(), ResolutionPolicy::FixedHeight);
    EXPECT_FLOAT_EQ(view()->getDesignResolutionSize().height, 512.f);
    EXPECT_FLOAT_EQ(play()->backgroundSprite->getRotation(), 0.f);
}

TEST_F(Application, BackgroundWithoutThePlaySceneStoresNothing) {
    launch();
    auto* settings = engine::Settings::getInstance();
    // These values act as markers: a save made without a board to read would overwrite or clear
    // them.
    settings->setBoolForKey("key_state", true);
    settings->setIntegerForKey("KEY_VALUE_00", 64);
    settings->setIntegerForKey("key_sss", 640);
    engine::Director::getInstance()->replaceScene(engine::Scene::create());
    // The scene replacement takes effect in the next frame, and the assertion below confirms that
    // the play scene is gone before the background call.
    frame();
    ASSERT_EQ(play(), nullptr);
    app_->applicationDidEnterBackground();
    app_->applicationWillEnterForeground();
    EXPECT_TRUE(settings->getBoolForKey("key_state"));
    EXPECT_EQ(settings->getIntegerForKey("KEY_VALUE_00"), 64);
    EXPECT_EQ(settings->getIntegerForKey("key_sss"), 640);
}

TEST_F(Application, BackgroundStopsTheClockUntilForeground) {
    launch();
    const int board[4][4] = {{2, 2, 0, 0}, {}, {}, {}};
    setBoard(board);
    step(0.3);
    // The move now waits for its post-move step, due after kMove (0.175 s). The 1.0 s spent in the
    // background would be more than enough to finish it if the clock still ran.
    swipe("left");
    app_->applicationDidEnterBackground();
    step(1.0);
    EXPECT_TRUE(play()->isRunning);
    app_->applicationWillEnterForeground();
    // A full kMove after the return completes the move, so the pending step was held and not
    // dropped.
    step(kMove);
    EXPECT_FALSE(play()->isRunning);
}

TEST_F(Application, FirstOpenIsLoggedOnTheFirstLaunchOnly) {
    launch();
    EXPECT_EQ(eventCount("FirstOpen"), 1);
    // A new process on the same data directory reads the stored flag back.
    engine::Settings::getInstance()->resetForTests();
    engine::Settings::getInstance()->load();
    // The default passed here is true, so a false result can only come from the stored value.
    EXPECT_FALSE(engine::Settings::getInstance()->getBoolForKey("KEY_FirstOpen", true));
    launch();
    EXPECT_EQ(eventCount("FirstOpen"), 1);
}

}  // namespace
