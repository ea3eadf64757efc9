// Push buttons on the headless director, driven through the input router as
// a finger would: where a click counts, disabled buttons, the pressed zoom,
// and a button that removes itself when clicked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"
#include "support/GameFixture.h"

using namespace engine;
using engine::ui::Button;

namespace {

const Vec2 kCentre(192, 300);

class ButtonTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        input_ = Director::getInstance()->getInputRouter();
        scene_ = Scene::create();
        Director::getInstance()->runWithScene(scene_);
        frame();
        button_ = Button::create("main_btn.png");
        ASSERT_NE(button_, nullptr);
        button_->setPosition(kCentre);
        button_->addClickEventListener([this](Button*) { ++clicks_; });
        scene_->addChild(button_);
        frame();  // from here on only the scene holds the button, as in play
    }

    // Offsets from the button's centre: down at the first, moves through the
    // middle ones, up at the last.
    void drag(const std::vector<Vec2>& path, int id = 1) {
        input_->touchDown(id, kCentre + path.front());
        for (size_t i = 1; i + 1 < path.size(); ++i) input_->touchMove(id, kCentre + path[i]);
        input_->touchUp(id, kCentre + path.back());
    }

    InputRouter* input_ = nullptr;
    Scene* scene_ = nullptr;
    Button* button_ = nullptr;
    int clicks_ = 0;
};

struct ClickCase {
    const char* name;
    std::vector<Vec2> path;
    int clicks;
};

class ButtonClickTest : public ButtonTest, public ::testing::WithParamInterface<ClickCase> {};

// "main_btn.png" is 72x28 points; held, it is 10 % larger (+-39.6 across,
// +-15.4 up and down) and the release is judged against what is shown.
TEST_P(ButtonClickTest, ClickOnlyWhenReleasedOverTheButton) {
    drag(GetParam().path);
    EXPECT_EQ(clicks_, GetParam().clicks);
    EXPECT_FALSE(button_->isHighlighted());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ButtonClickTest,
    ::testing::Values(ClickCase{"tap", {{0, 0}, {0, 0}}, 1},
                      ClickCase{"releasedElsewhereInside", {{-30, -10}, {30, 10}}, 1},
                      ClickCase{"releasedOutside", {{0, 0}, {0, 40}}, 0},
                      ClickCase{"releasedJustPastTheEdge", {{0, 0}, {41, 0}}, 0},
                      ClickCase{"releasedOnTheGrownEdge", {{0, 0}, {38, 0}}, 1},
                      ClickCase{"draggedOutAndBack", {{0, 0}, {80, 0}, {5, 0}, {5, 0}}, 1},
                      ClickCase{"draggedOutAndReleasedThere", {{0, 0}, {5, 0}, {80, 0}, {80, 0}}, 0},
                      ClickCase{"pressedOutsideReleasedInside", {{0, 40}, {0, 0}}, 0}),
    [](const ::testing::TestParamInfo<ClickCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ButtonTest, EnabledButtonSwallowsTheTouchDisabledOneLetsItThrough) {
    int below = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [&](Touch*, EventCustom*) {
        ++below;
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);

    drag({{0, 0}, {0, 0}});
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(below, 0);

    button_->setEnabled(false);
    drag({{0, 0}, {0, 0}});
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(below, 1);
    EXPECT_FALSE(button_->isHighlighted());

    button_->setEnabled(true);
    drag({{0, 0}, {0, 0}});
    EXPECT_EQ(clicks_, 2);
}

TEST_F(ButtonTest, DisablingWhileHeldMeansNoClick) {
    input_->touchDown(1, kCentre);
    ASSERT_TRUE(button_->isHighlighted());
    button_->setEnabled(false);
    input_->touchUp(1, kCentre);
    EXPECT_EQ(clicks_, 0);
}

TEST_F(ButtonTest, PressedZoomReturnsToTheRestScale) {
    button_->setScale(0.8f);
    button_->setZoomScale(0.1f);
    input_->touchDown(1, kCentre);
    EXPECT_TRUE(button_->isHighlighted());
    EXPECT_FLOAT_EQ(button_->getScaleX(), 0.88f);
    EXPECT_FLOAT_EQ(button_->getScaleY(), 0.88f);

    input_->touchMove(1, kCentre + Vec2(200, 0));
    EXPECT_FALSE(button_->isHighlighted());
    EXPECT_FLOAT_EQ(button_->getScale(), 0.8f);
    input_->touchMove(1, kCentre);
    EXPECT_FLOAT_EQ(button_->getScale(), 0.88f);

    input_->touchUp(1, kCentre);
    EXPECT_FLOAT_EQ(button_->getScaleX(), 0.8f);
    EXPECT_FLOAT_EQ(button_->getScaleY(), 0.8f);

    // A touch lost mid-press (the button paused) also puts it back.
    input_->touchDown(2, kCentre);
    button_->pause();
    EXPECT_FALSE(button_->isHighlighted());
    EXPECT_FLOAT_EQ(button_->getScale(), 0.8f);
    button_->resume();

    // Two presses in a row must not compound the zoom.
    drag({{0, 0}, {0, 0}}, 3);
    input_->touchDown(4, kCentre);
    EXPECT_FLOAT_EQ(button_->getScale(), 0.88f);
    input_->touchUp(4, kCentre);
    EXPECT_FLOAT_EQ(button_->getScale(), 0.8f);
}

TEST_F(ButtonTest, ButtonRemovingItselfOnClickIsSafe) {
    button_->addClickEventListener([this](Button* b) {
        ++clicks_;
        b->removeFromParent();
    });
    drag({{0, 0}, {0, 0}});
    frame();
    EXPECT_EQ(clicks_, 1);
    EXPECT_EQ(scene_->getChildrenCount(), 0u);
    drag({{0, 0}, {0, 0}});
    EXPECT_EQ(clicks_, 1);
}

TEST_F(ButtonTest, TurnedAndScaledButtonHitsItsOwnShape) {
    // A quarter turn makes the button 28 across and 72 tall on screen.
    button_->setRotation(90);
    drag({{0, 30}, {0, 30}});
    EXPECT_EQ(clicks_, 1);
    drag({{30, 0}, {30, 0}});
    EXPECT_EQ(clicks_, 1);

    button_->setRotation(0);
    button_->setScale(2.f);
    drag({{60, 0}, {60, 0}});
    EXPECT_EQ(clicks_, 2);
}

TEST_F(ButtonTest, UnknownFrameGivesNoButton) { EXPECT_EQ(Button::create("no-such-button.png"), nullptr); }

}  // namespace
