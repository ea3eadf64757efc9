// Orientation notices reach the nodes on the stage only, and a node's own
// listeners go with it when it leaves.
#include <string>

#include "BaseNode.h"
#include "GameApplication.h"
#include "OrientationManager.h"
#include "PlayTestSupport.h"
#include "engine/core/Ref.h"
#include "engine/events/EventDispatcher.h"
#include "engine/nodes/Scene.h"

namespace {

using kavrel2048::OrientationManager;

// Counts its layouts and the pings it hears through addEventListener.
class CountingNode : public kavrel2048::BaseNode {
public:
    static CountingNode* create() {
        auto* node = new CountingNode();
        node->init();
        node->autorelease();
        return node;
    }
    void initialize() override {}
    void onChangeOrientation() override { ++layouts; }
    void onEnter() override {
        BaseNode::onEnter();
        addEventListener("Ping", [this](engine::EventCustom*) { ++pings; });
    }
    int layouts = 0;
    int pings = 0;
};

class Orientation : public playtest::PlayTest {
protected:
    void SetUp() override {
        playtest::PlayTest::SetUp();
        launch();
    }
    engine::Scene* scene() const { return engine::Director::getInstance()->getRunningScene(); }
    void ping() { engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent("Ping"); }
};

TEST_F(Orientation, NodeOffTheStageHearsNothing) {
    engine::RefPtr<CountingNode> node(CountingNode::create());
    scene()->addChild(node.get());
    ASSERT_GE(node->layouts, 1);  // laid out on entering a running scene

    int before = node->layouts;
    OrientationManager::getInstance()->onChangeOrientation();
    EXPECT_GT(node->layouts, before);
    ping();
    EXPECT_EQ(node->pings, 1);

    node->removeFromParent();
    before = node->layouts;
    OrientationManager::getInstance()->onChangeOrientation();
    app_->applicationScreenSizeChanged(768, 432);
    ping();
    EXPECT_EQ(node->layouts, before);
    EXPECT_EQ(node->pings, 1);

    // Back on the stage it listens afresh, once.
    scene()->addChild(node.get());
    int pingsBefore = node->pings;
    ping();
    EXPECT_EQ(node->pings, pingsBefore + 1);
}

TEST_F(Orientation, EveryListeningNodeLaysOutTheSceneChildren) {
    // The play layer and this node both listen; each notice lays every BaseNode child of the scene out.
    engine::RefPtr<CountingNode> node(CountingNode::create());
    scene()->addChild(node.get());
    int before = node->layouts;
    OrientationManager::getInstance()->onChangeOrientation();
    EXPECT_EQ(node->layouts - before,
              3);  // by the play layer's listener, then by its own (scene child and itself)
}

}  // namespace
