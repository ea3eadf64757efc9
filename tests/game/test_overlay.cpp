// Reaching 2048: the win step's effects, the overlay that swallows touches
// and leaves after 3.5 s, its rest layout per orientation, and play time.
#include <cstring>

#include "CongratScene.h"
#include "GUtils.h"
#include "GameApplication.h"
#include "PlayTestSupport.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"

namespace {

using playtest::PlayTest;

// Each test starts on a freshly launched game. The helpers look the overlay up by its type among
// the play layer's children, so they do not depend on the order of those children.
class Win : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        launch();
    }
    CongratScene* overlay() const {
        for (engine::Node* child : play()->getChildren())
            if (auto* o = dynamic_cast<CongratScene*>(child)) return o;
        return nullptr;
    }
    // Counts instead of stopping at the first, so that two overlays raised by one double merge
    // would show as 2.
    int overlays() const {
        int n = 0;
        for (engine::Node* child : play()->getChildren()) n += dynamic_cast<CongratScene*>(child) != nullptr;
        return n;
    }
    // Two 2048s made by one swipe left, plus an 8 that can still move right.
    void reach2048() {
        // The two upper rows merge in the same swipe, which puts both 2048s in column 0 and lets a
        // test tell one win from two.
        const int board[4][4] = {{1024, 1024, 0, 0}, {1024, 1024, 0, 0}, {}, {8, 0, 0, 0}};
        setBoard(board);
        step(0.3);
        swipe("left");
        step(kMove);
    }
};

TEST_F(Win, FirstTileOf2048IsAnnouncedOncePerGame) {
    ASSERT_FALSE(kavrel2048::GUtils::isCompleteGame());
    reach2048();
    EXPECT_TRUE(play()->session.won);
    EXPECT_EQ(play()->session.winCount, 1);
    EXPECT_EQ(eventCount("Reached2048"), 1);
    EXPECT_EQ(overlays(), 1);
    EXPECT_EQ(overlay()->getLocalZOrder(), 100);
    EXPECT_TRUE(kavrel2048::GUtils::isCompleteGame());
    step(4.0);
    ASSERT_EQ(overlays(), 0);

    // Another 2048 later in the same game.
    const int again[4][4] = {{1024, 1024, 0, 0}, {2048, 0, 0, 0}, {}, {}};
    setBoard(again);
    step(0.3);
    swipe("left");
    step(kMove + 0.5);
    EXPECT_EQ(play()->session.winCount, 1);
    EXPECT_EQ(eventCount("Reached2048"), 1);
    EXPECT_EQ(overlays(), 0);
    EXPECT_EQ(playedCount("sfx_win.mp3"), 1);
}

TEST_F(Win, OverlaySwallowsSwipesAndLeavesThreeAndAHalfSecondsAfterItCame) {
    reach2048();
    ASSERT_NE(overlay(), nullptr);
    int before[4][4];
    std::memcpy(before, play()->session.board.cells, sizeof before);
    swipe("right");
    EXPECT_FALSE(play()->isRunning);
    EXPECT_TRUE(boardIs(before));

    step(3.5 - kFrame);
    EXPECT_NE(overlay(), nullptr);
    step(kFrame);
    EXPECT_EQ(overlay(), nullptr);

    swipe("right");
    EXPECT_TRUE(play()->isRunning);
    EXPECT_FALSE(boardIs(before));
}

TEST_F(Win, TurningTheDeviceRestartsTheCountdown) {
    reach2048();
    step(3.0);
    // Half a second is left at this point. Without a restart the overlay would be gone long before
    // the next check, almost 6.5 s after it came.
    app_->applicationScreenSizeChanged(768, 432);
    step(3.5 - kFrame);
    EXPECT_NE(overlay(), nullptr);
    step(kFrame);
    EXPECT_EQ(overlay(), nullptr);
}

struct RestCase {
    const char* what;
    int width, height;
    // False sets the frame before the launch; true launches first and then changes the screen
    // size, so landscape is reached in both ways.
    bool rotateAfterLaunch;
};

