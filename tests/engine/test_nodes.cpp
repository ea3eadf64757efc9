// Scene-graph nodes and sprites on the headless director: transforms, child
// order, life cycle, cleanup and pausing, re-entrant removal, cascading
// opacity, and sprites cut from the game's sheets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Node.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "support/DrawRecorder.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

::testing::AssertionResult near(const Vec2& actual, const Vec2& expected, float eps = 1e-3f) {
    // Each axis is checked on its own, with a difference of exactly eps still accepted. A NaN
    // coordinate makes the comparison false and so counts as a failure.
    if (std::fabs(actual.x - expected.x) <= eps && std::fabs(actual.y - expected.y) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", " << expected.y << ")";
}

::testing::AssertionResult near(const Rect& actual, const Rect& expected, float eps = 1e-3f) {
    // Sizes are wrapped as points so that the overload above compares them too, which gives width
    // and height the same tolerance as the origin.
    if (near(actual.origin, expected.origin, eps) &&
        near(Vec2(actual.size.width, actual.size.height), Vec2(expected.size.width, expected.size.height),
             eps))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "rect (" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
           << actual.size.height << ") is not (" << expected.origin.x << ", " << expected.origin.y << ", "
           << expected.size.width << ", " << expected.size.height << ")";
}

// Writes its name to a shared log at each life-cycle step, each draw and
// when it is destroyed. The log must outlive the scene (the fixture owns it).
class ProbeNode : public Node {
public:
    // The node is autoreleased, so it lives on only while a parent or a RefPtr holds it. The log
    // is borrowed and never freed here.
    static ProbeNode* create(const std::string& name, std::vector<std::string>* log) {
        auto* node = new ProbeNode(log);
        node->setName(name);
        node->autorelease();
        return node;
    }
    // The name can still be read at this point, because the Node part is destroyed only after this
    // body has run.
    ~ProbeNode() override { log_->push_back(getName() + ".gone"); }
    void onEnter() override {
        // Written before the base call, so this line comes ahead of anything the base call sets
        // off. The base call has to stay, as the engine's own work for this step is done there.
        log_->push_back(getName() + ".enter");
        Node::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        log_->push_back(getName() + ".finish");
        Node::onEnterTransitionDidFinish();
    }
    void onExit() override {
        log_->push_back(getName() + ".exit");
        Node::onExit();
    }
    // Only records the call and paints nothing. The order of these lines in the log is the order
    // in which the engine visited the nodes.
    void draw(DrawContext&, const AffineTransform&, float) override { log_->push_back(getName() + ".draw"); }

private:
    explicit ProbeNode(std::vector<std::string>* log) : log_(log) {}
    std::vector<std::string>* log_;
};

// Gives the names in the parent's current child order, parted by single spaces, such as "b a c",
// so that a whole order can be compared as one string. No children gives an empty string.
std::string childOrder(const Node* parent) {
    std::string out;
    for (const Node* child : parent->getChildren()) out += (out.empty() ? "" : " ") + child->getName();
    return out;
}

// The cast lets results be compared with plain int literals without a warning about mixed signs.
int count(const std::vector<std::string>& log, const std::string& entry) {
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// Gives each test a scene that is already running, so a node added to scene_ enters the stage at
// once.
class NodeTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scene_ = Scene::create();
        Director::getInstance()->runWithScene(scene_);
        // One frame lets the director put the scene on stage. The check below stops a test early
        // if that did not happen, since later failures would be hard to read.
        frame();
        ASSERT_TRUE(scene_->isRunning());
    }

    // The z set here is the node's own. A caller that also passes a z to addChild, as the order
    // test does, has that later value decide.
    Node* named(const std::string& name, int z = 0) {
        Node* node = Node::create();
        node->setName(name);
        node->setLocalZOrder(z);
        return node;
    }

    std::vector<std::string> log_;
    Scene* scene_ = nullptr;
};

// --- transform ---------------------------------------------------------------

