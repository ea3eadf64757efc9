// The director's frame on the headless target: scene stack changes at the
// next frame, what covered and replaced scenes go through, stopping the
// clock, drawing only changed frames, screenshots; and the view's mapping
// of design points onto the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/View.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

// Logs "<name>.enter", ".exit", ".cleanup" and ".gone"; the log belongs to the fixture
// so it outlives the director's reset.
class ProbeScene : public Scene {
public:
    // The name is set before the scene is handed out because the log entries are built from it.
    // The scene is autoreleased, so it lives on only if the director takes it before the pool is
    // drained.
    static ProbeScene* create(const std::string& name, std::vector<std::string>* log) {
        auto* scene = new ProbeScene(log);
        scene->init();
        scene->setName(name);
        scene->autorelease();
        return scene;
    }
    // getName() still works here, since the Scene part is destroyed only after this body has run.
    ~ProbeScene() override { log_->push_back(getName() + ".gone"); }
    // The entry is written before the base class call, so it stands ahead of anything that call
    // sets off. onExit() and cleanup() do the same.
    void onEnter() override {
        log_->push_back(getName() + ".enter");
        Scene::onEnter();
    }
    void onExit() override {
        log_->push_back(getName() + ".exit");
        Scene::onExit();
    }
    void cleanup() override {
        log_->push_back(getName() + ".cleanup");
        Scene::cleanup();
    }

private:
    explicit ProbeScene(std::vector<std::string>* log) : log_(log) {}
    std::vector<std::string>* log_;
};

class DirectorTest : public testsupport::EngineFixture {
protected:
    // The base fixture is set up first, and the director is fetched only afterwards.
    void SetUp() override {
        EngineFixture::SetUp();
        director_ = Director::getInstance();
    }
    ProbeScene* scene(const std::string& name) { return ProbeScene::create(name, &log_); }
    // Joins the entries with spaces and empties the log, so each check sees only what happened
    // since the previous call.
    std::string takeLog() {
        std::string out;
        for (const std::string& entry : log_) out += (out.empty() ? "" : " ") + entry;
        log_.clear();
        return out;
    }
    // Lists the names from the bottom of the stack to the top: "AB" means B covers A.
    std::string stackNames() const {
        std::string out;
        for (const Scene* s : director_->getSceneStack()) out += s->getName();
        return out;
    }
    // Gives "-" while no scene is running, as between the first runWithScene() and the next frame.
    std::string runningName() const {
        return director_->getRunningScene() ? director_->getRunningScene()->getName() : "-";
    }

    std::vector<std::string> log_;
    Director* director_ = nullptr;
};

// --- scene stack -------------------------------------------------------------

TEST_F(DirectorTest, StackChangesShowOnTheNextFrame) {
    director_->runWithScene(scene("A"));
    EXPECT_EQ(runningName(), "-");
    frame();
    EXPECT_EQ(runningName(), "A");

    // The stack changes at once, but the running scene changes only when a frame begins. Until
    // then the two disagree: the stack reads "AB" while A still runs.
    director_->pushScene(scene("B"));
    EXPECT_EQ(stackNames(), "AB");
    EXPECT_EQ(runningName(), "A");
    frame();
    EXPECT_EQ(runningName(), "B");

    // Replaces the top of the stack only; A underneath stays, which gives "AC".
    director_->replaceScene(scene("C"));
    EXPECT_EQ(stackNames(), "AC");
    EXPECT_EQ(runningName(), "B");
    frame();
    EXPECT_EQ(runningName(), "C");

    director_->pushScene(scene("D"));
    frame();
    EXPECT_EQ(stackNames(), "ACD");

    // D is off the stack at once but goes on running until the next frame, so it has to stay alive
    // in between.
    director_->popScene();
    EXPECT_EQ(stackNames(), "AC");
    EXPECT_EQ(runningName(), "D");
    frame();
    EXPECT_EQ(runningName(), "C");
    EXPECT_TRUE(director_->getRunningScene()->isRunning());
}

