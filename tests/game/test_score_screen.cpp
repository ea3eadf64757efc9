// The game-over score screen on a launched game: its entrance and exit
// timings, what each button does and logs, the captured share picture, the
// pending share, turning the device mid-animation, and its rest layout.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "BaseDialog.h"
#include "DialogManager.h"
#include "FeedbackDialog.h"
#include "GameApplication.h"
#include "MessageBoxLayer.h"
#include "PlayTestSupport.h"
#include "ScoreScene.h"
#include "StatisticScreen.h"
#include "app/SessionRecorder.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Device.h"
#include "engine/ui/ImageButton.h"
#include "platform/RecordingSocialNetwork.h"

namespace {

using playtest::PlayTest;

// Seconds from DoAnimation() until the buttons answer. The entrance test checks this to the frame:
// still busy one frame earlier, ready at the full time.
constexpr double kEntrance = 0.95;
// Seconds from tapping the keep button until the new game's scene is running, likewise checked to
// a single frame.
constexpr double kExit = 1.25;

class ScoreScreen : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        // The loaders and the cleared records have to be in place before the game starts, so this
        // comes between the base set-up and the launch. ScoreLayout repeats this order with a
        // window size added.
        prepare();
        launch();
    }
    void TearDown() override {
        // The dialog manager outlives the director: close what the feedback button opened.
        std::vector<kavrel2048::BaseDialog*> open = kavrel2048::DialogManager::getInstance()->getDialogs();
        // Closes the last opened dialog first. The loop walks a copy of the manager's list, so it
        // stays valid even if hiding a dialog takes it out of that list.
        for (auto it = open.rbegin(); it != open.rend(); ++it) (*it)->hide();
        // Gives the dialogs time to finish closing while the director still runs, so this must
        // come before the base tear-down.
        step(0.5);
        PlayTest::TearDown();
    }
    // Registers the loaders for the screens the statistic and rate buttons open, which are looked
    // up by these names. Clearing the recorded message boxes lets a test count its own without
    // those of an earlier test.
    void prepare() {
        auto* loaders = engine::NodeLoaderLibrary::getInstance();
        loaders->registerNodeLoader("StatisticScreen", kavrel2048::StatisticScreenLoader::loader());
        loaders->registerNodeLoader("FeedbackDialog", kavrel2048::FeedbackDialogLoader::loader());
        testsupport::headless::recorded().clearShown();
    }

    // What the game-over step does 1.5 s after the last move.
    ScoreScene* showScreen(int score = 0) {
        play()->session.board.score = score;
        ScoreScene* s = ScoreScene::create();
        if (!s) return nullptr;
        play()->addChild(s, 100);
        s->DoAnimation();
        return s;
    }
    ScoreScene* shown() {
        ScoreScene* s = showScreen(2468);
        step(kEntrance);
        drainSounds();
        return s;
    }
    ScoreScene* screenOnStage() const {
        if (!play()) return nullptr;
        for (engine::Node* child : play()->getChildren())
            if (auto* s = dynamic_cast<ScoreScene*>(child)) return s;
        return nullptr;
    }

    // Taps the centre of the node. The point is converted from the node's own space, so the
    // button's scale and its position, even in the middle of an animation, are taken into account.
    void tap(engine::Node* node) {
        engine::Size size = node->getContentSize();
        engine::Vec2 at = node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
        input()->touchDown(1, at);
        input()->touchUp(1, at);
    }
    void tapAll(ScoreScene* s) {
        for (engine::Node* b : buttons(s)) tap(b);
    }
    // The four buttons in one fixed list, so that the tests for ignored taps and for scale cover
    // the same set.
    static std::vector<engine::ui::ImageButton*> buttons(ScoreScene* s) {
        return {s->keepButton, s->rateButton, s->statisticButton, s->shareButton};
    }
    // Adds up the events of all four buttons. Comparing this sum with the count of one event shows
    // that no other button logged anything.
    int buttonEvents() const {
        int n = 0;
        for (const char* e : {"KeepGoing", "Feedback", "OpenStatistic", "Share"}) n += eventCount(e);
        return n;
    }
    engine::Scene* running() const { return engine::Director::getInstance()->getRunningScene(); }
    std::string shotPath() const { return dir_.path() + "scoreshot.png"; }
    static bool exists(const std::string& path) { return std::ifstream(path).good(); }

    // The rest places the layout gives for the current window and orientation.
    static void expectAtRest(ScoreScene* s) {
        engine::Size v = engine::Director::getInstance()->getVisibleSize();
        bool landscape = v.width > v.height;
        EXPECT_NEAR(s->gameOverBoard->getPositionX(), v.width / 2, 0.01);
        EXPECT_NEAR(s->gameOverBoard->getPositionY(), (landscape ? 0.665f : 0.658f) * v.height, 0.01);
        EXPECT_NEAR(s->keepButton->getPositionX(), v.width / 2, 0.01);
        EXPECT_NEAR(s->keepButton->getPositionY(), (landscape ? 0.4f : 0.455f) * v.height, 0.01);
        // The three lower buttons share one height. The row is 1.39 keep-button widths wide, and
        // the outer centres lie half a statistic-button width inside its ends. With a window 432
        // wide, a keep button of 200 and a statistic button of 60, the centres are at 216 - 139 +
        // 30 = 107 and 216 + 139 - 30 = 325.
        float rowY = (landscape ? 0.24f : 0.327f) * v.height;
        float k = s->keepButton->getContentSize().width, st = s->statisticButton->getContentSize().width;
        EXPECT_NEAR(s->statisticButton->getPositionX(), v.width / 2, 0.01);
        EXPECT_NEAR(s->rateButton->getPositionX(), v.width / 2 - 1.39f * k / 2 + st / 2, 0.01);
        EXPECT_NEAR(s->shareButton->getPositionX(), v.width / 2 + 1.39f * k / 2 - st / 2, 0.01);
        for (engine::Node* b : {s->rateButton, s->statisticButton, s->shareButton})
            EXPECT_NEAR(b->getPositionY(), rowY, 0.01) << b->getName();
        EXPECT_FLOAT_EQ(s->gameOverBoard->getScale(), s->uiScale);
        // The dimming sprite must cover the whole window, so its rectangle has to be renewed after
        // a turn and not just its position.
        EXPECT_FLOAT_EQ(s->dimSprite->getTextureRect().size.width, v.width);
        EXPECT_FLOAT_EQ(s->dimSprite->getTextureRect().size.height, v.height);
    }
};