struct TransformCase {
    const char* name;
    Size content;
    Vec2 anchor;
    // When true, the position places the lower-left corner of the content instead of its anchor
    // point.
    bool ignoreAnchor;
    Vec2 position;
    float scaleX, scaleY;
    float rotation;  // clockwise degrees
    Vec2 local;
    // Where the local point lands. The node hangs directly under the scene, so only its own
    // transform is at work.
    Vec2 world;
    // The upright rectangle around the turned and scaled content, given as origin and size in the
    // parent's space.
    Rect box;
};

class NodeTransformTest : public NodeTest, public ::testing::WithParamInterface<TransformCase> {};

TEST_P(NodeTransformTest, MapsPointsBothWaysAndBoundsTheTurnedRectangle) {
    const TransformCase& c = GetParam();
    Node* node = Node::create();
    node->setContentSize(c.content);
    node->setAnchorPoint(c.anchor);
    node->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
    node->setPosition(c.position);
    node->setScale(c.scaleX, c.scaleY);
    node->setRotation(c.rotation);
    scene_->addChild(node);

    EXPECT_TRUE(near(node->convertToWorldSpace(c.local), c.world));
    EXPECT_TRUE(near(node->convertToNodeSpace(c.world), c.local));
    // The round trip must also hold away from the tabled point. (13.5, -7) lies below the content
    // rectangle, so a conversion that clamped to the rectangle would fail.
    for (Vec2 p : {Vec2(0, 0), Vec2(13.5f, -7.f), Vec2(c.content.width, c.content.height)})
        EXPECT_TRUE(near(node->convertToNodeSpace(node->convertToWorldSpace(p)), p));
    EXPECT_TRUE(near(node->getBoundingBox(), c.box));
}

