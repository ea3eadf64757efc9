// The play scene's move cycle and input: the 0.175 s slide, what the
// post-move step shows and plays, swipe thresholds through the real touch
// path, keys held back during a move, and the score panels.
#include "PlayTestSupport.h"
#include "engine/actions/Action.h"
#include "engine/core/Ref.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"

namespace {

using playtest::PlayTest;

// Starts each test on a launched game. Tests put up a board with setBoard(), let it settle, and
// then drive moves by swipes, touches or keys, stepping time by hand so that checks can fall on an
// exact frame.
class PlayScene : public PlayTest {
protected:
    void SetUp() override {
        PlayTest::SetUp();
        launch();
    }
    // Lets spawned tiles finish growing so their scale reads 1.
    void settle() { step(0.3); }
};

TEST_F(PlayScene, PostMoveStepRunsExactlyOneSlideTimeAfterTheSwipe) {
    const int start[4][4] = {{0, 2, 2, 0}, {4, 4, 0, 0}, {0, 0, 0, 8}, {}};
    setBoard(start);
    settle();
    ObjectT* resultTile = play()->tiles[0][1];
    engine::RefPtr<ObjectT> absorbed(play()->tiles[0][2]);
    // Never given a cell to go to: it stays out of the slide.
    ObjectT* neverMoved = play()->tiles[1][0];

    swipe("left");
    // The model has moved already; the tiles still show the old values.
    const int moved[4][4] = {{4, 0, 0, 0}, {8, 0, 0, 0}, {8, 0, 0, 0}, {}};
    EXPECT_TRUE(boardIs(moved)) << boardText();
    EXPECT_TRUE(play()->isRunning);
    EXPECT_TRUE(keys()->isMoveBusy());
    EXPECT_EQ(resultTile->getLocalZOrder(), 10);
    EXPECT_EQ(absorbed->getLocalZOrder(), 15);
    EXPECT_EQ(neverMoved->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(play()->tiles[1][0], neverMoved);

    step(kMove - kFrame);
    EXPECT_TRUE(play()->isRunning);
    EXPECT_EQ(tileCount(), 3);
    EXPECT_EQ(resultTile->getSourceName(), "2.png");
    EXPECT_EQ(absorbed->getParent(), play()->gameBoard);

    step(kFrame);
    EXPECT_FALSE(play()->isRunning);
    EXPECT_FALSE(keys()->isMoveBusy());
    EXPECT_EQ(tileCount(), 4);
    EXPECT_EQ(absorbed->getParent(), nullptr);
    EXPECT_EQ(resultTile->getLocalZOrder(), 0);
    EXPECT_EQ(resultTile->getPosition(), play()->cellPositions[0][0]);
    expectTilesMatchBoard();
    EXPECT_EQ(play()->session.board.score, 12);
}

TEST_F(PlayScene, MergedTilesPopAndAskForOneMergeSound) {
    // Two merges in one move, and an 8 that already stands at the wall and must keep its scale.
    const int start[4][4] = {{2, 2, 0, 0}, {4, 4, 0, 0}, {8, 0, 0, 0}, {}};
    setBoard(start);
    settle();
    swipe("left");
    step(kMove);
    ObjectT* first = play()->tiles[0][0];
    ObjectT* second = play()->tiles[1][0];
    ObjectT* slid = play()->tiles[2][0];
    // Halfway through the pop: it grows from 1 to 1.2 in 0.125 s and shrinks back in the next
    // 0.125 s.
    step(0.125);
    EXPECT_NEAR(first->getScale(), 1.2f, 1e-3);
    EXPECT_NEAR(second->getScale(), 1.2f, 1e-3);
    EXPECT_FLOAT_EQ(slid->getScale(), 1.f);
    step(0.125);
    EXPECT_FLOAT_EQ(first->getScale(), 1.f);
    step(0.5);
    // Both merges share one sound.
    EXPECT_EQ(playedCount("sfx_move.mp3"), 1);
}

TEST_F(PlayScene, TouchBeforeThePostMoveStepCancelsThePop) {
    const int start[4][4] = {{2, 2, 0, 0}, {}, {}, {}};
    setBoard(start);
    settle();
    swipe("left");
    // Splitting the slide puts the new touch between the swipe and the post-move step. It is
    // taken, as the swipe's own touch is no longer down, and that clears the merge marks the pop
    // depends on.
    step(kMove / 2);
    input()->touchDown(2, centre());
    step(kMove / 2);
    ObjectT* result = play()->tiles[0][0];
    // The merge itself still completes; what the touch cancels is the pop and its sound.
    EXPECT_EQ(result->getSourceName(), "4.png");
    float largest = 0;
    // Watches each frame well past the 0.25 s a pop takes, since a single reading could miss the
    // peak.
    for (int i = 0; i < 30; ++i) {
        step(kFrame);
        largest = std::max(largest, result->getScale());
    }
    EXPECT_FLOAT_EQ(largest, 1.f);
    EXPECT_EQ(playedCount("sfx_move.mp3"), 0);
    input()->touchUp(2, centre());
}

TEST_F(PlayScene, SecondFingerWhileTheMovingOneIsDownIsRefused) {
    const int start[4][4] = {{2, 2, 0, 0}, {}, {}, {}};
    setBoard(start);
    settle();
    engine::Vec2 p = centre();
    // Drives the touch by hand instead of through swipe(), so that finger 1 is still down when
    // finger 2 arrives.
    input()->touchDown(1, p);
    input()->touchMove(1, p + engine::Vec2(-80, 0));
    ASSERT_TRUE(play()->isRunning);
    // Taken, it would clear the merge marks and the pop would be lost.
    input()->touchDown(2, p);
    step(kMove);
    step(0.125);
    EXPECT_NEAR(play()->tiles[0][0]->getScale(), 1.2f, 1e-3);
    input()->touchUp(2, p);
    input()->touchUp(1, p);
    step(0.5);
    EXPECT_EQ(playedCount("sfx_move.mp3"), 1);
}

TEST_F(PlayScene, SpawnedTileGrowsInOverAHundredAndFiftyMilliseconds) {
    const int empty[4][4] = {};
    setBoard(empty);
    // Row 1, column 2, value 8: a chosen spawn on an empty board, so nothing here depends on the
    // random one.
    play()->AddElement(1, 2, 8);
    ObjectT* tile = play()->tiles[1][2];
    ASSERT_NE(tile, nullptr);
    EXPECT_FLOAT_EQ(tile->getScale(), 0.f);
    EXPECT_EQ(tile->getSourceName(), "8.png");
    EXPECT_EQ(tile->getPosition(), play()->cellPositions[1][2]);
    float largest = 0;
    for (int i = 0; i < 8; ++i) {
        step(kFrame);
        largest = std::max(largest, tile->getScale());
    }
    EXPECT_NE(tile->getScale(), 1.f);  // 8 frames of 9: not there yet
    // The rest of the 0.15 s after the eight whole frames, so the check falls at the end of the
    // growth.
    step(0.15 - 8 * kFrame);
    EXPECT_GT(largest, 1.f);  // back-out overshoots before it settles
    EXPECT_FLOAT_EQ(tile->getScale(), 1.f);
}

// Tiles that leave the board are used again for later spawns; whatever was
// done to one before, it comes back as a new tile would.
TEST_F(PlayScene, ATileUsedAgainComesBackAsANewOne) {
    bool staleActionRan = false;
    // Everything a tile's past could leave on it.
    auto spoil = [&staleActionRan](ObjectT* tile) {
        tile->setOpacity(40);
        tile->setRotation(30.f);
        tile->setColor(engine::Color3B(255, 0, 0));
        tile->setScale(1.2f);
        tile->setVisible(false);
        tile->runAction(
            engine::Sequence::create(engine::DelayTime::create(1.f),
                                     engine::CallFunc::create([&staleActionRan] { staleActionRan = true; })));
    };
    auto expectNew = [this](ObjectT* tile, int row, int column) {
        SCOPED_TRACE("cell " + std::to_string(row) + "," + std::to_string(column));
        EXPECT_EQ(tile->getParent(), play()->gameBoard);
        EXPECT_EQ(tile->getPosition(), play()->cellPositions[row][column]);
        EXPECT_EQ(tile->getSourceName(), std::to_string(play()->session.board.cells[row][column]) + ".png");
        EXPECT_FLOAT_EQ(tile->getScale(), 0.f) << "it grows in like a new tile";
        EXPECT_EQ(tile->getNumberOfRunningActions(), 1u) << "only the growing";
        EXPECT_EQ(tile->getOpacity(), 255);
        EXPECT_FLOAT_EQ(tile->getRotation(), 0.f);
        EXPECT_EQ(tile->getColor(), engine::Color3B::WHITE);
        EXPECT_TRUE(tile->isVisible());
        EXPECT_EQ(tile->getLocalZOrder(), 0);
        EXPECT_FALSE(tile->isAbsorbed);
        EXPECT_EQ(tile->destination, std::make_pair(-1.f, -1.f))
            << "the next slide would send it to an old cell";
    };

    {
        SCOPED_TRACE("swallowed in a merge, then spawned");
        const int start[4][4] = {{2, 2, 0, 0}, {}, {}, {0, 0, 0, 8}};
        setBoard(start);
        settle();
        engine::RefPtr<ObjectT> swallowed(play()->tiles[0][1]);
        swipe("left");
        spoil(swallowed.get());
        step(kMove);
        ASSERT_EQ(swallowed->getParent(), nullptr);
        settle();
        // The next move's spawn takes it.
        swipe(play()->CheckVerticalAvailableDown() ? "down" : "up");
        step(kMove);
        int row = -1, column = -1;
        ASSERT_TRUE(findTile(swallowed.get(), row, column)) << "not used again";
        expectNew(swallowed.get(), row, column);
        step(1.5);
        EXPECT_FLOAT_EQ(swallowed->getScale(), 1.f);
        expectTilesMatchBoard();
    }
    {
        SCOPED_TRACE("taken back by an undo");
        const int start[4][4] = {{4, 4, 0, 0}, {0, 2, 0, 0}, {}, {}};
        setBoard(start);
        settle();
        swipe("left");
        step(kMove);
        settle();
        for (auto& row : play()->tiles)
            for (ObjectT* tile : row)
                if (tile) spoil(tile);
        ASSERT_TRUE(play()->Undo());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (start[r][c]) {
                    ASSERT_NE(play()->tiles[r][c], nullptr);
                    expectNew(play()->tiles[r][c], r, c);
                }
        step(1.5);
        expectTilesMatchBoard();
    }
    EXPECT_FALSE(staleActionRan) << "an action from a tile's past still ran";
}

// A single tile in the middle, so every direction is open; where it ends
// tells which move was made.
class Swipes : public PlayScene {
protected:
    void SetUp() override {
        PlayScene::SetUp();
        const int start[4][4] = {{}, {0, 8, 0, 0}, {}, {}};
        setBoard(start);
        settle();
        // The tile is followed by address, since a spawn adds a second tile to the board. A test
        // that calls setBoard() again and then asks moveMade() must read this anew.
        tile_ = play()->tiles[1][1];
    }
    // "none", "left", "right", "up" or "down", from where the 8 went.
    std::string moveMade() const {
        // Works right after a swipe, without waiting for the slide, because the tiles array
        // changes as soon as the move is made.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (play()->tiles[r][c] == tile_) {
                    if (r == 1 && c == 1) return "none";
                    if (r == 1 && c == 0) return "left";
                    if (r == 1 && c == 3) return "right";
                    if (r == 0 && c == 1) return "up";
                    if (r == 3 && c == 1) return "down";
                    // Reached when more than one move was made, for example (3, 0) after left and
                    // then down.
                    return "elsewhere";
                }
        return "lost";
    }
    ObjectT* tile_ = nullptr;
};

// The limit is strict and applies to each axis by itself: 50 does nothing, and neither does (50,
// 50), although that diagonal is about 70 long. Past the limit the longer axis wins and a tie goes
// sideways, so (60, -60) is right and (60, -61) is down. Positive dy is up.
TEST_F(Swipes, MoreThanFiftyPointsPickTheLongerAxis) {
    const struct {
        float dx, dy;
        const char* move;
    } cases[] = {
        {50, 0, "none"},   {-50, 0, "none"},   {0, 50, "none"},   {0, -50, "none"},  {50, 50, "none"},
        {51, 0, "right"},  {-51, 0, "left"},   {0, 51, "up"},     {0, -51, "down"},  {60, 60, "right"},
        {-60, 60, "left"}, {60, -60, "right"}, {60, -61, "down"}, {-61, 60, "left"}, {20, 51, "up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        const int start[4][4] = {{}, {0, 8, 0, 0}, {}, {}};
        setBoard(start);
        tile_ = play()->tiles[1][1];
        drag(c.dx, c.dy);
        EXPECT_EQ(moveMade(), c.move);
        // Ends the slide, or the next case's drag would be ignored because a move is still
        // running.
        step(kMove);
    }
}

TEST_F(Swipes, OneTouchMakesAtMostOneMove) {
    engine::Vec2 p = centre();
    input()->touchDown(1, p);
    input()->touchMove(1, p + engine::Vec2(-60, 0));
    ASSERT_EQ(moveMade(), "left");
    step(kMove);
    int tiles = tileCount();
    // Still the same finger: further slides, even to open sides, do nothing.
    input()->touchMove(1, p + engine::Vec2(60, 0));
    input()->touchMove(1, p + engine::Vec2(-60, -200));
    EXPECT_FALSE(play()->isRunning);
    EXPECT_EQ(tileCount(), tiles);
    // A second finger while the first is down is refused.
    input()->touchDown(2, p);
    input()->touchMove(2, p + engine::Vec2(200, 0));
    EXPECT_FALSE(play()->isRunning);
    input()->touchUp(2, p);
    input()->touchUp(1, p);
    // Lifted: the next touch moves again.
    drag(200, 0, 3);
    EXPECT_TRUE(play()->isRunning);
}

TEST_F(Swipes, BlockedSideLeavesTheTouchFreeForAnotherDirection) {
    const int start[4][4] = {{}, {8, 0, 0, 0}, {}, {}};
    setBoard(start);
    settle();
    engine::Vec2 p = centre();
    input()->touchDown(1, p);
    input()->touchMove(1, p + engine::Vec2(-80, 0));
    EXPECT_FALSE(play()->isRunning);
    input()->touchMove(1, p + engine::Vec2(-80, -200));
    EXPECT_TRUE(play()->isRunning);
    EXPECT_EQ(play()->session.board.cells[3][0], 8);
    input()->touchUp(1, p);
}

TEST_F(Swipes, SwipesDuringTheSlideOrAfterTheEndDoNothing) {
    drag(-80, 0);
    ASSERT_EQ(moveMade(), "left");
    drag(80, 0);  // a new touch, but the slide is still running
    drag(0, 80);
    EXPECT_EQ(moveMade(), "left");
    step(kMove);
    EXPECT_FALSE(play()->isRunning);
    EXPECT_EQ(moveMade(), "left");

    play()->session.over = true;
    drag(80, 0);
    EXPECT_FALSE(play()->isRunning);
    EXPECT_EQ(moveMade(), "left");
}

TEST_F(Swipes, CancelledTouchDoesNotBlockTheNextSwipe) {
    engine::Vec2 p = centre();
    input()->touchDown(1, p);
    input()->touchMove(1, p + engine::Vec2(-80, 0));
    ASSERT_TRUE(play()->isTouchUsed);
    // Comes while the slide is running and has to clear the mark, since no touchUp follows a
    // cancelled touch.
    input()->touchCancel(1);
    EXPECT_FALSE(play()->isTouchUsed);
    // Without this the next drag would be ignored for the running slide, whatever became of the
    // cancelled touch.
    step(kMove);
    drag(80, 0);
    EXPECT_TRUE(play()->isRunning);
}

TEST_F(Swipes, KeyDuringTheSlideWaitsAndOnlyOneIsKept) {
    input()->key("left");
    ASSERT_EQ(moveMade(), "left");
    // The first key pressed during the slide is the one that is kept; the "down" after it does not
    // replace it.
    input()->key("right");
    input()->key("down");
    EXPECT_TRUE(keys()->hasPendingMove());
    EXPECT_EQ(moveMade(), "left");

    step(kMove);
    // The kept key became the next move as soon as input opened.
    EXPECT_FALSE(keys()->hasPendingMove());
    EXPECT_TRUE(play()->isRunning);
    int row = -1, column = -1;
    ASSERT_TRUE(findTile(tile_, row, column));
    EXPECT_EQ(row, 1);
    // Not always column 3: a tile spawned in row 1 goes ahead of the 8. With a 2 at (1, 2) the 2
    // ends in column 3 and the 8 in column 2.
    EXPECT_GT(column, 0);

    // Long enough for the second slide to end and for a wrongly kept "down" to start, which would
    // take the 8 out of row 1.
    step(kMove + 0.5);
    EXPECT_FALSE(play()->isRunning);
    EXPECT_FALSE(keys()->isMoveBusy());
    // "down" was dropped, though it would have moved the 8.
    EXPECT_TRUE(play()->CheckVerticalAvailableDown());
    ASSERT_TRUE(findTile(tile_, row, column));
    EXPECT_EQ(row, 1);
}

TEST_F(PlayScene, ScoreDigitsPopOnlyAfterAMerge) {
    const struct {
        int row[4];
        int score;
        bool pops;
    } cases[] = {{{0, 2, 0, 4}, 0, false}, {{16, 16, 0, 0}, 32, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        const int start[4][4] = {{c.row[0], c.row[1], c.row[2], c.row[3]}, {}, {}, {}};
        setBoard(start);
        play()->session.board.score = 0;
        settle();
        ASSERT_EQ(play()->getNumberOfRunningActions(), 0u);
        swipe("left");
        step(kMove);
        EXPECT_EQ(play()->scoreLabel->getString(), std::to_string(c.score));
        EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_sss", -1), c.score);
        EXPECT_FALSE(play()->session.board.scoreChanged);
        // One pop sequence on the layer; the first digit grows to 1.5.
        EXPECT_EQ(play()->getNumberOfRunningActions(), c.pops ? 1u : 0u);
        step(0.085);
        engine::Sprite* digit = play()->scoreLabel->getLetter(0);
        ASSERT_NE(digit, nullptr);
        EXPECT_NEAR(digit->getScale(), c.pops ? 1.5f : 1.f, 1e-3);
        step(1.0);
    }
}

// Does not launch in SetUp(), because each round has to store its best score before the game
// starts and reads it.
class BestScore : public PlayTest {};

TEST_F(BestScore, CelebratedOnceAndOnlyWhenABestExistedAtTheStart) {
    for (int storedBest : {0, 4}) {
        SCOPED_TRACE(storedBest);
        engine::Settings::getInstance()->setIntegerForKey("key_bbb", storedBest);
        // The moves of the round before stored their game; this round is a new one.
        engine::Settings::getInstance()->setBoolForKey("key_state", false);
        launch();
        EXPECT_EQ(play()->isBestPending, storedBest != 0);
        const int start[4][4] = {{4, 4, 0, 0}, {2, 0, 0, 2}, {}, {}};
        setBoard(start);
        step(0.3);
        swipe("left");
        step(kMove);
        EXPECT_EQ(play()->session.best, 12);
        EXPECT_EQ(play()->bestLabel->getString(), "12");
        EXPECT_EQ(play()->bestLabel->getNumberOfRunningActions(), storedBest != 0 ? 1u : 0u);
        step(4.0);  // the whole celebration
        EXPECT_FLOAT_EQ(play()->bestLabel->getScale(), 1.f);

        // A second new best in the same game passes quietly.
        const int next[4][4] = {{32, 32, 0, 0}, {}, {}, {}};
        setBoard(next);
        step(0.3);
        swipe("left");
        step(kMove);
        EXPECT_EQ(play()->session.best, 76);
        EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_bbb"), 76);
        EXPECT_EQ(play()->bestLabel->getNumberOfRunningActions(), 0u);
    }
}

}  // namespace