TEST_F(ScoreScreen, EntranceIgnoresTapsForNinetyFiveHundredthsOfASecond) {
    ScoreScene* s = showScreen(1234);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getLocalZOrder(), 100);
    EXPECT_EQ(s->finalScoreLabel->getString(), "1234");
    EXPECT_TRUE(s->isBusy);
    EXPECT_FALSE(s->dimSprite->isVisible());
    float h = engine::Director::getInstance()->getVisibleSize().height;
    // Both start outside the window: the board above the top edge by its own height, the keep
    // button to the left by its own width. The check needs the screen before its first step, so no
    // time has passed yet.
    EXPECT_FLOAT_EQ(s->gameOverBoard->getPositionY(), h + s->gameOverBoard->getContentSize().height);
    EXPECT_FLOAT_EQ(s->keepButton->getPositionX(), -s->keepButton->getContentSize().width);

    step(0.5);
    tapAll(s);
    // Together with the 0.5 s above this stops exactly one frame before the entrance ends, the
    // last moment at which taps must still be ignored.
    step(kEntrance - 0.5 - kFrame);
    tapAll(s);
    EXPECT_TRUE(s->isBusy);
    EXPECT_EQ(buttonEvents(), 0);
    // An ignored tap must also be silent, since a touch sound would tell the player that the
    // button had worked.
    EXPECT_EQ(playedCount("sfx_button_touch.mp3"), 0);

    step(kFrame);
    EXPECT_FALSE(s->isBusy);
    EXPECT_TRUE(s->dimSprite->isVisible());
    expectAtRest(s);
}

TEST_F(ScoreScreen, SwallowsTouchesMeantForTheBoard) {
    shown();
    // One drag along each axis, both long enough to be meant as swipes. The board under the screen
    // would start a slide if either reached it, and isRunning would then be true.
    drag(-120, 0);
    drag(0, 120);
    EXPECT_FALSE(play()->isRunning);
}

struct ButtonCase {
    const char* what;
    // A pointer to a member, because the table is built before any screen exists. Each test
    // applies it to its own screen with s->*button.
    engine::ui::ImageButton* ScoreScene::*button;
    const char* event;
    int logged;  // the statistics screen logs its own opening as well
};

class ScoreButtons : public ScoreScreen, public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(ScoreButtons, LogTheirEventAndPlayTheTouchSound) {
    // With a network the share button takes its full path instead of ending in the message that
    // there is no connection.
    host_.setNetworkAvailable(true);
    ScoreScene* s = shown();
    tap(s->*GetParam().button);
    step(0.2);
    EXPECT_EQ(eventCount(GetParam().event), GetParam().logged);
    // The total over all four buttons equals the count for the tapped one, so the tap reached that
    // button alone.
    EXPECT_EQ(buttonEvents(), GetParam().logged);
    EXPECT_GE(playedCount("sfx_button_touch.mp3"), 1);
}

