// Fonts that are there but cannot be opened: the play screen goes on without
// the text they would draw.
#include <fstream>
#include <string>

#include "GameApplication.h"
#include "PlayTestSupport.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "support/GameFixture.h"

namespace {

class BrokenFonts : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        testsupport::EngineFixture::SetUp();
        // Found before the real ones, and not fonts at all.
        for (const char* name : {"UTM AVO.TTF", "UTM ERICSSON CAPITAL.TTF"}) {
            std::ofstream out(dir_.path() + name, std::ios::binary);
            out << "not a font";
        }
        engine::FileUtils::getInstance()->addSearchPath(dir_.path(), true);
    }
    void TearDown() override {
        testsupport::EngineFixture::TearDown();
        delete app_;
    }
    GameApplication* app_ = nullptr;
};

TEST_F(BrokenFonts, ThePlayScreenStartsAndPlaysWithoutItsLabels) {
    app_ = new GameApplication();
    ASSERT_TRUE(testsupport::headless::launchOnPlay(*app_));
    MainPlayScene* play = testsupport::headless::runningPlay();
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->scoreLabel, nullptr);
    EXPECT_EQ(play->bestLabel, nullptr);
    EXPECT_EQ(play->goalLabel, nullptr);

    const int board[4][4] = {{1024, 1024, 0, 0}, {}, {}, {}};
    testsupport::headless::setBoard(*play, board);
    step(0.3);
    engine::Director::getInstance()->getInputRouter()->swipe("left");
    step(0.5);
    EXPECT_EQ(play->session.board.cells[0][0], 2048);
    EXPECT_EQ(play->session.board.score, 2048);
    EXPECT_EQ(play->session.board.goal, 4096);
    EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_bbb"), 2048);
    // The turn of orientation lays the screen out again without them too.
    setFrame(768, 432);
    app_->applicationScreenSizeChanged(768, 432);
    step(0.1);
}

}  // namespace
