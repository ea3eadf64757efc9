// Actions and the action manager under a manual 60 fps clock: finishing
// frames, container bookkeeping, eases and re-entrant callbacks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/nodes/Node.h"
#include "engine/runtime/Director.h"

using namespace engine;

namespace {

// Steps an action manager by hand with fixed time steps, so a finish, a callback or a landing can
// be pinned to an exact frame number. Tests hand actions to a manager through run(), advance it
// with frames() or update(), then read the node's state and the counters kept by Probe objects
// placed inside containers. TrackedNode raises a flag on destruction, which shows when the manager
// gives up its target. Objects come out of create() autoreleased, so tests about lifetime drain
// the release pool before checking who still holds them. The ease curves are checked on their own,
// without a manager.
constexpr float kFrame = 1.f / 60.f;

// Records how a container drives it.
class Probe : public ActionInterval {
public:
    // The probe comes back autoreleased: the caller owns no reference, and something has to retain
    // it before the release pool is drained.
    static Probe* create(float duration) {
        auto* probe = new Probe();
        probe->setDuration(duration);
        probe->autorelease();
        return probe;
    }
    void startWithTarget(Node* target) override {
        ActionInterval::startWithTarget(target);
        ++starts;
    }
    void stop() override {
        ++stops;
        ActionInterval::stop();
    }
    // The comparison with 1 is exact on purpose: a container has to finish its child with
    // precisely 1, and 0.99999 would leave `ones` at 0. Since `ones` is raised first, the
    // finishing call is not counted as late. A second call with 1 shows up as ones == 2, while a
    // later call with any other value raises updatesAfterEnd.
    void update(float t) override {
        ++updates;
        if (t == 1.f) ++ones;
        if (ones > 0 && t != 1.f) ++updatesAfterEnd;
    }
    // Nothing resets these counters, not even a restart, so they add up over the probe's whole
    // life. A test that wants fresh counts makes a new probe.
    int starts = 0, stops = 0, updates = 0, ones = 0, updatesAfterEnd = 0;
};

// Tells the test when the last reference is gone.
class TrackedNode : public Node {
public:
    static TrackedNode* create(bool* destroyed) {
        auto* node = new TrackedNode(destroyed);
        node->autorelease();
        return node;
    }
    // Writes through a pointer the test supplied, so the flag has to live longer than the node.
    ~TrackedNode() override { *destroyed_ = true; }

private:
    explicit TrackedNode(bool* destroyed) : destroyed_(destroyed) {}
    bool* destroyed_;
};

class ActionsTest : public ::testing::Test {
protected:
    // node_ is retained because some tests drain the release pool halfway through and still use it
    // afterwards. TearDown() gives this reference back.
    void SetUp() override {
        setLogToStderr(false);
        node_ = Node::create();
        node_->retain();
    }
    // Actions are dropped while the test still holds node_, then that reference goes, and the
    // drain lets go of what the pool still holds. Logging is switched back on last, so the
    // teardown itself stays quiet.
    void TearDown() override {
        manager_.removeAllActions();
        node_->release();
        ReleasePool::instance().drain();
        setLogToStderr(true);
    }
    // A null target stands for node_. The final false adds the action unpaused;
    // ActionAddedPausedWaitsForResume passes true instead.
    void run(Action* action, Node* target = nullptr) {
        manager_.addAction(action, target ? target : node_, false);
    }
    void frames(int count, float dt = kFrame) {
        for (int i = 0; i < count; ++i) manager_.update(dt);
    }

    // Probes are read after their container is gone, so the test holds them too.
    Probe* makeProbe(float duration) {
        Probe* p = Probe::create(duration);
        probes_.emplace_back(p);
        return p;
    }