// A covered scene gets onExit() but no cleanup(). That is why its timer is merely held and goes on
// ticking once the scene on top is popped.
TEST_F(DirectorTest, CoveredSceneExitsAndComesBackWithItsTimers) {
    ProbeScene* a = scene("A");
    int ticks = 0;
    // An interval of 0 ticks on every frame, so even a short step shows whether the timer is
    // alive.
    a->schedule([&](float) { ++ticks; }, 0.f, "tick");
    director_->runWithScene(a);
    frame();
    step(0.1);
    EXPECT_EQ(takeLog(), "A.enter");
    ASSERT_GT(ticks, 0);

    director_->pushScene(scene("B"));
    frame();
    EXPECT_EQ(takeLog(), "A.exit B.enter");
    const int covered = ticks;
    step(0.5);
    EXPECT_EQ(ticks, covered) << "a covered scene's timers wait";

    director_->popScene();
    frame();
    // The popped scene is taken down completely, including its release, before the covered one
    // enters again.
    EXPECT_EQ(takeLog(), "B.exit B.cleanup B.gone A.enter");
    step(0.1);
    EXPECT_GT(ticks, covered) << "not cleaned up while covered";
}

// Unlike a covered scene, a replaced one loses its timers and actions for good and is freed before
// its successor enters.
TEST_F(DirectorTest, ReplacedSceneIsCleanedUpAndFreed) {
    ProbeScene* a = scene("A");
    int ticks = 0;
    a->schedule([&](float) { ++ticks; }, 0.f, "tick");
    Node* mover = Node::create();
    a->addChild(mover);
    // The move lasts 1 s and far less time passes in this test. A count of zero at the end
    // therefore means that cleanup removed it, not that it ran out.
    mover->runAction(MoveBy::create(1.f, Vec2(100, 0)));
    director_->runWithScene(a);
    frame();
    // Throws away the "A.enter" entry, so the next check starts at the replacement.
    takeLog();

    director_->replaceScene(scene("B"));
    frame();
    EXPECT_EQ(takeLog(), "A.exit A.cleanup A.gone B.enter");
    // The counter belongs to the test and not to the scene, so it can still be read after A is
    // gone.
    const int before = ticks;
    step(0.2);
    EXPECT_EQ(ticks, before);
    EXPECT_EQ(director_->getActionManager()->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(stackNames(), "B");
}

// With a scene already running, the call must not stack the new one on top: the result is "B" and
// not "AB", and A goes through the full exit, cleanup and release.
TEST_F(DirectorTest, RunWithSceneOverARunningOneReplacesIt) {
    director_->runWithScene(scene("A"));
    frame();
    director_->runWithScene(scene("B"));
    frame();
    EXPECT_EQ(stackNames(), "B");
    EXPECT_EQ(takeLog(), "A.enter A.exit A.cleanup A.gone B.enter");
}

TEST_F(DirectorTest, StoppedAnimationFreezesActionsAndTimers) {
    Scene* s = Scene::create();
    Node* node = Node::create();
    s->addChild(node);
    int ticks = 0;
    node->schedule([&](float) { ++ticks; }, 0.f, "tick");
    // Moves 60 points per second, so a quarter of a second is 15 points. The 0.5 s of running time
    // used here leaves the move unfinished throughout.
    node->runAction(MoveBy::create(1.f, Vec2(60, 0)));
    director_->runWithScene(s);
    frame();
    step(0.25);
    const Vec2 at = node->getPosition();
    const int ticked = ticks;

    director_->stopAnimation();
    // Frames asked for while the animation is stopped must neither advance the clock nor draw.
    step(0.5);
    EXPECT_EQ(node->getPosition(), at);
    EXPECT_EQ(ticks, ticked);
    EXPECT_FALSE(director_->drewLastFrame());

    director_->startAnimation();
    step(0.25);
    // If the stopped half second had been made up for, the node would be about 45 points further
    // on instead of 15.
    EXPECT_NEAR(node->getPositionX(), at.x + 15.f, 0.5f) << "no time piled up while stopped";
    EXPECT_GT(ticks, ticked);
}

// --- drawing -----------------------------------------------------------------

TEST_F(DirectorTest, DrawsOnlyFramesWhereSomethingChanged) {
    Scene* s = Scene::create();
    Node* node = Node::create();
    s->addChild(node);
    director_->runWithScene(s);
    frame();
    EXPECT_TRUE(director_->drewLastFrame()) << "a new scene is drawn";
    frame();
    EXPECT_FALSE(director_->drewLastFrame());
    frame();
    EXPECT_FALSE(director_->drewLastFrame());

    // One change earns exactly one drawn frame; the next frame has nothing new and is skipped
    // again.
    node->setPosition(10, 10);
    frame();
    EXPECT_TRUE(director_->drewLastFrame());
    frame();
    EXPECT_FALSE(director_->drewLastFrame());

    node->setPosition(10, 10);
    frame();
    EXPECT_FALSE(director_->drewLastFrame()) << "setting the same position changes nothing";

    node->runAction(MoveBy::create(0.1f, Vec2(10, 0)));
    frame();
    EXPECT_TRUE(director_->drewLastFrame());
    // Goes past the 0.1 s of the move, so its last change has been drawn already. The extra frame
    // that follows has to find nothing left to draw.
    step(0.2);
    frame();
    EXPECT_FALSE(director_->drewLastFrame()) << "a finished action stops the drawing";
}

// The layer covers x from 50 to 150 and y from 60 to 140 in design points. Two samples lie inside
// it, one of them two points in from the corner, and two lie ten points beyond the top and right
// edges.
TEST_F(DirectorTest, ScreenshotShowsALayerColourWhereItIs) {
    Scene* s = Scene::create();
    LayerColor* layer = LayerColor::create(Color4B(200, 40, 30, 255), 100, 80);
    layer->setPosition(50, 60);
    s->addChild(layer);
    director_->runWithScene(s);  // no frame: the screenshot applies the pending scene

    const std::string path = dir_.path() + "shot.png";
    ASSERT_TRUE(director_->saveScreenshot(path));
    Image image;
    ASSERT_TRUE(director_->getRenderBackend()->loadImage(path, image));
    // The sizes have to match first, because the samples below index the image with frame
    // coordinates.
    ASSERT_EQ(image.width, width_);
    ASSERT_EQ(image.height, height_);

    View* view = director_->getView();
    // Design points have y going up and the image has y going down, so the view does the
    // conversion. Fractions of a pixel are cut off, and the alpha byte is left out of the
    // comparison.
    auto colourAt = [&](Vec2 design) {
        Vec2 px = view->designToFrame(design);
        const uint8_t* p = image.pixel(static_cast<int>(px.x), static_cast<int>(px.y));
        return Color3B(p[0], p[1], p[2]);
    };
    EXPECT_EQ(colourAt(Vec2(100, 100)), Color3B(200, 40, 30));
    EXPECT_EQ(colourAt(Vec2(52, 62)), Color3B(200, 40, 30)) << "near the bottom-left corner";
    EXPECT_EQ(colourAt(Vec2(100, 150)), Color3B(0, 0, 0)) << "above the layer";
    EXPECT_EQ(colourAt(Vec2(160, 100)), Color3B(0, 0, 0)) << "right of the layer";

    // Saving into a folder that does not exist has to report failure rather than create the
    // folder.
    EXPECT_FALSE(director_->saveScreenshot(dir_.path() + "missing/dir/shot.png"));
}

// --- view --------------------------------------------------------------------

struct ViewCase {
    const char* name;
    ResolutionPolicy policy;
    Size frame;
    // What the caller asks for. FixedWidth and FixedHeight change one side of it, which is why the
    // resulting design size is listed separately.
    Size requested;
    Size design;  // as adjusted by the policy
    Size visible;
    Vec2 visibleOrigin;
    // In frame pixels. It can lie outside the window when the policy crops, as with -72 for
    // noBorder.
    Vec2 originPixel;  // where design (0, 0) lands, y down
};

class ViewTest : public ::testing::TestWithParam<ViewCase> {};

// Works on a View of its own, without a director or a window. The size checks come first, then the
// direction of y, then the round trip.
TEST_P(ViewTest, AdjustsDesignSizeAndMapsPointsBothWays) {
    const ViewCase& c = GetParam();
    View view;
    view.setFrameSize(c.frame.width, c.frame.height);
    view.setDesignResolutionSize(c.requested.width, c.requested.height, c.policy);

    EXPECT_NEAR(view.getDesignResolutionSize().width, c.design.width, 0.01f);
    EXPECT_NEAR(view.getDesignResolutionSize().height, c.design.height, 0.01f);
    EXPECT_NEAR(view.getVisibleSize().width, c.visible.width, 0.01f);
    EXPECT_NEAR(view.getVisibleSize().height, c.visible.height, 0.01f);
    EXPECT_NEAR(view.getVisibleOrigin().x, c.visibleOrigin.x, 0.01f);
    EXPECT_NEAR(view.getVisibleOrigin().y, c.visibleOrigin.y, 0.01f);

    Vec2 origin = view.designToFrame(Vec2(0, 0));
    EXPECT_NEAR(origin.x, c.originPixel.x, 0.01f);
    EXPECT_NEAR(origin.y, c.originPixel.y, 0.01f);
    Vec2 higher = view.designToFrame(Vec2(0, 100));
    EXPECT_LT(higher.y, origin.y) << "design y up is frame y down";

    // Tests both corners and a point off the pixel grid. An offset or scale applied in one
    // direction only would show up as a difference after the round trip.
    for (Vec2 p : {Vec2(0, 0), Vec2(17.5f, 300.25f), Vec2(c.design.width, c.design.height)}) {
        Vec2 back = view.frameToDesign(view.designToFrame(p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
    }
}

// The frame allows 432/384 = 1.125 across and 768/512 = 1.5 up. FixedWidth takes 1.125 and gets
// 768/1.125 = 682.67 points of height. ShowAll takes the smaller scale, so the origin lands at 768
// - 96 = 672. NoBorder takes the larger: 432/1.5 = 288 points are visible, (384 - 288)/2 = 48 are
// cut on each side, and 48 * 1.5 puts the origin at -72. ExactFit uses both scales and stretches.
// The fixedHeight case turns the frame: 432/512 = 0.84375, and 768/0.84375 = 910.22.
INSTANTIATE_TEST_SUITE_P(Policies, ViewTest,
                         ::testing::Values(
                             // The game's portrait window: width fixed at 384, height follows the frame.
                             ViewCase{"fixedWidth",
                                      ResolutionPolicy::FixedWidth,
                                      {432, 768},
                                      {384, 512},
                                      {384, 682.6667f},
                                      {384, 682.6667f},
                                      {0, 0},
                                      {0, 768}},
                             ViewCase{"fixedHeight",
                                      ResolutionPolicy::FixedHeight,
                                      {768, 432},
                                      {384, 512},
                                      {910.2222f, 512},
                                      {910.2222f, 512},
                                      {0, 0},
                                      {0, 432}},
                             // Letterboxed: 384x512 at 1.125 leaves 96 px bars above and below.
                             ViewCase{"showAll",
                                      ResolutionPolicy::ShowAll,
                                      {432, 768},
                                      {384, 512},
                                      {384, 512},
                                      {384, 512},
                                      {0, 0},
                                      {0, 672}},
                             // Cropped: at 1.5 only 288 of the 384 points fit across.
                             ViewCase{"noBorder",
                                      ResolutionPolicy::NoBorder,
                                      {432, 768},
                                      {384, 512},
                                      {384, 512},
                                      {288, 512},
                                      {48, 0},
                                      {-72, 768}},
                             ViewCase{"exactFit",
                                      ResolutionPolicy::ExactFit,
                                      {432, 768},
                                      {384, 512},
                                      {384, 512},
                                      {384, 512},
                                      {0, 0},
                                      {0, 768}}),
                         [](const ::testing::TestParamInfo<ViewCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

}  // namespace
