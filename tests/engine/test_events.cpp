// Touch and custom-event delivery on the headless director, and the input
// router that turns keys into swipes through the same touch path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/events/EventDispatcher.h"
#include "engine/events/InputEvent.h"
#include "engine/events/InputRouter.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Node.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

// The separator depends on whether anything has been written yet, so {"A+", "A-"} gives "A+ A-"
// and an empty list gives an empty string. The expected texts in the tests are compared with
// exactly this form.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
    return out;
}

::testing::AssertionResult near(const Vec2& actual, const Vec2& expected, float eps = 1e-3f) {
    // Each axis is checked on its own and a difference equal to eps still passes. A NaN coordinate
    // fails, because comparisons with NaN are false.
    if (std::fabs(actual.x - expected.x) <= eps && std::fabs(actual.y - expected.y) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", " << expected.y << ")";
}

// Shared stage for the touch tests: input goes in through input_, the dispatcher calls the
// listeners made by recorder(), they append to log_, and takeLog() turns that into one string.
// Comparing whole strings checks the order of delivery and the absence of extra calls at the same
// time.
class EventTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        director_ = Director::getInstance();
        dispatcher_ = director_->getEventDispatcher();
        input_ = director_->getInputRouter();
        scene_ = Scene::create();
        director_->runWithScene(scene_);
        frame();
        // The scene must be running after one frame, since touches are expected to reach listeners
        // on running nodes. A fatal failure in SetUp keeps the test body from running.
        ASSERT_TRUE(scene_->isRunning());
    }

    // A listener that writes "<name>+" on began (claiming when `claims`),
    // "<name>~" moved, "<name>-" ended and "<name>x" cancelled.
    EventListenerTouchOneByOne* recorder(const std::string& name, bool claims = true, bool swallows = false) {
        // The callbacks capture the name by value because they run long after this call has
        // returned. The listener is not registered here; the caller picks scene-graph or fixed
        // priority.
        auto* l = EventListenerTouchOneByOne::create();
        l->setSwallowTouches(swallows);
        // The entry is written before the answer is given, so a listener that declines still
        // leaves its "+" in the log. What it must not leave is a later "-".
        l->onTouchBegan = [this, name, claims](Touch*, EventCustom*) {
            log_.push_back(name + "+");
            return claims;
        };
        l->onTouchMoved = [this, name](Touch*, EventCustom*) { log_.push_back(name + "~"); };
        l->onTouchEnded = [this, name](Touch*, EventCustom*) { log_.push_back(name + "-"); };
        l->onTouchCancelled = [this, name](Touch*, EventCustom*) { log_.push_back(name + "x"); };
        return l;
    }

    // A null parent means the scene itself. Recorder callbacks do not look at the touch position,
    // so the node's size and place do not filter anything here; only its position in the draw
    // order matters.
    Node* nodeWith(EventListenerTouchOneByOne* listener, Node* parent = nullptr, int z = 0) {
        Node* node = Node::create();
        node->setContentSize(Size(100, 100));
        (parent ? parent : scene_)->addChild(node, z);
        dispatcher_->addEventListenerWithSceneGraphPriority(listener, node);
        return node;
    }

    // Down and up with no move between them, so a tap adds "+" and "-" entries but no "~".
    void tap(int id = 1, Vec2 at = Vec2(50, 50)) {
        input_->touchDown(id, at);
        input_->touchUp(id, at);
    }

    // Reading empties the log, so each expectation covers just what happened since the previous
    // call.
    std::string takeLog() {
        std::string out = joined(log_);
        log_.clear();
        return out;
    }

    Director* director_ = nullptr;
    EventDispatcher* dispatcher_ = nullptr;
    InputRouter* input_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::string> log_;
};

// --- order and swallowing ----------------------------------------------------

struct SwallowCase {
    // Becomes the suffix of the generated test name, so it has to be unique and made of characters
    // gtest accepts there.
    const char* name;
    const char* swallower;  // "" for none
    const char* decliner;   // "" for none
    const char* expected;
};

class TouchSwallowTest : public EventTest, public ::testing::WithParamInterface<SwallowCase> {};