    ActionManager manager_;
    Node* node_ = nullptr;
    std::vector<RefPtr<Probe>> probes_;
};

// --- finishing frames ------------------------------------------------------------

struct FinishCase {
    // Becomes part of the test's name, so it has to be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    float duration;
    // Needs at least one entry, because the lookup in the test clamps to size() - 1.
    std::vector<float> dts;  // per frame; the last one repeats
    // Counted from 1: the first update() after the action was added is frame 1.
    int expectedFrame;
};

class FinishFrameTest : public ActionsTest, public ::testing::WithParamInterface<FinishCase> {};

// Runs a delay with a callback and a move of equal length side by side. Both have to end on the
// first frame whose summed time reaches the duration: 0.175 s at 60 fps is 10.5 frames, so frame
// 11.
TEST_P(FinishFrameTest, SequenceCallbackAndMoveLandOnTheSameExactFrame) {
    const FinishCase& c = GetParam();
    int firedOn = 0;
    int frame = 0;
    run(Sequence::create(DelayTime::create(c.duration), CallFunc::create([&] { firedOn = frame; })));
    Node* mover = Node::create();
    run(MoveTo::create(c.duration, Vec2(100.f, -40.f)), mover);

    int landedOn = 0;
    // Goes five frames past the expected one, so a late finish is reported with its real frame
    // number. A callback that fired again would overwrite firedOn and fail too.
    while (frame < c.expectedFrame + 5) {
        float dt = c.dts[std::min<size_t>(static_cast<size_t>(frame), c.dts.size() - 1)];
        // Raised before update() because the callback reads `frame` during the update and has to
        // see the number of the current one.
        ++frame;
        manager_.update(dt);
        // Exact equality: the move has to end on its target, not close to it. Zero means not
        // landed yet, so just the first landing is recorded.
        if (landedOn == 0 && mover->getPosition() == Vec2(100.f, -40.f)) landedOn = frame;
    }
    EXPECT_EQ(firedOn, c.expectedFrame);
    EXPECT_EQ(landedOn, c.expectedFrame);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
}

// Ten frames of 1/60 s and one of 1/120 s add up to 0.175 s, so the duration is met right at the
// end of frame 11. The full frame pushed last is the one that repeats.
std::vector<float> tenSixtiethsThenHalf() {
    std::vector<float> dts(10, kFrame);
    dts.push_back(1.f / 120.f);
    dts.push_back(kFrame);
    return dts;
}

INSTANTIATE_TEST_SUITE_P(
    Delays, FinishFrameTest,
    ::testing::Values(FinishCase{"d175", 0.175f, {kFrame}, 11}, FinishCase{"d150", 0.15f, {kFrame}, 9},
                      FinishCase{"d1500", 1.5f, {kFrame}, 90}, FinishCase{"d3500", 3.5f, {kFrame}, 210},
                      FinishCase{"d175at120", 0.175f, {1.f / 120.f}, 21},
                      FinishCase{"d175TenFramesAndAHalf", 0.175f, tenSixtiethsThenHalf(), 11},
                      // 50 steps of 0.02f sum to a hair under 1 s.
                      FinishCase{"oneSecondAt50fps", 1.f, {0.02f}, 50},
                      FinishCase{"zeroDuration", 0.f, {kFrame}, 1}),
    [](const ::testing::TestParamInfo<FinishCase>& caseInfo) { return std::string(caseInfo.param.name); });

// The boundaries lie at 1.5 s, 1.65 s and 3.5 s, which at 60 fps are frames 90, 99 and 210.
TEST_F(ActionsTest, LongSequenceHitsLateChildBoundariesOnTheirFrame) {
    // 3.5 s of children; the boundary at 1.5 s must not slip through float t.
    std::vector<int> fired;
    int frame = 0;
    run(Sequence::create(DelayTime::create(1.5f), CallFunc::create([&] { fired.push_back(frame); }),
                         DelayTime::create(0.15f), CallFunc::create([&] { fired.push_back(frame); }),
                         DelayTime::create(1.85f), CallFunc::create([&] { fired.push_back(frame); })));
    // The loop drives the same `frame` the callbacks captured. It runs ten frames past the end, so
    // a callback firing twice would add a fourth entry.
    for (frame = 1; frame <= 220; ++frame) manager_.update(kFrame);
    EXPECT_EQ(fired, (std::vector<int>{90, 99, 210}));
}

// --- sequences -------------------------------------------------------------------

class SequenceStepTest : public ActionsTest, public ::testing::WithParamInterface<float> {};

// The children last 0.45 s in total. A step of 5 s crosses all of them in one update, 0.07 s cuts
// across their boundaries, and 0.1 s ends exactly on the first one. The order, the final position
// and the probe's counts must be the same each time.
TEST_P(SequenceStepTest, EveryChildFinishesOnceInOrderWhateverTheFrameLength) {
    std::string order;
    // The letter is captured by value because the callback runs long after mark() has returned.
    // `order` is shared by reference.
    auto mark = [&](char c) { return CallFunc::create([&order, c] { order += c; }); };
    Probe* probe = makeProbe(0.1f);
    run(Sequence::create(mark('a'), DelayTime::create(0.1f), mark('b'), MoveBy::create(0.2f, Vec2(10.f, 0.f)),
                         mark('c'), Sequence::create(DelayTime::create(0.05f), mark('d'), probe), mark('e')));
    // The cap of 400 keeps a sequence that never ends from hanging the test. Even at 60 fps the
    // 0.45 s need about 27 updates.
    for (int i = 0; i < 400 && manager_.getNumberOfRunningActions() > 0; ++i) manager_.update(GetParam());
    // Further frames after the end would expose a child that is stepped or fired again.
    frames(3);

    EXPECT_EQ(order, "abcde");
    EXPECT_EQ(node_->getPosition(), Vec2(10.f, 0.f));
    EXPECT_EQ(probe->starts, 1);
    EXPECT_EQ(probe->ones, 1);
    EXPECT_EQ(probe->stops, 1);
    EXPECT_EQ(probe->updatesAfterEnd, 0);
}

INSTANTIATE_TEST_SUITE_P(FrameLengths, SequenceStepTest, ::testing::Values(5.f, kFrame, 0.07f, 0.1f));

// Back eases leave the range 0 to 1: BackOut is already at about 1.088 at half time and then comes
// back to 1, and BackIn dips below 0 first. The sequence inside must not take that as a reason to
// run a child a second time or to step a finished one.
TEST_F(ActionsTest, SequenceUnderOvershootingEasesFiresEachChildOnce) {
    using Wrap = std::function<ActionInterval*(ActionInterval*)>;
    const std::vector<Wrap> wraps = {
        [](ActionInterval* a) { return EaseBackOut::create(a); },
        [](ActionInterval* a) { return EaseBackIn::create(a); },
        [](ActionInterval* a) { return EaseBackInOut::create(a); },
        [](ActionInterval* a) { return EaseSineInOut::create(a); },
    };
    for (size_t w = 0; w < wraps.size(); ++w) {
        // Adds the index of the wrapper to failure messages, since all four share the same checks.
        SCOPED_TRACE(w);
        int calls = 0;
        Probe* first = makeProbe(0.2f);
        Probe* last = makeProbe(0.2f);
        Probe* inSpawn = makeProbe(0.1f);
        // The children last 0.2 + 0 + 0.2 + 0.2 = 0.6 s. The 60 frames below cover a full second,
        // so the action is over before `calls`, captured by reference, goes out of scope.
        run(wraps[w](Sequence::create(first, CallFunc::create([&] { ++calls; }),
                                      Spawn::create(inSpawn, DelayTime::create(0.2f)), last)));
        frames(60);
        EXPECT_EQ(calls, 1);
        for (Probe* p : {first, last, inSpawn}) {
            EXPECT_EQ(p->starts, 1);
            EXPECT_EQ(p->ones, 1);
            EXPECT_EQ(p->stops, 1);
            EXPECT_EQ(p->updatesAfterEnd, 0);
        }
        EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
    }
}

// Ten frames are about 0.17 s, well inside the first child's 0.5 s. Removal therefore stops
// `first` without the final update to 1, and `second`, which never started, must not get a stop()
// either.
TEST_F(ActionsTest, StoppingASequenceStopsOnlyItsRunningChild) {
    Probe* first = makeProbe(0.5f);
    Probe* second = makeProbe(0.5f);
    Sequence* sequence = Sequence::create(first, second);
    run(sequence);
    frames(10);
    manager_.removeAction(sequence);

    EXPECT_EQ(first->stops, 1);
    EXPECT_EQ(first->ones, 0);
    EXPECT_EQ(second->starts, 0);
    EXPECT_EQ(second->stops, 0);
}

// --- spawn and single actions ------------------------------------------------------

TEST_F(ActionsTest, SpawnFinishesShortChildrenEarlyAndOnce) {
    int calls = 0;
    Probe* shortProbe = makeProbe(0.1f);
    node_->setOpacity(200);
    // A spawn lasts as long as its longest child, here the 0.5 s scale. The others end at 0, 0.1,
    // 0.2 and 0.3 s and have to keep their end state while the scale goes on.
    Spawn* spawn = Spawn::create(MoveTo::create(0.2f, Vec2(30.f, 60.f)), ScaleTo::create(0.5f, 2.f, 3.f),
                                 FadeOut::create(0.3f), RotateBy::create(0.1f, 90.f),
                                 CallFunc::create([&] { ++calls; }), shortProbe);
    EXPECT_FLOAT_EQ(spawn->getDuration(), 0.5f);
    run(spawn);

    // At 0.25 s the move and the rotation are done, the scale is halfway (x about 1.5), and the
    // fade is at 5/6, which leaves an opacity of about 33 out of 200.
    frames(15);  // 0.25 s
    EXPECT_EQ(node_->getPosition(), Vec2(30.f, 60.f));
    EXPECT_EQ(node_->getRotation(), 90.f);
    EXPECT_GT(node_->getScaleX(), 1.f);
    EXPECT_LT(node_->getScaleX(), 2.f);
    EXPECT_GT(node_->getOpacity(), 0);
    EXPECT_LT(node_->getOpacity(), 200);
    EXPECT_EQ(shortProbe->ones, 1);
    EXPECT_EQ(shortProbe->stops, 1);

    frames(15);
    EXPECT_EQ(node_->getScaleX(), 2.f);
    EXPECT_EQ(node_->getScaleY(), 3.f);
    EXPECT_EQ(node_->getOpacity(), 0);
    EXPECT_EQ(calls, 1);
    // 0.1 s is six frames. The other 24 frames of the spawn must not reach the finished probe.
    EXPECT_EQ(shortProbe->updates, 6);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, RelativeActionsMeasureFromTheStateAtStart) {
    // Created before the node moves: the start is taken when the action is added.
    MoveBy* move = MoveBy::create(0.1f, Vec2(5.f, -5.f));
    ScaleTo* scale = ScaleTo::create(0.1f, 3.f);
    FadeIn* fade = FadeIn::create(0.1f);
    RotateTo* rotate = RotateTo::create(0.1f, 30.f);
    node_->setPosition(10.f, 20.f);
    node_->setScale(2.f);
    node_->setOpacity(55);
    node_->setRotation(-30.f);
    run(Spawn::create(move, scale, fade, rotate));

    // Halfway from the values set above: x is 10 + 2.5, the scale is between 2 and 3, the opacity
    // is 55 + 100, and the rotation is midway from -30 to 30. Had the start been taken in
    // create(), these would all differ.
    frames(3);  // halfway
    EXPECT_NEAR(node_->getPositionX(), 12.5f, 1e-4f);
    EXPECT_NEAR(node_->getScaleX(), 2.5f, 1e-4f);
    EXPECT_EQ(node_->getOpacity(), 155);
    EXPECT_NEAR(node_->getRotation(), 0.f, 1e-3f);
    frames(3);
    EXPECT_EQ(node_->getPosition(), Vec2(15.f, 15.f));
    EXPECT_EQ(node_->getOpacity(), 255);
    EXPECT_EQ(node_->getRotation(), 30.f);
}

// The sequence runs on node_, but the wrapped move acts on `other`. After the drain nothing but
// the action keeps `other` alive.
TEST_F(ActionsTest, TargetedActionKeepsItsNodeAliveAndMovesIt) {
    bool destroyed = false;
    Node* other = TrackedNode::create(&destroyed);
    // The position is copied inside the callback because `other` is already destroyed when the
    // checks at the end run.
    Vec2 landed;
    run(Sequence::create(TargetedAction::create(other, MoveTo::create(0.1f, Vec2(7.f, 8.f))),
                         CallFunc::create([&] { landed = other->getPosition(); })));
    ReleasePool::instance().drain();  // the test's only reference to `other` goes

    frames(5);
    EXPECT_FALSE(destroyed);
    EXPECT_GT(other->getPositionX(), 5.f);
    EXPECT_EQ(node_->getPosition(), Vec2(0.f, 0.f));
    // The sixth frame reaches 0.1 s. Within this one update the move lands, the callback copies
    // the position, and the finished sequence is dropped together with its hold on `other`.
    frames(1);
    EXPECT_EQ(landed, Vec2(7.f, 8.f));
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
    EXPECT_TRUE(destroyed);
}

struct RepeatCase {
    float dt;
    int frames;
    int expectedRounds;
};

class RepeatForeverTest : public ActionsTest, public ::testing::WithParamInterface<RepeatCase> {};

// Time left over from one round has to count towards the next. One step of 1.05 s holds ten rounds
// of 0.1 s with 0.05 s to spare; dropping the rest would give a single round. The action itself
// never finishes, so it stays counted as running.
TEST_P(RepeatForeverTest, CarriesOverflowIntoTheNextRound) {
    int rounds = 0;
    run(RepeatForever::create(
        Sequence::create(DelayTime::create(0.1f), CallFunc::create([&] { ++rounds; }))));
    frames(GetParam().frames, GetParam().dt);
    EXPECT_EQ(rounds, GetParam().expectedRounds);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Frames, RepeatForeverTest,
                         ::testing::Values(RepeatCase{kFrame, 60, 10}, RepeatCase{kFrame, 59, 9},
                                           RepeatCase{0.25f, 4, 10}, RepeatCase{0.07f, 10, 7},
                                           RepeatCase{1.05f, 1, 10}));

// --- eases ---------------------------------------------------------------------------

struct EaseCase {
    const char* name;
    std::function<ActionEase*(ActionInterval*)> make;
    float t;
    float expected;
};

class EaseTest : public ::testing::TestWithParam<EaseCase> {
protected:
    void TearDown() override { ReleasePool::instance().drain(); }
};

// The ends are compared exactly because a curve that gave 0.99999 for 1 would leave the eased
// action just short of its target. Points in between are allowed 1e-5.
TEST_P(EaseTest, PinsEndpointsAndFollowsTheCurve) {
    ActionEase* ease = GetParam().make(DelayTime::create(1.f));
    ASSERT_NE(ease, nullptr);
    EXPECT_EQ(ease->ease(0.f), 0.f);
    EXPECT_EQ(ease->ease(1.f), 1.f);
    EXPECT_NEAR(ease->ease(GetParam().t), GetParam().expected, 1e-5f);
}

// SineIn at 0.5 is 1 - cos(45°) = 0.2928932 and SineOut is sin(45°) = 0.7071068. The Back curves
// mirror each other: BackOut at 0.5 is 1 minus BackIn at 0.5, 1 + 0.0876975, and the two halves of
// BackInOut pair up the same way at 0.25 and 0.75.
INSTANTIATE_TEST_SUITE_P(
    Curves, EaseTest,
    ::testing::Values(
        EaseCase{"SineIn", [](ActionInterval* a) -> ActionEase* { return EaseSineIn::create(a); }, 0.5f,
                 0.2928932f},
        EaseCase{"SineOut", [](ActionInterval* a) -> ActionEase* { return EaseSineOut::create(a); }, 0.5f,
                 0.7071068f},
        EaseCase{"SineInOut", [](ActionInterval* a) -> ActionEase* { return EaseSineInOut::create(a); },
                 0.25f, 0.1464466f},
        EaseCase{"BackIn", [](ActionInterval* a) -> ActionEase* { return EaseBackIn::create(a); }, 0.5f,
                 -0.0876975f},
        EaseCase{"BackOut", [](ActionInterval* a) -> ActionEase* { return EaseBackOut::create(a); }, 0.5f,
                 1.0876975f},
        EaseCase{"BackInOutFirstHalf",
                 [](ActionInterval* a) -> ActionEase* { return EaseBackInOut::create(a); }, 0.25f,
                 -0.0996818f},
        EaseCase{"BackInOutSecondHalf",
                 [](ActionInterval* a) -> ActionEase* { return EaseBackInOut::create(a); }, 0.75f,
                 1.0996818f}),
    [](const ::testing::TestParamInfo<EaseCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(ActionsTest, BackOutOvershootsThenLandsExactly) {
    run(EaseBackOut::create(MoveTo::create(0.5f, Vec2(100.f, 0.f))));
    float highest = 0.f;
    // The peak has to be sampled after each update, as the last frame is back at 100. At half time
    // the curve gives about 1.088, or x near 108.8, which clears the 105 checked below.
    for (int i = 0; i < 30; ++i) {
        manager_.update(kFrame);
        highest = std::max(highest, node_->getPositionX());
    }
    EXPECT_GT(highest, 105.f);
    EXPECT_EQ(node_->getPosition(), Vec2(100.f, 0.f));
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
}

// One null child makes the whole container fail, even next to a valid one. No fixture is used
// here, so the test quiets the log and drains the pool itself.
TEST(ActionCreate, RejectsMissingParts) {
    setLogToStderr(false);
    EXPECT_EQ(Sequence::create(std::vector<FiniteTimeAction*>{DelayTime::create(1.f), nullptr}), nullptr);
    EXPECT_EQ(Spawn::create(std::vector<FiniteTimeAction*>{nullptr}), nullptr);
    EXPECT_EQ(EaseSineIn::create(nullptr), nullptr);
    EXPECT_EQ(RepeatForever::create(nullptr), nullptr);
    EXPECT_EQ(TargetedAction::create(nullptr, DelayTime::create(1.f)), nullptr);
    ReleasePool::instance().drain();
    setLogToStderr(true);
}

// --- manager: re-entrancy, pause, tags ------------------------------------------------

TEST_F(ActionsTest, CallbackRemovingItsOwnNodeStopsTheRestAndFreesTheNode) {
    // Node cleanup talks to the director's manager, so drive that one here.
    ActionManager* manager = Director::getInstance()->getActionManager();
    bool destroyed = false;
    Node* child = TrackedNode::create(&destroyed);
    node_->addChild(child);
    Probe* after = makeProbe(0.1f);
    manager->addAction(Sequence::create(CallFunc::create([child] { child->removeFromParent(); }), after),
                       child, false);
    ReleasePool::instance().drain();  // only the parent and the manager hold the child now

    // The first step fires the callback, which detaches the child and removes the sequence while
    // the manager is still stepping it. `after` must not start, and the node has to be gone once
    // update() returns.
    manager->update(kFrame);
    EXPECT_EQ(node_->getChildrenCount(), 0u);
    EXPECT_EQ(after->starts, 0);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager->getNumberOfRunningActionsInTarget(child), 0u);
    manager->update(kFrame);
}

// Detaching without cleanup leaves the action running, so the manager's hold is the only one left
// on the child. The 0.05 s move ends on the third frame, and the node goes with it.
TEST_F(ActionsTest, NodeDetachedWithoutCleanupLivesUntilItsActionEnds) {
    ActionManager* manager = Director::getInstance()->getActionManager();
    bool destroyed = false;
    Node* child = TrackedNode::create(&destroyed);
    node_->addChild(child);
    manager->addAction(
        Sequence::create(CallFunc::create([child] { child->removeFromParentAndCleanup(false); }),
                         MoveBy::create(0.05f, Vec2(3.f, 0.f))),
        child, false);
    ReleasePool::instance().drain();

    manager->update(kFrame);
    EXPECT_FALSE(destroyed);
    manager->update(kFrame);
    manager->update(kFrame);
    EXPECT_TRUE(destroyed);
}

// Actions of a target are stepped in the order they were added. The callback fires on the third
// frame, after `before` had its third update and ahead of `after`, which stays at two. The other
// target loses nothing and keeps the one action still counted at the end.
TEST_F(ActionsTest, CallbackStoppingAllActionsOfItsTargetSkipsTheRestOfThePass) {
    Probe* before = makeProbe(1.f);
    Probe* after = makeProbe(1.f);
    Probe* elsewhere = makeProbe(1.f);
    Node* other = Node::create();
    run(before);
    run(Sequence::create(DelayTime::create(0.05f),
                         CallFunc::create([this] { manager_.removeAllActionsFromTarget(node_); })));
    run(after);
    run(elsewhere, other);

    frames(3);
    EXPECT_EQ(before->updates, 3);
    EXPECT_EQ(after->updates, 2);
    EXPECT_EQ(before->stops, 1);
    EXPECT_EQ(after->stops, 1);
    EXPECT_EQ(manager_.getNumberOfRunningActionsInTarget(node_), 0u);
    EXPECT_EQ(elsewhere->updates, 3);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 1u);
}

TEST_F(ActionsTest, CallbackStoppingItsOwnSequenceEndsItThere) {
    Probe* after = makeProbe(0.1f);
    // Declared first so that the lambda can capture it by reference. It is assigned by the time
    // the callback runs, because nothing is stepped before run().
    Sequence* sequence = nullptr;
    sequence = Sequence::create(CallFunc::create([&] { manager_.removeAction(sequence); }), after);
    run(sequence);
    frames(10);
    EXPECT_EQ(after->starts, 0);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, ActionsAddedDuringUpdateStartStepsNextFrame) {
    std::vector<Probe*> added;
    run(CallFunc::create([&] {
        // Enough to move the manager's storage while it is iterating.
        for (int i = 0; i < 64; ++i) {
            Probe* probe = makeProbe(0.1f);
            added.push_back(probe);
            manager_.addAction(probe, node_, false);
        }
    }));
    // The callback's own action ends in this pass, so 64 actions remain, not 65. Each new probe
    // has been started by addAction() but gets no time until the next update.
    manager_.update(kFrame);
    // An assert rather than an expect, because front() and back() below need a filled vector.
    ASSERT_EQ(added.size(), 64u);
    EXPECT_EQ(added.front()->starts, 1);
    EXPECT_EQ(added.front()->updates, 0);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 64u);
    manager_.update(kFrame);
    EXPECT_EQ(added.back()->updates, 1);
}