class WinLayout : public Win, public ::testing::WithParamInterface<RestCase> {
protected:
    void SetUp() override {
        // Goes past Win::SetUp(), which would launch before the frame size is set.
        PlayTest::SetUp();
        const RestCase& c = GetParam();
        if (!c.rotateAfterLaunch) setFrame(c.width, c.height);
        launch();
        if (c.rotateAfterLaunch) app_->applicationScreenSizeChanged(c.width, c.height);
    }
};

// Right after it is added the overlay stands at its rest places; the
// entrance animation only starts moving it on the next frame.
TEST_P(WinLayout, RestPlacesFollowTheOrientation) {
    reach2048();
    CongratScene* o = overlay();
    ASSERT_NE(o, nullptr);
    engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    float w = visible.width, h = visible.height;
    bool landscape = w > h;
    EXPECT_EQ(landscape, GetParam().width > GetParam().height);

    EXPECT_FLOAT_EQ(o->congratLabel->getScale(), 1.f);
    EXPECT_NEAR(o->congratLabel->getPositionX(), w / 2, 0.01);
    EXPECT_NEAR(o->congratLabel->getPositionY(), h / 2, 0.01);
    EXPECT_EQ(o->congratLabel->getString(), "CONGRATULATIONS\nYOU REACHED 2048 TILE!");
    EXPECT_EQ(o->dimSprite->getOpacity(), 210);
    EXPECT_FLOAT_EQ(o->dimSprite->getTextureRect().size.width, w);
    EXPECT_FLOAT_EQ(o->dimSprite->getTextureRect().size.height, h);
    EXPECT_EQ(o->congratSprite->getOpacity(), 255);
    EXPECT_TRUE(o->congratSprite->isVisible());
    EXPECT_EQ(o->congratSprite2->isVisible(), landscape);
    if (landscape) {
        EXPECT_FLOAT_EQ(o->congratSprite->getScale(), 0.7821f);
        EXPECT_FLOAT_EQ(o->congratSprite2->getScale(), 0.7821f);
        EXPECT_NEAR(o->congratSprite->getPositionX(), 0.2871f * w, 0.01);
        EXPECT_NEAR(o->congratSprite2->getPositionX(), 0.8457f * w, 0.01);
        EXPECT_NEAR(o->congratSprite->getPositionY(), 0.86f * h, 0.01);
        EXPECT_NEAR(o->congratSprite2->getPositionY(), 0.86f * h, 0.01);
        EXPECT_EQ(o->congratSprite2->getOpacity(), 255);
    } else {
        EXPECT_FLOAT_EQ(o->congratSprite->getScale(), 1.f);
        EXPECT_NEAR(o->congratSprite->getPositionX(), w / 2, 0.01);
        EXPECT_NEAR(o->congratSprite->getPositionY(), 0.805f * h, 0.01);
    }
    // The pictures rise by 0.06 h between 0.25 s and 1.25 s.
    float restY = o->congratSprite->getPositionY();
    // The step ends just as the rise does. One restY serves both pictures, since in landscape they
    // share the height 0.86 h.
    step(1.25);
    EXPECT_NEAR(o->congratSprite->getPositionY(), restY + 0.06f * h, 0.01);
    if (landscape) {
        EXPECT_NEAR(o->congratSprite2->getPositionY(), restY + 0.06f * h, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Orientations, WinLayout,
                         ::testing::Values(RestCase{"portrait", 432, 768, false},
                                           RestCase{"landscape_launch", 768, 432, false},
                                           RestCase{"landscape_turned", 768, 432, true}),
                         [](const ::testing::TestParamInfo<RestCase>& caseInfo) {
                             // GoogleTest makes this part of the test's name, so it may hold
                             // letters, digits and underscores but no spaces.
                             return caseInfo.param.what;
                         });

TEST_F(Win, PlayTimeStopsCountingOnceWon) {
    step(3.0);
    float counted = play()->session.playTime;
    EXPECT_NEAR(counted, 3.f, 1.01f);
    reach2048();
    float atWin = play()->session.playTime;
    step(5.0);
    EXPECT_FLOAT_EQ(play()->session.playTime, atWin);
}

}  // namespace