// The last argument names each case after its "what" text. Those texts become part of the test
// names, so they must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ScoreButtons,
    ::testing::Values(ButtonCase{"keep", &ScoreScene::keepButton, "KeepGoing", 1},
                      ButtonCase{"rate", &ScoreScene::rateButton, "Feedback", 1},
                      ButtonCase{"statistic", &ScoreScene::statisticButton, "OpenStatistic", 2},
                      ButtonCase{"share", &ScoreScene::shareButton, "Share", 1}),
    [](const ::testing::TestParamInfo<ButtonCase>& caseInfo) { return caseInfo.param.what; });

TEST_F(ScoreScreen, NewGameLeavesAndReplacesTheSceneWithAFreshGame) {
    ScoreScene* s = shown();
    engine::Scene* old = running();
    const int full[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 2}};
    setBoard(full);
    play()->session.over = true;

    tap(s->keepButton);
    EXPECT_TRUE(s->isBusy);
    tapAll(s);  // the screen is leaving: nothing else answers
    EXPECT_EQ(eventCount("KeepGoing"), 1);
    EXPECT_EQ(buttonEvents(), 1);

    step(kExit - kFrame);
    EXPECT_EQ(running(), old);
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 1u);
    step(kFrame);
    ASSERT_NE(running(), old);
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 1u);
    ASSERT_NE(play(), nullptr);
    EXPECT_EQ(screenOnStage(), nullptr);
    EXPECT_FALSE(play()->session.over);
    EXPECT_EQ(play()->session.board.score, 0);
    EXPECT_EQ(tileCount(), 2);
}

TEST_F(ScoreScreen, StatisticsArePushedAndBackReturnsToAUsableScreen) {
    ScoreScene* s = shown();
    engine::Scene* game = running();
    tap(s->statisticButton);
    // The change of scene shows after the next frame and not inside the tap, so one frame is
    // needed here and again after the back button.
    frame();
    ASSERT_NE(running(), game);
    // Two scenes, because the statistics lie on top of the game. Replacing it would lose the score
    // screen the back button has to return to.
    ASSERT_EQ(engine::Director::getInstance()->getSceneStack().size(), 2u);
    kavrel2048::StatisticScreen* stats = nullptr;
    for (engine::Node* child : running()->getChildren())
        if (auto* found = dynamic_cast<kavrel2048::StatisticScreen*>(child)) stats = found;
    ASSERT_NE(stats, nullptr);

    tap(stats->btnBack);
    frame();
    ASSERT_EQ(running(), game);
    // It must be the very same screen, not one built anew, at its rest places and not busy. The
    // final tap shows that the buttons still work after the detour.
    ASSERT_EQ(screenOnStage(), s);
    EXPECT_FALSE(s->isBusy);
    expectAtRest(s);
    tap(s->keepButton);
    EXPECT_EQ(eventCount("KeepGoing"), 1);
}

TEST_F(ScoreScreen, FeedbackOpensTheFeedbackDialog) {
    ScoreScene* s = shown();
    // A reference to the manager's own list, so the new dialog appears in it. The size is noted
    // first and the check is for one more, whatever was open before.
    const auto& dialogs = kavrel2048::DialogManager::getInstance()->getDialogs();
    size_t open = dialogs.size();
    tap(s->rateButton);
    step(0.5);
    ASSERT_EQ(dialogs.size(), open + 1);
    EXPECT_NE(dynamic_cast<kavrel2048::FeedbackDialog*>(dialogs.back()), nullptr);
}