// The move covers one point per frame. Frames spent paused must not count, so after resuming it
// needs the remaining 30: 29 leave it near 59 and the last one lands on 60.
TEST_F(ActionsTest, PausedTargetFreezesProgress) {
    run(MoveBy::create(1.f, Vec2(60.f, 0.f)));
    frames(30);
    EXPECT_NEAR(node_->getPositionX(), 30.f, 1e-3f);

    manager_.pauseTarget(node_);
    frames(30);
    EXPECT_NEAR(node_->getPositionX(), 30.f, 1e-3f);
    // Paused actions still count: they resume where they stopped.
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 1u);

    manager_.resumeTarget(node_);
    frames(29);
    EXPECT_LT(node_->getPositionX(), 60.f);
    frames(1);
    EXPECT_EQ(node_->getPositionX(), 60.f);
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 0u);
}

TEST_F(ActionsTest, ActionAddedPausedWaitsForResume) {
    Probe* probe = makeProbe(0.1f);
    manager_.addAction(probe, node_, true);
    // Ten frames would be enough to finish a probe of 0.1 s. After the resume it still needs its
    // full six, so none of the waiting time was credited.
    frames(10);
    EXPECT_EQ(probe->updates, 0);
    manager_.resumeTarget(node_);
    frames(6);
    EXPECT_EQ(probe->ones, 1);
}

