// Actions change a node over time. Durations are seconds; a finite action is
// driven through update(t) with t from 0 to 1, so eases and sequences compose.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"

namespace engine {

class Node;

class Action : public Ref {
public:
    static constexpr int INVALID_TAG = -1;

    // A move makes and drops a few dozen actions; their memory is kept for
    // the next ones instead of going back to the allocator each time.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size) noexcept;

    virtual void startWithTarget(Node* target);
    virtual void stop();
    virtual void step(float dt) = 0;
    virtual void update(float t);
    virtual bool isDone() const;

    Node* getTarget() const { return target_; }
    Node* getOriginalTarget() const { return originalTarget_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

protected:
    // Plain pointer, not retained here. stop() nulls it, and the transforms test it, so an update
    // that arrives after a stop changes nothing.
    Node* target_ = nullptr;
    Node* originalTarget_ = nullptr;
    int tag_ = INVALID_TAG;
    // Bumped by every start and stop, so a container can tell that a child's
    // callback stopped or restarted it while it was walking its children.
    unsigned runs_ = 0;
};

class FiniteTimeAction : public Action {
public:
    float getDuration() const { return duration_; }
    // Containers read a child's duration when they are created, so a change made afterwards does
    // not reach their own length or a Sequence's start offsets.
    void setDuration(float d) { duration_ = d; }

protected:
    float duration_ = 0.f;
};

// Does its work in a single update(1), with a duration of 0 unless one is set. Only step sets
// done_; a container that drives update directly goes by the child's duration instead.
class ActionInstant : public FiniteTimeAction {
public:
    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return done_; }

protected:
    bool done_ = false;
};

class ActionInterval : public FiniteTimeAction {
public:
    // Float noise in accumulated frame times must not cost a whole frame.
    static constexpr double kFinishSlack = 1e-6;

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    // A zero duration counts as done right after the start, since 0 >= -kFinishSlack; step then
    // passes t = 1.
    bool isDone() const override;
    double getElapsed() const { return elapsed_; }

protected:
    // Not clamped, so it can pass the duration; RepeatForever carries that excess over. It stays
    // at 0 while a container or ease drives this action through update.
    double elapsed_ = 0;
    bool started_ = false;
};

class MoveTo : public ActionInterval {
public:
    static MoveTo* create(float duration, const Vec2& position);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Vec2 start_, end_;
};

// Each update writes start_ + delta_ * t rather than adding to the current position, so the frame
// rate does not affect the result: from x = 10 with a delta of 4, t = 0.5 gives 12. For the same
// reason two of these on one node overwrite each other instead of adding up.
class MoveBy : public ActionInterval {
public:
    static MoveBy* create(float duration, const Vec2& delta);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    Vec2 start_, delta_;
};

class ScaleTo : public ActionInterval {
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    // Start values are read again on each start, not at creation. Progress past 1 extrapolates: 1
    // to 2 at t = 1.1 gives 2.1.
    float startX_ = 1, startY_ = 1, endX_ = 1, endY_ = 1;
};

// start_ is read again on every start, so repeating a 90 degree turn goes on to 180, 270 and
// beyond.
class RotateBy : public ActionInterval {
public:
    static RotateBy* create(float duration, float deltaAngle);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    float start_ = 0, delta_ = 0;
};

// Going from 350 to 10 turns back through 340 degrees, not forward through 20.
class RotateTo : public ActionInterval {
public:
    static RotateTo* create(float duration, float angle);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    float start_ = 0, end_ = 0;
};

// Blends in float and rounds to the nearest step: 255 to 0 at t = 0.5 is 127.5, stored as 128.
class FadeTo : public ActionInterval {
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    uint8_t from_ = 255, to_ = 255;
};

// Fades from the opacity the node has when the fade starts to 255.
class FadeIn : public FadeTo {
public:
    static FadeIn* create(float duration);
};

class FadeOut : public FadeTo {
public:
    static FadeOut* create(float duration);
};

// Only its duration matters: it fills time in a Sequence and leaves the node alone.
class DelayTime : public ActionInterval {
public:
    static DelayTime* create(float duration);
    void update(float) override {}
};

class CallFunc : public ActionInstant {
public:
    static CallFunc* create(std::function<void()> fn);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    std::function<void()> fn_;
    // Cleared by startWithTarget, so a repeated sequence makes the call again in each round.
    bool fired_ = false;
};

class Sequence : public ActionInterval {
public:
    static Sequence* create(std::vector<FiniteTimeAction*> actions);
    template <class... A>
    static Sequence* create(FiniteTimeAction* first, A*... rest) {
        // The list holds FiniteTimeAction pointers, so a RepeatForever, which has no end to
        // schedule after, does not compile here.
        return create(std::vector<FiniteTimeAction*>{first, rest...});
    }
    ~Sequence() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;

protected:
    // Walks the children up to absolute time `time` (seconds into the sequence).
    void advanceTo(double time);