// The half turn shows the order of steps. Its anchor (0, 1) on 40 by 20 content is the point (0,
// 20), so local (40, 0) is (40, -20) from it. Scaling by 2 and 0.5 gives (80, -10), the half turn
// gives (-80, 10), and adding the position (50, 50) gives (-30, 60). In the last case the anchor
// would shift the corner to (-40, -15) if it were not ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeTransformTest,
    ::testing::Values(TransformCase{"centreAnchor",
                                    {100, 50},
                                    {0.5f, 0.5f},
                                    false,
                                    {200, 300},
                                    1,
                                    1,
                                    0,
                                    {0, 0},
                                    {150, 275},
                                    {150, 275, 100, 50}},
                      TransformCase{"scaleGrowsAwayFromAnchor",
                                    {100, 50},
                                    {0, 0},
                                    false,
                                    {10, 20},
                                    2,
                                    3,
                                    0,
                                    {100, 50},
                                    {210, 170},
                                    {10, 20, 200, 150}},
                      // A quarter turn clockwise sends the right edge's middle straight down.
                      TransformCase{"quarterTurnClockwise",
                                    {100, 50},
                                    {0.5f, 0.5f},
                                    false,
                                    {200, 300},
                                    1,
                                    1,
                                    90,
                                    {100, 25},
                                    {200, 250},
                                    {175, 250, 50, 100}},
                      TransformCase{"halfTurnUnevenScaleTopLeftAnchor",
                                    {40, 20},
                                    {0, 1},
                                    false,
                                    {50, 50},
                                    2,
                                    0.5f,
                                    180,
                                    {40, 0},
                                    {-30, 60},
                                    {-30, 50, 80, 10}},
                      TransformCase{"eighthTurn",
                                    {10, 10},
                                    {0, 0},
                                    false,
                                    {0, 0},
                                    1,
                                    1,
                                    45,
                                    {10, 0},
                                    {7.0710678f, -7.0710678f},
                                    {0, -7.0710678f, 14.142136f, 14.142136f}},
                      TransformCase{"ignoredAnchorDoesNotShift",
                                    {100, 50},
                                    {0.5f, 0.5f},
                                    true,
                                    {10, 10},
                                    1,
                                    1,
                                    0,
                                    {0, 0},
                                    {10, 10},
                                    {10, 10, 100, 50}}),
    [](const ::testing::TestParamInfo<TransformCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(NodeTest, WorldTransformComposesParentsAndBoxStaysInParentSpace) {
    Node* parent = Node::create();
    parent->setPosition(100, 100);
    parent->setScale(2.f);
    parent->setRotation(90);
    Node* child = Node::create();
    child->setContentSize(Size(10, 10));
    child->setPosition(10, 0);
    parent->addChild(child);
    scene_->addChild(parent);

    // (10, 0) in the parent, doubled to (20, 0), turned clockwise to (0, -20).
    EXPECT_TRUE(near(child->convertToWorldSpace(Vec2(0, 0)), Vec2(100, 80)));
    // Ten units further along in the child: (20, 0) in the parent, doubled to (40, 0), turned to
    // (0, -40), then moved by (100, 100).
    EXPECT_TRUE(near(child->convertToWorldSpace(Vec2(10, 0)), Vec2(100, 60)));
    EXPECT_TRUE(near(child->convertToNodeSpace(Vec2(100, 60)), Vec2(10, 0)));
    // The box is in the parent's own units, so the parent's scale and turn leave no mark on it. It
    // starts at the child's position because a plain node's anchor is its lower-left corner.
    EXPECT_TRUE(near(child->getBoundingBox(), Rect(10, 0, 10, 10)));
}

// --- child order -------------------------------------------------------------

TEST_F(NodeTest, ChildrenSortByZThenArrivalAndReorderGoesLastInItsZ) {
    Node* parent = Node::create();
    for (auto [name, z] :
         std::vector<std::pair<const char*, int>>{{"a", 0}, {"b", -1}, {"c", 0}, {"d", 1}, {"e", 0}})
        parent->addChild(named(name), z);
    // Sorted by z first: b at -1, then a, c and e at 0 in the order they were added, then d at 1.
    EXPECT_EQ(childOrder(parent), "b a c e d");

    // Moving to a z that already has children puts the node behind them, so a comes after d even
    // though it was added first.
    parent->reorderChild(parent->getChildByName("a"), 1);
    EXPECT_EQ(childOrder(parent), "b c e d a");
    // Setting the z on the child itself must give the same result as reorderChild on the parent: c
    // goes behind both d and a.
    parent->getChildByName("c")->setLocalZOrder(1);
    EXPECT_EQ(childOrder(parent), "b e d a c");
    parent->reorderChild(parent->getChildByName("d"), -1);
    EXPECT_EQ(childOrder(parent), "b d e a c");
}

// Children are added as K, N, M, which is neither the z order nor the expected drawing order, so
// the test cannot pass on arrival order alone.
TEST_F(NodeTest, DrawsNegativeZBeforeParentAndSkipsHiddenSubtrees) {
    std::vector<std::string>& log = log_;
    ProbeNode* parent = ProbeNode::create("P", &log);
    parent->addChild(ProbeNode::create("K", &log), 1);
    parent->addChild(ProbeNode::create("N", &log), -1);
    parent->addChild(ProbeNode::create("M", &log), 0);
    ProbeNode* hidden = ProbeNode::create("H", &log);
    hidden->addChild(ProbeNode::create("HC", &log));
    hidden->setVisible(false);
    parent->addChild(hidden, 0);
    scene_->addChild(parent);
    // Drops the enter and finish lines written when the tree joined the running scene, leaving
    // only draws to compare.
    log.clear();

    Director::getInstance()->drawScene();
    // The whole log is compared, so it also shows that each visible node is drawn once and that
    // neither H nor its child HC is drawn. HC is itself visible and is skipped only through its
    // parent.
    EXPECT_EQ(log, (std::vector<std::string>{"N.draw", "P.draw", "M.draw", "K.draw"}));
}

// --- life cycle --------------------------------------------------------------

TEST_F(NodeTest, AddingToRunningParentEntersWholeSubtreeOnce) {
    std::vector<std::string>& log = log_;
    ProbeNode* parent = ProbeNode::create("P", &log);
    ProbeNode* child = ProbeNode::create("C", &log);
    parent->addChild(child);
    EXPECT_TRUE(log.empty()) << "nothing enters before the parent is on stage";

    scene_->addChild(parent);
    // Checks how often each step ran, not the order between parent and child. A node entered both
    // by its parent and by the scene would count 2 here.
    for (const char* entry : {"P.enter", "C.enter", "P.finish", "C.finish"})
        EXPECT_EQ(count(log, entry), 1) << entry;
    EXPECT_TRUE(parent->isRunning());
    EXPECT_TRUE(child->isRunning());

    log.clear();
    // The parent C is already running, so the new node has to go through both steps inside
    // addChild, without waiting for a frame.
    child->addChild(ProbeNode::create("G", &log));
    EXPECT_EQ(log, (std::vector<std::string>{"G.enter", "G.finish"}));

    log.clear();
    // Removal drops the scene's reference. Without this one the parent and its children could be
    // destroyed, and child->isRunning() below would read freed memory.
    RefPtr<Node> keep(parent);
    parent->removeFromParent();
    for (const char* entry : {"P.exit", "C.exit", "G.exit"}) EXPECT_EQ(count(log, entry), 1) << entry;
    EXPECT_FALSE(child->isRunning());
}

// The parameter is the cleanup flag passed to the removal: true ends actions, timers and
// listeners, false keeps them for a later return to the stage.
class NodeCleanupTest : public NodeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NodeCleanupTest, RemovalWithCleanupStopsForGoodWithoutItJustPauses) {
    const bool cleanup = GetParam();
    auto* dispatcher = Director::getInstance()->getEventDispatcher();
    // Held by the test because the node is taken off the scene and later added again.
    RefPtr<Node> node(Node::create());
    Node* child = Node::create();
    node->addChild(child);
    scene_->addChild(node.get());
    node->runAction(MoveBy::create(1.f, Vec2(60, 0)));
    int ticks = 0;
    // An interval of 0 means one call per frame. The key "tick" is what isScheduled asks for
    // later.
    child->schedule([&](float) { ++ticks; }, 0.f, "tick");
    dispatcher->addEventListenerWithSceneGraphPriority(EventListenerTouchOneByOne::create(), child);
    // Counted after adding the listener. The checks below compare against this number, so
    // listeners from elsewhere do not matter.
    const size_t listeners = dispatcher->listenerCount();

