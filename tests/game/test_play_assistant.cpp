// The hint and the autoplayer on a launched game: the arrow follows the
// board, the solver's moves go the way of a swipe, any key or touch takes
// the board back, and what the solver played in stays off the leaderboard.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>

#include "MainPlayScene.h"
#include "PlayAssistant.h"
#include "PlayTestSupport.h"
#include "app/StateReport.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Sprite.h"
#include "platform/RecordingGameServices.h"

namespace {

using kavrel2048::PlayAssistant;

// Only a move right or down changes it.
const int kRightOrDown[4][4] = {{2, 4, 2, 4}, {4, 2, 4, 2}, {2, 4, 2, 4}, {4, 2, 4, 0}};
// Room for many moves with nothing merged yet.
const int kOpening[4][4] = {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 0}};

class Assistant : public playtest::PlayTest {
protected:
    void SetUp() override {
        PlayAssistant::setAnswerByNextFrame(true);
        platform::GameServicesPlugin::setCurrent(&services_);
        platform::ServicesKit::setCurrent(&services_);
        services_.setSignedIn(true);
        playtest::PlayTest::SetUp();
        launch();
    }
    void TearDown() override {
        playtest::PlayTest::TearDown();
        platform::GameServicesPlugin::setCurrent(nullptr);
        platform::ServicesKit::setCurrent(nullptr);
        PlayAssistant::setAnswerByNextFrame(false);
    }
    PlayAssistant* assistant() const { return PlayAssistant::of(play()); }
    engine::Node* arrow() const { return play()->gameBoard->getChildByName("hintArrow"); }

    // The game object of the state report.
    rapidjson::Document state() const {
        rapidjson::Document doc;
        doc.Parse(app::buildStateJson({}).c_str());
        return doc;
    }
    std::string reportedHint() const {
        rapidjson::Document doc = state();
        const rapidjson::Value& hint = doc["game"]["hint"];
        return hint.IsNull() ? "null" : hint.GetString();
    }
    bool reportedAutoplay() const { return state()["game"]["autoplay"].GetBool(); }

    platform::RecordingGameServices services_;
};

TEST_F(Assistant, TheHintShowsALegalMoveUntilTheBoardChanges) {
    for (const char* how : {"key", "button", "gamepad"}) {
        SCOPED_TRACE(how);
        setBoard(kRightOrDown);
        ASSERT_EQ(reportedHint(), "null");
        if (std::string(how) == "key") input()->key("h");
        if (std::string(how) == "gamepad") input()->key("gamepad y");
        if (std::string(how) == "button") assistant()->requestHint();
        step(3 * kFrame);
        const std::string hint = reportedHint();
        ASSERT_TRUE(hint == "right" || hint == "down") << hint;
        ASSERT_NE(arrow(), nullptr);
        EXPECT_TRUE(arrow()->isVisible());
        EXPECT_FLOAT_EQ(arrow()->getRotation(), hint == "right" ? 0.f : 90.f);

        swipe(hint.c_str());
        step(kFrame);
        EXPECT_EQ(reportedHint(), "null") << "gone with the move";
        EXPECT_FALSE(arrow()->isVisible());
        step(kMove + kFrame);
    }
}

TEST_F(Assistant, AutoplayMovesLikeASwipeUntilTheBoardIsTakenBack) {
    struct Case {
        const char* name;
        std::function<void(playtest::PlayTest*)> takeBack;
    };
    auto press = [this](const char* key) { return [this, key](playtest::PlayTest*) { input()->key(key); }; };
    const Case cases[] = {
        {"P again", press("p")},
        {"a key that means nothing", press("f5")},
        {"a move key", press("up")},
        {"a touch",
         [this](playtest::PlayTest*) {
             input()->touchDown(1, engine::Vec2(10, 10));
             input()->touchUp(1, engine::Vec2(10, 10));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setBoard(kOpening);
        const int scoreBefore = play()->session.board.score;
        input()->key("p");
        EXPECT_TRUE(reportedAutoplay());
        step(40 * (kMove + 2 * kFrame));
        for (int i = 0; i < 30 && play()->isRunning; ++i) step(kFrame);
        EXPECT_GT(play()->session.board.score, scoreBefore) << "the solver made moves that merged";
        // The move path stores the game after every move, as for a swipe.
        EXPECT_EQ(engine::Settings::getInstance()->getIntegerForKey("key_sss", -1),
                  play()->session.board.score);
        EXPECT_TRUE(play()->session.solverPlayed);

        c.takeBack(this);
        EXPECT_FALSE(reportedAutoplay());
        // A move key pressed during a move is played when that move ends.
        step(3 * kMove);
        const std::string after = boardText();
        step(20 * (kMove + 2 * kFrame));
        EXPECT_EQ(boardText(), after) << "no move of the solver's after the board was taken back";
    }
}

TEST_F(Assistant, AGameTheSolverPlayedInIsNeitherSubmittedNorCountedAsTheHandBest) {
    auto* settings = engine::Settings::getInstance();
    setBoard(kOpening);
    const int handBest = play()->HandBestScore();
    input()->key("p");
    step(40 * (kMove + 2 * kFrame));
    input()->key("p");
    step(kMove + 2 * kFrame);
    ASSERT_GT(play()->session.board.score, handBest);

    EXPECT_EQ(settings->getIntegerForKey("key_bbb", 0), play()->session.board.score)
        << "the best score counts it";
    EXPECT_EQ(play()->HandBestScore(), handBest);
    for (const auto& [board, score] : services_.submissions()) EXPECT_LE(score, handBest) << board;

    // The player goes on by hand: the game stays the solver's.
    const int before = static_cast<int>(services_.submissions().size());
    swipe("left");
    step(kMove + 2 * kFrame);
    swipe("right");
    step(kMove + 2 * kFrame);
    for (size_t i = static_cast<size_t>(before); i < services_.submissions().size(); ++i)
        EXPECT_LE(services_.submissions()[i].second, handBest);
    play()->SaveGameState();
    EXPECT_TRUE(settings->getBoolForKey("key_autoplayed", false)) << "a resumed game stays the solver's";
}

}  // namespace