// Tags are looked up per target: the action tagged 1 on `other` has to survive both removals made
// on node_. Where several match, the one added first is found and removed first.
TEST_F(ActionsTest, TagsFindAndRemoveFirstOrAllMatches) {
    Node* other = Node::create();
    auto tagged = [](int tag) {
        Action* action = DelayTime::create(1.f);
        action->setTag(tag);
        return action;
    };
    Action* firstOne = tagged(1);
    Action* secondOne = tagged(1);
    Action* two = tagged(2);
    Action* otherOne = tagged(1);
    run(firstOne);
    run(secondOne);
    run(two);
    run(otherOne, other);

    EXPECT_EQ(manager_.getActionByTag(1, node_), firstOne);
    manager_.removeActionByTag(1, node_);
    EXPECT_EQ(manager_.getActionByTag(1, node_), secondOne);
    EXPECT_EQ(manager_.getNumberOfRunningActionsInTarget(node_), 2u);

    // Puts a second match beside secondOne, so that removing all of them differs from removing the
    // first.
    run(tagged(1));
    manager_.removeAllActionsByTag(1, node_);
    EXPECT_EQ(manager_.getActionByTag(1, node_), nullptr);
    EXPECT_EQ(manager_.getActionByTag(2, node_), two);
    EXPECT_EQ(manager_.getActionByTag(1, other), otherOne);
    EXPECT_EQ(manager_.getActionByTag(3, node_), nullptr);
}

TEST_F(ActionsTest, ManagerHoldsActionsAndTargetsOnlyWhileTheyRun) {
    bool destroyed = false;
    Node* target = TrackedNode::create(&destroyed);
    Action* action = MoveBy::create(0.05f, Vec2(1.f, 1.f));
    // The test's own reference keeps the action readable after the manager has dropped it.
    action->retain();
    run(action, target);
    run(action, target);  // already running: refused, not counted twice
    EXPECT_EQ(manager_.getNumberOfRunningActions(), 1u);
    ReleasePool::instance().drain();
    EXPECT_FALSE(destroyed);
    // One reference is the test's and one the manager's. A second add that was not refused would
    // have made it three.
    EXPECT_EQ(action->getReferenceCount(), 2u);

    frames(3);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(action->getReferenceCount(), 1u);
    // Gives back the test's reference, by now the last one.
    action->release();
}

}  // namespace