    std::vector<FiniteTimeAction*> actions_;
    // Parallel to actions_: the second at which each child begins. Durations 1, 0.5 and 2 give 0,
    // 1 and 1.5.
    std::vector<double> starts_;
    size_t current_ = 0;
    // True while the child at current_ has been started and not yet stopped; stop() relies on it
    // to know whether there is a child to end.
    bool currentStarted_ = false;
};

class Spawn : public ActionInterval {
public:
    static Spawn* create(std::vector<FiniteTimeAction*> actions);
    template <class... A>
    static Spawn* create(FiniteTimeAction* first, A*... rest) {
        return create(std::vector<FiniteTimeAction*>{first, rest...});
    }
    ~Spawn() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    void update(float t) override;

protected:
    void advanceTo(double time);

    std::vector<FiniteTimeAction*> actions_;
    // One flag per child, sized at start. True means the child has been stopped or is just being
    // finished, so neither advanceTo nor stop() touches it again.
    std::vector<bool> finished_;
};

// Runs an action on another node while being run by this one.
class TargetedAction : public ActionInterval {
public:
    // There is no step override: the inherited step computes the progress and update passes it to
    // the inner action.
    static TargetedAction* create(Node* target, FiniteTimeAction* action);
    ~TargetedAction() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;

protected:
    Node* forcedTarget_ = nullptr;
    FiniteTimeAction* inner_ = nullptr;
};

class RepeatForever : public Action {
public:
    static RepeatForever* create(ActionInterval* action);
    ~RepeatForever() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void step(float dt) override;
    // Never finishes by itself; it runs until something stops or removes it.
    bool isDone() const override { return false; }

protected:
    ActionInterval* inner_ = nullptr;
};

// Eases reshape the progress of the action they wrap.
class ActionEase : public ActionInterval {
public:
    ~ActionEase() override;
    void startWithTarget(Node* target) override;
    void stop() override;
    void update(float t) override;
    // Must map 0 to 0 and 1 to 1 so the inner action starts and ends in place. Values between may
    // leave that range, as the Back eases do.
    virtual float ease(float t) const = 0;

protected:
    bool initWith(ActionInterval* inner);
    ActionInterval* inner_ = nullptr;
};

#define ENGINE_DECLARE_EASE(Name)                   \
    class Name : public ActionEase {                \
    public:                                         \
        static Name* create(ActionInterval* inner); \
        float ease(float t) const override;         \
    };
ENGINE_DECLARE_EASE(EaseSineIn)
ENGINE_DECLARE_EASE(EaseSineOut)
ENGINE_DECLARE_EASE(EaseSineInOut)
ENGINE_DECLARE_EASE(EaseBackIn)
ENGINE_DECLARE_EASE(EaseBackOut)
ENGINE_DECLARE_EASE(EaseBackInOut)
#undef ENGINE_DECLARE_EASE

}  // namespace engine