TEST_F(ScoreScreen, ShareCapturesTheScoreBoardAndRemembersThePicture) {
    host_.setNetworkAvailable(true);
    ScoreScene* s = shown();
    engine::Vec2 rest = s->gameOverBoard->getPosition();
    tap(s->shareButton);

    playtest::PngHeader png;
    ASSERT_TRUE(playtest::readPngHeader(shotPath(), png));
    engine::Size board = s->gameOverBoard->getContentSize();
    float pixelsPerPoint = engine::Director::getInstance()->getView()->getScaleX();
    EXPECT_EQ(png.width, static_cast<int>(std::lround(static_cast<int>(board.width) * pixelsPerPoint)));
    EXPECT_EQ(png.height, static_cast<int>(std::lround(static_cast<int>(board.height) * pixelsPerPoint)));
    EXPECT_EQ(png.colourType, 2) << "a shared picture has no alpha channel";
    EXPECT_EQ(engine::Settings::getInstance()->getStringForKey("Key_part_img_Share_gameover"), shotPath());
    EXPECT_FALSE(engine::Settings::getInstance()->isDirty());
    EXPECT_TRUE(s->isSharePending);
    EXPECT_TRUE(s->gameOverBoard->isVisible());
    EXPECT_FLOAT_EQ(s->gameOverBoard->getPositionX(), rest.x);
    EXPECT_FLOAT_EQ(s->gameOverBoard->getPositionY(), rest.y);
    // The picture goes to the social network (tested with it), not into a box.
    EXPECT_TRUE(testsupport::headless::recorded().messageBoxes().empty());
}

TEST_F(ScoreScreen, ShareWithoutNetworkOnlyTellsThePlayer) {
    host_.setNetworkAvailable(false);
    ScoreScene* s = shown();
    tap(s->shareButton);
    ASSERT_EQ(testsupport::headless::recorded().messageBoxes().size(), 1u);
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].first, "Alert");
    EXPECT_EQ(testsupport::headless::recorded().messageBoxes()[0].second,
              "There's no internet available, please check your connection");
    EXPECT_FALSE(exists(shotPath()));
    // The default shows that the key was never written, which an empty string alone could not
    // tell.
    EXPECT_EQ(engine::Settings::getInstance()->getStringForKey("Key_part_img_Share_gameover", "none"),
              "none");
    EXPECT_FALSE(s->isSharePending);
    // The tap is logged even though nothing could be shared.
    EXPECT_EQ(eventCount("Share"), 1);
}

// A login that ends after the capture retries the share once, 0.2 s later;
// a failed login drops it.
TEST_F(ScoreScreen, PendingShareIsRetriedOnceAfterALogin) {
    host_.setNetworkAvailable(true);
    platform::RecordingSocialNetwork network;
    // The recorder takes the place of the current network for this test. It is a local object, so
    // the pointer is set back to null at the end, before the object goes out of scope.
    platform::SocialNetwork::setCurrent(&network);
    ScoreScene* s = shown();
    // Each share either starts a login (logged out) or opens the share dialog.
    auto attempts = [&] { return network.logins().size() + network.shares().size(); };
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();

    tap(s->shareButton);
    ASSERT_TRUE(s->isSharePending);
    ASSERT_EQ(network.logins().size(), 1u);
    EXPECT_TRUE(network.logins()[0].empty()) << "the share's login asks no permissions";
    dispatcher->dispatchCustomEvent("reshareLoginFail");
    EXPECT_FALSE(s->isSharePending);
    // After the failed login nothing is pending, so this event must have no effect: the count
    // stays at 1 even after 0.5 s, well past the retry delay.
    dispatcher->dispatchCustomEvent("reshare");
    step(0.5);
    EXPECT_EQ(attempts(), 1u);

    tap(s->shareButton);
    ASSERT_EQ(attempts(), 2u);
    network.setLoggedIn(true);
    dispatcher->dispatchCustomEvent("reshare");
    // The pending mark is cleared when the event arrives, not when the share goes out 0.2 s later.
    // A second event within that time therefore finds nothing to retry.
    EXPECT_FALSE(s->isSharePending);
    step(0.2 - kFrame);
    EXPECT_EQ(attempts(), 2u);
    step(kFrame);
    ASSERT_EQ(network.shares().size(), 1u);
    EXPECT_EQ(network.shares()[0].type, platform::ShareInfo::kPhoto);
    EXPECT_EQ(network.shares()[0].title, "2048 Kavrel Puzzle");
    EXPECT_EQ(network.shares()[0].imagePath, shotPath());
    dispatcher->dispatchCustomEvent("reshare");
    step(0.5);
    // Two logins and one share make 3. The last event came with nothing pending and added no
    // second share.
    EXPECT_EQ(attempts(), 3u);
    platform::SocialNetwork::setCurrent(nullptr);
}

// Turning the device stops the running animation; the screen must still
// end up answering (entrance) or still start the new game (exit).
TEST_F(ScoreScreen, TurningDuringTheEntranceLeavesItUsable) {
    ScoreScene* s = showScreen(64);
    // 0.4 s is before the end of the 0.95 s entrance, so the turn falls in the middle of the
    // animation.
    step(0.4);
    app_->applicationScreenSizeChanged(768, 432);
    EXPECT_FALSE(s->isBusy);
    EXPECT_TRUE(s->dimSprite->isVisible());
    expectAtRest(s);
    // Runs for another full entrance to show that nothing left of the stopped animation moves the
    // screen away from its new places.
    step(kEntrance);
    expectAtRest(s);
    tap(s->statisticButton);
    frame();
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 2u);
}