// Delivery runs against the draw order: B first for its higher z, then C, which was added after A
// at the same z. With C swallowing, B claims, C claims and stops the search, and A is not asked:
// "B+ C+ B- C-". The names are compared as std::string with a C string, so by content and not by
// pointer.
TEST_P(TouchSwallowTest, TopmostFirstAndASwallowingClaimStopsTheRest) {
    const SwallowCase& c = GetParam();
    // Draw order A, C, B: B has the higher z, C arrived after A.
    for (auto [name, z] : std::vector<std::pair<std::string, int>>{{"A", 0}, {"B", 1}, {"C", 0}})
        nodeWith(recorder(name, name != c.decliner, name == c.swallower), nullptr, z);
    tap();
    EXPECT_EQ(takeLog(), c.expected);
}

// In declinedSwallowerLetsOthersClaim B is both swallower and decliner: it logs "B+", returns
// false, and its swallow flag then has no effect, so C and A still claim and B gets no end.
// Swallowing therefore needs a claim.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchSwallowTest,
    ::testing::Values(SwallowCase{"noneSwallow", "", "", "B+ C+ A+ B- C- A-"},
                      SwallowCase{"topSwallows", "B", "", "B+ B-"},
                      SwallowCase{"middleSwallows", "C", "", "B+ C+ B- C-"},
                      SwallowCase{"declinedSwallowerLetsOthersClaim", "B", "B", "B+ C+ A+ C- A-"},
                      SwallowCase{"declinerGetsNoEnd", "", "C", "B+ C+ A+ B- A-"}),
    [](const ::testing::TestParamInfo<SwallowCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The tree is drawn N, P, K, Top: a child with negative z goes under its parent, the other child
// over it, and the sibling with z 5 over the whole subtree. Touches arrive in the reverse of that,
// for the ends as well as for the begins.
TEST_F(EventTest, ChildrenAboveTheirParentAndNegativeZBelowIt) {
    Node* parent = nodeWith(recorder("P"));
    nodeWith(recorder("N"), parent, -1);
    nodeWith(recorder("K"), parent, 1);
    nodeWith(recorder("Top"), nullptr, 5);
    tap();
    EXPECT_EQ(takeLog(), "Top+ K+ P+ N+ Top- K- P- N-");
}

TEST_F(EventTest, FixedPrioritiesBelowZeroGoFirstAboveZeroLast) {
    // Registered out of order on purpose, so the result has to come from sorting and not from
    // insertion. In the log the name comes first and the phase last: "+1+" is listener "+1"
    // hearing began.
    dispatcher_->addEventListenerWithFixedPriority(recorder("+3"), 3);
    dispatcher_->addEventListenerWithFixedPriority(recorder("-1"), -1);
    nodeWith(recorder("node"));
    dispatcher_->addEventListenerWithFixedPriority(recorder("+1"), 1);
    dispatcher_->addEventListenerWithFixedPriority(recorder("-5"), -5);
    input_->touchDown(1, Vec2(50, 50));
    EXPECT_EQ(takeLog(), "-5+ -1+ node+ +1+ +3+");

    // A swallowing early listener keeps the scene graph from seeing the touch at all.
    dispatcher_->addEventListenerWithFixedPriority(recorder("-9", true, true), -9);
    // A second finger is used because finger 1 is still down; another down with id 1 would first
    // cancel the held touch and put "x" entries in the log.
    input_->touchDown(2, Vec2(50, 50));
    EXPECT_EQ(takeLog(), "-9+");
}

// --- paused and hidden -------------------------------------------------------

TEST_F(EventTest, PausedNodeIsSkippedUntilResumed) {
    nodeWith(recorder("below"));
    // Top would swallow if it were asked, so "below" hearing the first tap shows that a paused
    // node neither hears nor blocks. After the resume it blocks again.
    Node* top = nodeWith(recorder("top", true, true), nullptr, 1);
    top->pause();
    tap();
    EXPECT_EQ(takeLog(), "below+ below-");
    top->resume();
    tap();
    EXPECT_EQ(takeLog(), "top+ top-");
}

TEST_F(EventTest, PausingANodeCancelsTheTouchItHolds) {
    Node* node = nodeWith(recorder("N"));
    input_->touchDown(1, Vec2(50, 50));
    EXPECT_EQ(takeLog(), "N+");
    // The cancel has to arrive inside pause() itself: the log is read straight after it, with no
    // input or frame between.
    node->pause();
    EXPECT_EQ(takeLog(), "Nx");
    input_->touchMove(1, Vec2(60, 50));
    input_->touchUp(1, Vec2(60, 50));
    node->resume();
    EXPECT_EQ(takeLog(), "") << "the rest of a cancelled touch is not delivered";
    // A fresh finger shows that the listener works again after the resume and that just the
    // cancelled touch was lost.
    tap(2);
    EXPECT_EQ(takeLog(), "N+ N-");
}

TEST_F(EventTest, ListenerUnderAHiddenAncestorIsSkipped) {
    nodeWith(recorder("below"));
    Node* hidden = Node::create();
    scene_->addChild(hidden, 1);
    Node* middle = Node::create();
    hidden->addChild(middle);
    // The listener sits two levels below the node that gets hidden, so checking the visibility of
    // its own node or its direct parent would not be enough.
    nodeWith(recorder("inside", true, true), middle);
    hidden->setVisible(false);
    tap();
    EXPECT_EQ(takeLog(), "below+ below-");
    hidden->setVisible(true);
    tap();
    EXPECT_EQ(takeLog(), "inside+ inside-");
}

TEST_F(EventTest, ListenerOnNodeOffStageIsSkipped) {
    nodeWith(recorder("below"));
    // This node has no parent to hold it, so the RefPtr keeps it for the length of the test. Its
    // listener is registered and would swallow, yet the node is not part of the running scene.
    RefPtr<Node> loose(Node::create());
    dispatcher_->addEventListenerWithSceneGraphPriority(recorder("loose", true, true), loose.get());
    tap();
    EXPECT_EQ(takeLog(), "below+ below-");
}

// --- listeners changed while delivering ----------------------------------------

TEST_F(EventTest, ListenerRemovingItselfMidTouchHearsNoMore) {
    auto* self = recorder("S");
    // Replaces only the began callback; the recorder's ended callback stays, so a stray "S-" would
    // show up. The log entry comes before the removal, so the lambda uses none of its captures
    // afterwards. Returning true after the removal does not bring the claim back, and "below"
    // still hears the touch because S does not swallow.
    self->onTouchBegan = [this, self](Touch*, EventCustom*) {
        log_.push_back("S+");
        dispatcher_->removeEventListener(self);
        return true;
    };
    nodeWith(recorder("below"));
    nodeWith(self, nullptr, 1);
    tap();
    EXPECT_EQ(takeLog(), "S+ below+ below-");
    tap();
    EXPECT_EQ(takeLog(), "below+ below-");
}

TEST_F(EventTest, ListenerRemovedOrAddedByAnotherTakesEffectAtOnceOrNextTouch) {
    auto* victim = recorder("V");
    auto* late = recorder("L");
    auto* killer = recorder("K");
    // Captured by reference because the callback changes it. It limits the removal and the
    // addition to the first touch, so victim is not used again after it was removed.
    bool first = true;
    killer->onTouchBegan = [&, victim, late](Touch*, EventCustom*) {
        log_.push_back("K+");
        if (first) {
            first = false;
            // K lies above V and so runs first: V is removed while the same down is still being
            // delivered, before its turn, and leaves no "V+". The listener added on the next line
            // waits for the following touch, where its priority 1 puts it after the scene graph.
            dispatcher_->removeEventListener(victim);
            dispatcher_->addEventListenerWithFixedPriority(late, 1);
        }
        return true;
    };
    nodeWith(victim);
    nodeWith(killer, nullptr, 1);
    tap();
    EXPECT_EQ(takeLog(), "K+ K-");
    tap();
    EXPECT_EQ(takeLog(), "K+ L+ K- L-");
}

TEST_F(EventTest, ListenerRemovedByAnotherWhileHoldingATouchGetsNoEnd) {
    auto* holder = recorder("H");
    auto* remover = recorder("R");
    // R is above H and hears the move first, so H is gone before its own turn. It has claimed the
    // touch by then, yet it gets no "H~", no "H-" and no cancel.
    remover->onTouchMoved = [this, holder](Touch*, EventCustom*) {
        log_.push_back("R~");
        dispatcher_->removeEventListener(holder);
    };
    nodeWith(holder);
    nodeWith(remover, nullptr, 1);
    input_->touchDown(1, Vec2(50, 50));
    input_->touchMove(1, Vec2(55, 50));
    input_->touchUp(1, Vec2(55, 50));
    EXPECT_EQ(takeLog(), "R+ H+ R~ R-");
}

// --- claimed touches ---------------------------------------------------------

TEST_F(EventTest, MovesAndEndsReachOnlyTheClaimerOfThatFinger) {
    // Two side-by-side nodes that claim touches only inside themselves.
    auto halfClaimer = [this](const std::string& name, float x) {
        auto* l = recorder(name);
        Node* node = Node::create();
        node->setContentSize(Size(100, 100));
        node->setPosition(x, 0);
        scene_->addChild(node);
        // The test is made in the node's own space with inclusive edges. Finger 2 at x 250 is 50
        // inside R, which stands at 200, but 250 for L, which declines. Declining returns before
        // the log entry, unlike in recorder(), so refusals are not seen in the expected text.
        l->onTouchBegan = [this, name, node](Touch* t, EventCustom*) {
            Vec2 p = node->convertTouchToNodeSpace(t);
            if (p.x < 0 || p.x > 100 || p.y < 0 || p.y > 100) return false;
            log_.push_back(name + "+" + std::to_string(t->getId()));
            return true;
        };
        l->onTouchMoved = [this, name](Touch* t, EventCustom*) {
            log_.push_back(name + "~" + std::to_string(t->getId()));
        };
        l->onTouchEnded = [this, name](Touch* t, EventCustom*) {
            log_.push_back(name + "-" + std::to_string(t->getId()));
        };
        dispatcher_->addEventListenerWithSceneGraphPriority(l, node);
    };
    halfClaimer("L", 0);
    halfClaimer("R", 200);

    input_->touchDown(1, Vec2(50, 50));
    input_->touchDown(2, Vec2(250, 50));
    input_->touchMove(1, Vec2(250, 60));  // dragged over R: still L's
    input_->touchMove(2, Vec2(240, 50));
    input_->touchUp(2, Vec2(240, 50));
    input_->touchUp(1, Vec2(250, 60));
    // The digit is the finger id. L keeps finger 1 after it was dragged to x 250, because the
    // position is tested just once, at the down.
    EXPECT_EQ(takeLog(), "L+1 R+2 L~1 R~2 R-2 L-1");
}

TEST_F(EventTest, NewDownOnAStillHeldFingerCancelsTheOldTouchFirst) {
    nodeWith(recorder("N"));
    input_->touchDown(1, Vec2(50, 50));
    // The same id goes down again with no up between, so the first touch is closed with "Nx"
    // before the second begins. The single up then belongs to the second touch.
    input_->touchDown(1, Vec2(60, 60));
    input_->touchUp(1, Vec2(60, 60));
    EXPECT_EQ(takeLog(), "N+ Nx N+ N-");
}

// --- custom events -----------------------------------------------------------

TEST_F(EventTest, CustomEventsGoByNameWithTheirData) {
    std::vector<std::string> got;
    dispatcher_->addCustomEventListener("score", [&](EventCustom* e) {
        // The event carries an untyped pointer, so sender and listener have to agree on the type;
        // here it is the address of an int.
        got.push_back(e->getEventName() + "=" + std::to_string(*static_cast<int*>(e->getUserData())));
    });
    dispatcher_->addCustomEventListener("score", [&](EventCustom*) { got.push_back("second"); });
    dispatcher_->addCustomEventListener("gameOver", [&](EventCustom*) { got.push_back("gameOver"); });

    int points = 2048;
    dispatcher_->dispatchCustomEvent("score", &points);
    EXPECT_EQ(joined(got), "score=2048 second");

    got.clear();
    // Removes both "score" listeners but leaves "gameOver", which still answers below. Dispatching
    // a name without listeners does nothing.
    dispatcher_->removeCustomEventListeners("score");
    dispatcher_->dispatchCustomEvent("score", &points);
    dispatcher_->dispatchCustomEvent("nobody", &points);
    EXPECT_TRUE(got.empty());
    dispatcher_->dispatchCustomEvent("gameOver");
    EXPECT_EQ(joined(got), "gameOver");
}

TEST_F(EventTest, CustomListenersKeepHearingWhileTheSceneIsCovered) {
    int heard = 0;
    dispatcher_->addCustomEventListener("refresh", [&](EventCustom*) { ++heard; });
    nodeWith(recorder("N"));
    // The change of scene is expected to be complete after the next frame, which the assertion on
    // the old scene confirms before anything is dispatched.
    director_->pushScene(Scene::create());
    frame();
    ASSERT_FALSE(scene_->isRunning());

    dispatcher_->dispatchCustomEvent("refresh");
    EXPECT_EQ(heard, 1);
    tap();
    EXPECT_EQ(takeLog(), "") << "touch listeners of the covered scene are off";
}

TEST_F(EventTest, CustomListenerRemovingItselfDuringDeliveryIsSafe) {
    int first = 0, second = 0;
    // Declared ahead of the registration so that the lambda can capture it by reference; it gets
    // its value when the call returns, before the first dispatch.
    EventListenerCustom* self = nullptr;
    self = dispatcher_->addCustomEventListener("tick", [&](EventCustom*) {
        ++first;
        dispatcher_->removeEventListener(self);
    });
    dispatcher_->addCustomEventListener("tick", [&](EventCustom*) { ++second; });
    dispatcher_->dispatchCustomEvent("tick");
    dispatcher_->dispatchCustomEvent("tick");
    EXPECT_EQ(first, 1);
    // Two dispatches, two calls: removing the first listener in the middle of a delivery must not
    // make the second one miss its turn.
    EXPECT_EQ(second, 2);
}

// --- input router ------------------------------------------------------------

class InputRouterTest : public EventTest {
protected:
    // Adds a listener that notes the location of each began, moved and ended event without telling
    // them apart, so tests go by index and count. A key handler collects the keys that reach the
    // application.
    void SetUp() override {
        EventTest::SetUp();
        auto* l = EventListenerTouchOneByOne::create();
        l->onTouchBegan = [this](Touch* t, EventCustom*) {
            points_.push_back(t->getLocation());
            return true;
        };
        l->onTouchMoved = [this](Touch* t, EventCustom*) { points_.push_back(t->getLocation()); };
        l->onTouchEnded = [this](Touch* t, EventCustom*) { points_.push_back(t->getLocation()); };
        dispatcher_->addEventListenerWithFixedPriority(l, -1);
        input_->keyHandler = [this](const KeyPress& press) { keys_.push_back(describe(press)); };
    }
    // Both handlers may capture the fixture or locals of a test, so they are cleared before the
    // base class tears down.
    void TearDown() override {
        input_->keyHandler = nullptr;
        input_->focusKeyHandler = nullptr;
        EventTest::TearDown();
    }
    static std::string describe(const KeyPress& p) {
        // Modifiers come out in the fixed order ctrl, alt, shift, whatever order the key spec
        // used.
        return std::string(p.ctrl ? "ctrl+" : "") + (p.alt ? "alt+" : "") + (p.shift ? "shift+" : "") + p.key;
    }
    Vec2 centre() const {
        Size win = director_->getWinSize();
        return director_->getVisibleOrigin() + Vec2(win.width / 2.f, win.height / 2.f);
    }
    // Down, moved and up points of exactly one synthesised swipe.
    void expectSwipe(const Vec2& offset) {
        // Guards the indexing below. It leaves just this helper when it fails, not the calling
        // test.
        ASSERT_EQ(points_.size(), 3u);
        EXPECT_TRUE(near(points_[0], centre()));
        EXPECT_TRUE(near(points_[1], centre() + offset));
        EXPECT_TRUE(near(points_[2], centre() + offset));
    }

    std::vector<Vec2> points_;
    std::vector<std::string> keys_;
};

struct SwipeCase {
    const char* direction;
    // Relative to the centre in design points with y pointing up, hence +60 for "up".
    Vec2 offset;
};

class SwipeTest : public InputRouterTest, public ::testing::WithParamInterface<SwipeCase> {};

TEST_P(SwipeTest, SwipeIsASixtyPointDragFromTheCentre) {
    input_->swipe(GetParam().direction);
    expectSwipe(GetParam().offset);
}

INSTANTIATE_TEST_SUITE_P(Directions, SwipeTest,
                         ::testing::Values(SwipeCase{"left", {-60, 0}}, SwipeCase{"right", {60, 0}},
                                           SwipeCase{"up", {0, 60}}, SwipeCase{"down", {0, -60}}),
                         [](const ::testing::TestParamInfo<SwipeCase>& caseInfo) {
                             return std::string(caseInfo.param.direction);
                         });

// The specs "+" and "ctrl++" check that the separator can also be the key itself: the second is
// ctrl together with "+".
TEST_F(InputRouterTest, KeysArriveAsTheyAreAndNeverBecomeTouches) {
    // What a key means is the application's business: the engine makes no swipe of "a".
    for (const char* spec : {"left", "a", "w", "escape", "ctrl+z", "shift+tab", "alt+return", "+", "ctrl++"})
        input_->key(spec);
    input_->swipe("sideways");
    // One frame gives a touch that was queued instead of sent at once the chance to show up before
    // the check for none.
    frame();
    EXPECT_EQ(joined(keys_), "left a w escape ctrl+z shift+tab alt+return + ctrl++");
    EXPECT_TRUE(points_.empty());
}

TEST_F(InputRouterTest, TheFocusedFieldTakesKeysFirstAndPassesOnOnlyWhatItLeaves) {
    std::vector<std::string> field;
    // The return value decides who gets the key: true keeps it in the field, false passes it on to
    // keyHandler. Here just "tab" is passed on. Setting this handler is also what makes
    // hasTextFocus() true.
    input_->focusKeyHandler = [&](const KeyPress& p) {
        field.push_back(describe(p));
        return p.key != "tab";
    };
    EXPECT_TRUE(input_->hasTextFocus());
    for (const char* spec : {"d", "a", "left", "tab", "return"}) input_->key(spec);
    EXPECT_EQ(joined(field), "d a left tab return");
    EXPECT_EQ(joined(keys_), "tab");
    EXPECT_TRUE(points_.empty());
}

TEST_F(InputRouterTest, KeyEventsCarryTheirModifiers) {
    InputEvent e;
    e.type = InputEvent::Type::Key;
    e.key = "z";
    e.ctrl = true;
    input_->handle(e);
    // The event object is reused, so ctrl must be cleared or the second key would read
    // "ctrl+shift+tab".
    e.ctrl = false;
    e.shift = true;
    e.key = "tab";
    input_->handle(e);
    EXPECT_EQ(joined(keys_), "ctrl+z shift+tab");
}

TEST_F(InputRouterTest, WindowPixelsBecomeDesignPointsWithYUp) {
    View* view = director_->getView();
    const Vec2 design(100, 200);
    // The design point is turned into window pixels by the view and sent in raw, so the router has
    // to undo exactly this mapping, including the flipped y axis.
    const Vec2 pixel = view->designToFrame(design);
    EXPECT_GT(pixel.y, view->designToFrame(Vec2(100, 300)).y) << "higher up is fewer pixels down";
    InputEvent down;
    down.type = InputEvent::Type::TouchDown;
    down.id = 3;
    down.x = pixel.x;
    down.y = pixel.y;
    input_->handle(down);
    InputEvent up = down;
    up.type = InputEvent::Type::TouchUp;
    input_->handle(up);
    ASSERT_EQ(points_.size(), 2u);
    EXPECT_TRUE(near(points_[0], design));
    EXPECT_TRUE(near(points_[1], design));
}

}  // namespace