    step(0.5);
    const Vec2 halfway = node->getPosition();
    const int ticksBefore = ticks;
    EXPECT_TRUE(near(halfway, Vec2(30, 0), 0.5f));

    // Called on the node only, while the timer and the listener belong to its child, so the checks
    // below also show that cleanup reaches down the tree.
    node->removeFromParentAndCleanup(cleanup);
    step(0.25);
    EXPECT_EQ(node->getPosition(), halfway) << "off stage nothing runs";
    EXPECT_EQ(ticks, ticksBefore);
    EXPECT_EQ(node->getNumberOfRunningActions(), cleanup ? 0u : 1u);
    EXPECT_EQ(child->isScheduled("tick"), !cleanup);
    EXPECT_EQ(dispatcher->listenerCount(), cleanup ? listeners - 1 : listeners);

    scene_->addChild(node.get());
    // Long enough for the half of the move that is left. A kept action goes on from where it
    // stopped and ends at 60; one that started afresh would end at 90.
    step(1.0);
    if (cleanup) {
        EXPECT_EQ(node->getPosition(), halfway);
        EXPECT_EQ(ticks, ticksBefore);
    } else {
        EXPECT_TRUE(near(node->getPosition(), Vec2(60, 0)));
        EXPECT_GT(ticks, ticksBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, NodeCleanupTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& caseInfo) {
                             return std::string(caseInfo.param ? "cleanup" : "keep");
                         });

// Parent and child each get a move, so the test can tell whether the pause spreads. The timer and
// the touch listener belong to the parent.
TEST_F(NodeTest, PauseHoldsActionsTimersAndTouchesOfThatNodeOnly) {
    Node* node = Node::create();
    Node* child = Node::create();
    node->addChild(child);
    scene_->addChild(node);
    node->runAction(MoveBy::create(1.f, Vec2(60, 0)));
    child->runAction(MoveBy::create(1.f, Vec2(0, 60)));
    int ticks = 0;
    node->schedule([&](float) { ++ticks; }, 0.f, "tick");
    int touches = 0;
    auto* listener = EventListenerTouchOneByOne::create();
    // The listener does no hit test of its own, so the count depends only on whether the touch is
    // delivered, not on the node having no size.
    listener->onTouchBegan = [&](Touch*, EventCustom*) {
        ++touches;
        return true;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, node);
    // Down and up use the same touch id, so each tap is complete and leaves no touch open for the
    // next one.
    auto tap = [] {
        InputRouter* input = Director::getInstance()->getInputRouter();
        input->touchDown(1, Vec2(5, 5));
        input->touchUp(1, Vec2(5, 5));
    };

    node->pause();
    step(0.5);
    tap();
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(touches, 0);
    EXPECT_TRUE(near(child->getPosition(), Vec2(0, 30), 0.5f)) << "the child is not paused with its parent";

    node->resume();
    // Half a second moves the node 30, not 60: time spent paused is not made up after resuming.
    // The single touch likewise shows that the tap made during the pause was dropped rather than
    // stored.
    step(0.5);
    tap();
    EXPECT_TRUE(near(node->getPosition(), Vec2(30, 0), 0.5f));
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(touches, 1);
}

// --- re-entrant removal ------------------------------------------------------

TEST_F(NodeTest, NodeRemovingItselfFromItsOwnSequenceStopsTheRest) {
    // The test keeps no reference, so the scene is the node's only lasting owner and removal
    // really destroys it.
    ProbeNode* node = ProbeNode::create("N", &log_);
    scene_->addChild(node);
    bool after = false;
    // The node goes away while a step of its own sequence is still being run. The step after it
    // takes no time and could run in the same update, so "after" catches a sequence that does not
    // stop at once.
    node->runAction(
        Sequence::create(DelayTime::create(0.05f), CallFunc::create([node] { node->removeFromParent(); }),
                         CallFunc::create([&] { after = true; }), MoveBy::create(0.1f, Vec2(10, 0))));
    step(0.3);
    EXPECT_EQ(count(log_, "N.gone"), 1);
    EXPECT_FALSE(after);
    EXPECT_EQ(scene_->getChildrenCount(), 0u);
    // Shows that the rest of the sequence, including its last move, does not stay behind in the
    // manager for a node that no longer exists.
    EXPECT_EQ(Director::getInstance()->getActionManager()->getNumberOfRunningActions(), 0u);
}

TEST_F(NodeTest, ChildActionThatReleasesItsParentEndsCleanly) {
    ProbeNode* parent = ProbeNode::create("P", &log_);
    ProbeNode* child = ProbeNode::create("C", &log_);
    parent->addChild(child);
    scene_->addChild(parent);
    bool after = false;
    // Only the scene holds the parent, and only the parent holds the child.
    child->runAction(Sequence::create(MoveBy::create(0.1f, Vec2(10, 0)),
                                      CallFunc::create([parent] { parent->removeFromParent(); }),
                                      CallFunc::create([&] { after = true; })));
    // Its action starts after the child's, so the manager has to get past an entry that disappears
    // during the update and still keep this one moving.
    Node* bystander = Node::create();
    scene_->addChild(bystander);
    bystander->runAction(MoveBy::create(0.5f, Vec2(50, 0)));

    // Covers the 0.1 second move before the removal and the bystander's full 0.5 seconds, with a
    // little to spare.
    step(0.6);
    EXPECT_EQ(count(log_, "P.gone"), 1);
    EXPECT_EQ(count(log_, "C.gone"), 1);
    EXPECT_FALSE(after);
    EXPECT_TRUE(near(bystander->getPosition(), Vec2(50, 0))) << "other actions carry on";
}

// --- opacity -----------------------------------------------------------------

struct OpacityCase {
    // The opacities set on the three levels, from 0 for invisible to 255 for solid.
    uint8_t parent, child, grandchild;
    uint8_t displayed;  // grandchild
};

class NodeOpacityTest : public NodeTest, public ::testing::WithParamInterface<OpacityCase> {};

// The tree is built first and the values are set from the top down, so each change has to reach
// nodes that are already attached. None of it is on stage, so displayed opacity must not wait for
// a frame.
TEST_P(NodeOpacityTest, DisplayedOpacityMultipliesDownTheTree) {
    const OpacityCase& c = GetParam();
    Node* parent = Node::create();
    Node* child = Node::create();
    Node* grandchild = Node::create();
    parent->addChild(child);
    child->addChild(grandchild);
    parent->setOpacity(c.parent);
    child->setOpacity(c.child);
    grandchild->setOpacity(c.grandchild);
    EXPECT_EQ(grandchild->getDisplayedOpacity(), c.displayed);
    EXPECT_EQ(grandchild->getOpacity(), c.grandchild) << "own opacity is not rewritten";
}

// Levels multiply as fractions of 255: 128 and 128 give 128 * 128 / 255, about 64.25, stored as
// 64. A zero at any level hides everything below it, whatever those nodes have set themselves.
INSTANTIATE_TEST_SUITE_P(Cases, NodeOpacityTest,
                         ::testing::Values(OpacityCase{255, 255, 255, 255}, OpacityCase{128, 255, 255, 128},
                                           OpacityCase{128, 128, 255, 64}, OpacityCase{255, 255, 51, 51},
                                           OpacityCase{0, 255, 255, 0}, OpacityCase{255, 0, 200, 0}));

TEST_F(NodeTest, HalfOpaqueParentDrawsChildColourAtHalfStrength) {
    Node* parent = Node::create();
    parent->setOpacity(128);
    LayerColor* white = LayerColor::create(Color4B::WHITE, 100, 100);
    parent->addChild(white);
    scene_->addChild(parent);

    RenderBackend* backend = Director::getInstance()->getRenderBackend();
    Director::getInstance()->drawScene(false);
    Image image;
    ASSERT_TRUE(backend->readPixels(image));
    // The image is in frame pixels while the layer is placed in design units, so the point has to
    // be converted first. (50, 50) is the middle of the 100 by 100 layer, well away from its
    // edges.
    Vec2 pixel = Director::getInstance()->getView()->designToFrame(Vec2(50, 50));
    const uint8_t* p = image.pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    // White at 128 of 255 over black gives about 128 in each channel. The margin of 3 allows for
    // rounding in the blending.
    EXPECT_NEAR(p[0], 128, 3);
    EXPECT_NEAR(p[1], 128, 3);
    EXPECT_NEAR(p[2], 128, 3);
}

// --- sprites -----------------------------------------------------------------

using SpriteTest = NodeTest;

// SpriteTest is another name for NodeTest, so these tests share its running scene but are listed
// as a suite of their own. Each way of making a sprite must report a missing source by returning
// null, which callers have to check.
TEST_F(SpriteTest, MissingPicturesGiveNullWithoutCrashing) {
    EXPECT_EQ(Sprite::createWithSpriteFrameName("no-such-frame.png"), nullptr);
    EXPECT_EQ(Sprite::createWithSpriteFrameName(""), nullptr);
    EXPECT_EQ(Sprite::create("no-such-file.png"), nullptr);
    EXPECT_EQ(Sprite::createWithTexture(nullptr), nullptr);
}

TEST_F(SpriteTest, UnknownFrameNameKeepsThePicture) {
    Sprite* sprite = Sprite::createWithSpriteFrameName("2.png");
    ASSERT_NE(sprite, nullptr);
    SpriteFrame* before = sprite->getSpriteFrame();
    const Size size = sprite->getContentSize();

    // A failed change must leave everything as it was. Frame, size and source name are checked
    // separately, because updating one before the lookup fails would leave the sprite half
    // changed.
    EXPECT_FALSE(sprite->setSpriteFrame("no-such-frame.png"));
    EXPECT_EQ(sprite->getSpriteFrame(), before);
    EXPECT_EQ(sprite->getContentSize(), size);
    EXPECT_EQ(sprite->getSourceName(), "2.png");

    EXPECT_TRUE(sprite->setSpriteFrame("main_btn.png"));
    EXPECT_NE(sprite->getSpriteFrame(), before);
    EXPECT_EQ(sprite->getSourceName(), "main_btn.png");
}

struct FrameSizeCase {
    const char* frame;
    float contentScale;
    Size points;
};

class SpriteSizeTest : public NodeTest, public ::testing::WithParamInterface<FrameSizeCase> {};

TEST_P(SpriteSizeTest, ContentSizeIsSheetPixelsOverContentScale) {
    const FrameSizeCase& c = GetParam();
    // Set before the sprite is created, so that its size is worked out with this factor: 288 by
    // 112 pixels become 72 by 28 at a factor of 4, and 144 by 56 at 2.
    Director::getInstance()->setContentScaleFactor(c.contentScale);
    Sprite* sprite = Sprite::createWithSpriteFrameName(c.frame);
    ASSERT_NE(sprite, nullptr);
    EXPECT_FLOAT_EQ(sprite->getContentSize().width, c.points.width);
    EXPECT_FLOAT_EQ(sprite->getContentSize().height, c.points.height);
}

// Sheet pixels: "2.png" 267x267, "main_btn.png" 288x112.
INSTANTIATE_TEST_SUITE_P(Frames, SpriteSizeTest,
                         ::testing::Values(FrameSizeCase{"2.png", 4.f, {66.75f, 66.75f}},
                                           FrameSizeCase{"main_btn.png", 4.f, {72.f, 28.f}},
                                           FrameSizeCase{"main_btn.png", 2.f, {144.f, 56.f}}));

struct DrawnScaleCase {
    const char* what;
    // How many steps make up a scale of 1: with 32 the drawn scale is a multiple of 1/32. 0 turns
    // the rounding off.
    int steps;
    float scaleX, scaleY;
    Vec2 anchor;
    float drawnX, drawnY;  // the scale the picture is drawn at; 0: not drawn
};

class SpriteDrawnScaleTest : public NodeTest, public ::testing::WithParamInterface<DrawnScaleCase> {};

// The drawn size is the node's scale rounded to 1/steps; the anchor stays
// where the node's own scale puts it, and the node's scale is not touched.
TEST_P(SpriteDrawnScaleTest, PictureIsDrawnAtItsScaleRoundedToTheSteps) {
    const DrawnScaleCase& c = GetParam();
    Sprite* sprite = Sprite::createWithSpriteFrameName("2.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setDrawnScaleSteps(c.steps);
    sprite->setAnchorPoint(c.anchor);
    sprite->setPosition(300, 400);
    sprite->setScale(c.scaleX, c.scaleY);
    // draw() is called directly with a recorder as the backend, so the test reads the exact
    // corners the sprite hands over instead of judging pixels. The sprite never needs to join the
    // scene.
    testsupport::DrawRecorder recorder(Size(1000, 1000));
    DrawContext ctx;
    ctx.backend = &recorder;
    AffineTransform parent;
    // Doubling shows that the sprite's own scale is rounded, not the combined one. For 1.2 in 32
    // steps the own scale gives 38/32, drawn at 2.375; rounding the combined 2.4 would give 77/32,
    // about 2.406.
    parent.a = parent.d = 2.f;  // a parent scaled up as well
    parent.tx = 10.f;
    sprite->draw(ctx, parent.concat(sprite->getNodeToParentTransform()), 1.f);
    EXPECT_FLOAT_EQ(sprite->getScaleX(), c.scaleX) << c.what;
    // A scale that rounds to zero must produce no draw call at all, rather than an empty quad.
    // There are no corners to measure then, so the case ends here.
    if (c.drawnX == 0.f) {
        EXPECT_TRUE(recorder.draws.empty()) << c.what;
        return;
    }
    ASSERT_EQ(recorder.draws.size(), 1u) << c.what;
    const Quad& q = recorder.draws[0].dst;
    const Size size = sprite->getContentSize();
    // Corners: bottom-left, bottom-right, top-right, top-left.
    EXPECT_NEAR(q.corner[1].x - q.corner[0].x, 2 * size.width * c.drawnX, 1e-3) << c.what;
    EXPECT_NEAR(q.corner[3].y - q.corner[0].y, 2 * size.height * c.drawnY, 1e-3) << c.what;
    // Finds the anchor inside the drawn quad by going the anchor's share along the bottom and left
    // edges. This works because nothing is rotated. The parent maps the position (300, 400) to
    // (610, 800), and the anchor has to stay there whatever the rounding did to the size.
    const Vec2 anchorAt(q.corner[0].x + (q.corner[1].x - q.corner[0].x) * c.anchor.x,
                        q.corner[0].y + (q.corner[3].y - q.corner[0].y) * c.anchor.y);
    EXPECT_NEAR(anchorAt.x, 10 + 2 * 300, 1e-3) << c.what;
    EXPECT_NEAR(anchorAt.y, 2 * 400, 1e-3) << c.what;
}

// Rounding goes to the nearest step: 1.13 * 32 is 36.16, so 36/32 = 1.125, while 1.18 * 32 is
// 37.76, so 38/32 = 1.1875. At 0.01 the product is 0.32, which rounds to no steps and draws
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpriteDrawnScaleTest,
    ::testing::Values(DrawnScaleCase{"exact without steps", 0, 1.13f, 1.13f, {0.5f, 0.5f}, 1.13f, 1.13f},
                      DrawnScaleCase{"rounded down", 32, 1.13f, 1.13f, {0.5f, 0.5f}, 1.125f, 1.125f},
                      DrawnScaleCase{"rounded up", 32, 1.18f, 1.18f, {0.5f, 0.5f}, 1.1875f, 1.1875f},
                      DrawnScaleCase{"at rest", 32, 1.f, 1.f, {0.5f, 0.5f}, 1.f, 1.f},
                      DrawnScaleCase{"each side on its own", 32, 1.2f, 0.9f, {0.5f, 0.5f}, 1.1875f, 0.90625f},
                      DrawnScaleCase{"from a corner", 32, 0.6f, 0.6f, {0.f, 0.f}, 0.59375f, 0.59375f},
                      DrawnScaleCase{"from off its middle", 16, 0.3f, 0.3f, {0.25f, 1.f}, 0.3125f, 0.3125f},
                      DrawnScaleCase{"too small for a step", 32, 0.01f, 0.01f, {0.5f, 0.5f}, 0.f, 0.f}),
    [](const ::testing::TestParamInfo<DrawnScaleCase>& caseInfo) {
        std::string name = caseInfo.param.what;
        // Only spaces are replaced, so a case's text may hold nothing but letters, digits, spaces
        // and underscores; other characters are not valid in a test name.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(SpriteTest, SheetFrameLoadsItsPictureWhenFirstDrawn) {
    Sprite* sprite = Sprite::createWithSpriteFrameName("2.png");
    ASSERT_NE(sprite, nullptr);
    sprite->setPosition(100, 100);
    scene_->addChild(sprite);
    // The texture object must exist before anything is drawn. Whether it holds the picture is
    // settled only by the pixels read back after the draw.
    ASSERT_NE(sprite->getTexture(), nullptr);

    Director::getInstance()->drawScene(false);
    Image image;
    ASSERT_TRUE(Director::getInstance()->getRenderBackend()->readPixels(image));
    Vec2 pixel = Director::getInstance()->getView()->designToFrame(Vec2(100, 100));
    const uint8_t* p = image.pixel(static_cast<int>(pixel.x), static_cast<int>(pixel.y));
    // The three channels add up to 765 at most, so 60 is a low bar: it tells a drawn tile from an
    // empty background without fixing the tile's exact colour.
    EXPECT_GT(p[0] + p[1] + p[2], 60) << "the tile's middle is not the black clear colour";
}

}  // namespace