TEST_F(ScoreScreen, TurningDuringTheExitStillStartsTheNewGame) {
    ScoreScene* s = shown();
    engine::Scene* old = running();
    tap(s->keepButton);
    step(0.6);
    app_->applicationScreenSizeChanged(768, 432);
    // Turning back at once gives a second size change during the same exit. The exit must still
    // start only one new game, which the scene count of 1 bears out.
    app_->applicationScreenSizeChanged(432, 768);
    // One frame is enough: the turn ends the exit early, with 0.65 s of the 1.25 s still to run.
    frame();
    ASSERT_NE(running(), old);
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 1u);
    ASSERT_NE(play(), nullptr);
    EXPECT_EQ(screenOnStage(), nullptr);
    // Waits past the time at which the original exit would have ended, so a leftover step of it
    // that pushed another scene would show up in the count.
    step(kExit);
    EXPECT_EQ(engine::Director::getInstance()->getSceneStack().size(), 1u);
}

struct LayoutCase {
    const char* what;
    int width, height;
    float uiScale;
};

class ScoreLayout : public ScoreScreen, public ::testing::WithParamInterface<LayoutCase> {
protected:
    // Calls the base set-up directly and not that of ScoreScreen, which would launch the game
    // before the window has its size. Setting the frame first lets the screen be tested as laid
    // out from the start, not after a turn.
    void SetUp() override {
        PlayTest::SetUp();
        prepare();
        setFrame(GetParam().width, GetParam().height);
        launch();
    }
};

TEST_P(ScoreLayout, RestPlacesAndScaleFollowTheWindow) {
    ScoreScene* s = shown();
    EXPECT_FLOAT_EQ(s->uiScale, GetParam().uiScale);
    for (engine::Node* b : buttons(s)) EXPECT_FLOAT_EQ(b->getScale(), GetParam().uiScale) << b->getName();
    expectAtRest(s);
    engine::Size v = engine::Director::getInstance()->getVisibleSize();
    engine::Rect window(0, 0, v.width, v.height);
    // Filled in the order of the list below: 0 is the board, 1 keep, 2 rate, 3 statistic, 4 share.
    // The comparisons at the end rely on these indices.
    std::vector<engine::Rect> boxes;
    for (engine::Node* n :
         {static_cast<engine::Node*>(s->gameOverBoard), static_cast<engine::Node*>(s->keepButton),
          static_cast<engine::Node*>(s->rateButton), static_cast<engine::Node*>(s->statisticButton),
          static_cast<engine::Node*>(s->shareButton)}) {
        engine::Rect box = n->getBoundingBox();
        // Checking two opposite corners is enough for an upright box: if both lie in the window,
        // the whole box does.
        EXPECT_TRUE(window.containsPoint(engine::Vec2(box.getMinX(), box.getMinY())) &&
                    window.containsPoint(engine::Vec2(box.getMaxX(), box.getMaxY())))
            << n->getName() << " leaves the window";
        boxes.push_back(box);
    }
    // The row's buttons stand apart, rate on the left and share on the right.
    EXPECT_LT(boxes[2].getMaxX(), boxes[3].getMinX());
    EXPECT_LT(boxes[3].getMaxX(), boxes[4].getMinX());
    // Heights grow upwards, so the top of the rate button must lie below the bottom of the keep
    // button. The row shares one height, so one of its buttons stands for the row.
    EXPECT_LT(boxes[2].getMaxY(), boxes[1].getMinY());
}

// Each shape is tested both upright and on its side with the same expected scale: 1.4 for the two
// 432 by 768 windows and 1.0 for the two 768 by 1024 ones. The scale thus must not change when the
// device is turned.
INSTANTIATE_TEST_SUITE_P(Windows, ScoreLayout,
                         ::testing::Values(LayoutCase{"portrait", 432, 768, 1.4f},
                                           LayoutCase{"landscape", 768, 432, 1.4f},
                                           LayoutCase{"portrait_4_3", 768, 1024, 1.0f},
                                           LayoutCase{"landscape_4_3", 1024, 768, 1.0f}),
                         [](const ::testing::TestParamInfo<LayoutCase>& caseInfo) {
                             return caseInfo.param.what;
                         });

}  // namespace
