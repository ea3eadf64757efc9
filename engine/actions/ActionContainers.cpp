// Sequence, Spawn, TargetedAction and RepeatForever: actions made of actions.
#include <algorithm>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/Node.h"

namespace engine {
namespace {

// Runs before anything is allocated or retained, so a refused list needs no undoing. An empty list
// passes and makes a container of zero duration.
bool allPresent(const std::vector<FiniteTimeAction*>& actions, const char* who) {
    for (FiniteTimeAction* action : actions) {
        if (!action) {
            log("%s::create: null action in the list", who);
            return false;
        }
    }
    return true;
}

// Gives back the reference create took for each child.
void releaseAll(std::vector<FiniteTimeAction*>& actions) {
    for (FiniteTimeAction* action : actions) action->release();
    actions.clear();
}

// A wrap-around per frame is normal; hundreds mean a tiny period and a huge
// frame (a stall), where dropping the rest of the time beats freezing.
constexpr int kMaxWrapsPerStep = 256;

}  // namespace

// --- Sequence ------------------------------------------------------------------

Sequence* Sequence::create(std::vector<FiniteTimeAction*> actions) {
    if (!allPresent(actions, "Sequence")) return nullptr;
    auto* sequence = new Sequence();
    double start = 0;
    sequence->starts_.reserve(actions.size());
    for (FiniteTimeAction* action : actions) {
        action->retain();
        sequence->starts_.push_back(start);
        start += action->getDuration();
    }
    sequence->actions_ = std::move(actions);
    sequence->duration_ = static_cast<float>(start);
    sequence->autorelease();
    return sequence;
}

Sequence::~Sequence() { releaseAll(actions_); }

// No child starts here. Each one starts when its turn comes, so it reads the position or scale its
// predecessors left behind.
void Sequence::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    current_ = 0;
    currentStarted_ = false;
}

void Sequence::stop() {
    if (currentStarted_ && current_ < actions_.size()) {
        // Cleared before the call, so a stop() that re-enters from the child does not stop it
        // twice.
        currentStarted_ = false;
        actions_[current_]->stop();
    }
    ActionInterval::stop();
}

void Sequence::step(float dt) {
    // Walk the children in seconds rather than through a float fraction, so a
    // child boundary late in a long sequence is hit on the right frame.
    elapsed_ += dt;
    // Within the finish slack the exact duration is passed, so advanceTo sees the end and closes
    // the remaining children in this frame.
    advanceTo(isDone() ? static_cast<double>(duration_)
                       : std::clamp(elapsed_, 0.0, static_cast<double>(duration_)));
}

// Path taken under an ease or another container; elapsed_ plays no part in it.
void Sequence::update(float t) { advanceTo(static_cast<double>(t) * duration_); }

void Sequence::advanceTo(double time) {
    // Children behind `current_` are finished for good: an ease that dips back
    // a little cannot replay them, and one that overshoots cannot skip them.
    const unsigned run = runs_;
    // starts_ is summed in double while duration_ is rounded to float, so a last boundary may lie
    // slightly past it. Reaching the end therefore finishes every remaining child whatever its own
    // times say.
    const bool atEnd = time >= static_cast<double>(duration_);
    // One call can cross several children. With durations 1, 0 and 2 and time 1.5, the first
    // finishes, the second starts and finishes, and the third gets (1.5 - 1) / 2 = 0.25.
    while (current_ < actions_.size()) {
        FiniteTimeAction* child = actions_[current_];
        const double start = starts_[current_];
        const double length = child->getDuration();
        if (!currentStarted_) {
            // A Back ease can yield a negative time; the first child then waits unstarted.
            if (!atEnd && time < start - kFinishSlack) return;
            currentStarted_ = true;
            child->startWithTarget(target_);
            if (runs_ != run) return;
        }
        // A zero-length child starts and finishes in the same pass, which keeps it away from the
        // division below.
        if (atEnd || time >= start + length - kFinishSlack) {
            child->update(1.f);
            // A callback in the child may have stopped or restarted us.
            if (runs_ != run) return;
            currentStarted_ = false;
            child->stop();
            if (runs_ != run) return;
            ++current_;
            continue;
        }
        // The lower clamp holds a started child at 0 when an ease dips back before its slot.
        child->update(static_cast<float>(std::clamp((time - start) / length, 0.0, 1.0)));
        return;
    }
}

// --- Spawn ---------------------------------------------------------------------

Spawn* Spawn::create(std::vector<FiniteTimeAction*> actions) {
    if (!allPresent(actions, "Spawn")) return nullptr;
    auto* spawn = new Spawn();
    float longest = 0.f;
    for (FiniteTimeAction* action : actions) {
        action->retain();
        longest = std::max(longest, action->getDuration());
    }
    spawn->actions_ = std::move(actions);
    spawn->duration_ = longest;
    spawn->autorelease();
    return spawn;
}

Spawn::~Spawn() { releaseAll(actions_); }

void Spawn::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // Taken after the base call, which bumps runs_ itself. All children start together, and one of
    // them may stop this action while starting.
    const unsigned run = runs_;
    finished_.assign(actions_.size(), false);
    for (FiniteTimeAction* child : actions_) {
        child->startWithTarget(target);
        if (runs_ != run) return;
    }
}

void Spawn::stop() {
    // Walks finished_ rather than actions_: it is empty until the first start, so an early stop
    // reaches no child.
    for (size_t i = 0; i < finished_.size(); ++i) {
        if (finished_[i]) continue;
        finished_[i] = true;
        actions_[i]->stop();
    }
    ActionInterval::stop();
}

void Spawn::step(float dt) {
    elapsed_ += dt;
    advanceTo(isDone() ? static_cast<double>(duration_)
                       : std::clamp(elapsed_, 0.0, static_cast<double>(duration_)));
}

void Spawn::update(float t) { advanceTo(static_cast<double>(t) * duration_); }

void Spawn::advanceTo(double time) {
    const unsigned run = runs_;
    const bool atEnd = time >= static_cast<double>(duration_);
    for (size_t i = 0; i < actions_.size() && i < finished_.size(); ++i) {
        if (finished_[i]) continue;
        FiniteTimeAction* child = actions_[i];
        const double length = child->getDuration();
        // With durations 1 and 3 at time 1.5, the first child gets its final update and stop while
        // the second gets 0.5.
        if (atEnd || time >= length - kFinishSlack) {
            finished_[i] = true;
            child->update(1.f);
            if (runs_ != run) return;
            child->stop();
            if (runs_ != run) return;
        } else if (length > 0) {
            child->update(static_cast<float>(time / length));
            if (runs_ != run) return;
        }
    }
}

// --- TargetedAction ------------------------------------------------------------

TargetedAction* TargetedAction::create(Node* target, FiniteTimeAction* action) {
    if (!target || !action) {
        log("TargetedAction::create: needs a target and an action");
        return nullptr;
    }
    auto* targeted = new TargetedAction();
    targeted->forcedTarget_ = target;
    targeted->inner_ = action;
    // Both are held for the life of this action; the destructor releases them without null checks
    // because create refuses nulls.
    target->retain();
    action->retain();
    targeted->duration_ = action->getDuration();
    targeted->autorelease();
    return targeted;
}

TargetedAction::~TargetedAction() {
    inner_->release();
    forcedTarget_->release();
}

void TargetedAction::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    // The inner action gets the forced node, while getTarget() on this one still returns the node
    // it was run on.
    inner_->startWithTarget(forcedTarget_);
}

void TargetedAction::stop() {
    inner_->stop();
    ActionInterval::stop();
}

// Progress goes in directly, so the inner action's own elapsed time does not advance.
void TargetedAction::update(float t) { inner_->update(t); }

// --- RepeatForever -------------------------------------------------------------

RepeatForever* RepeatForever::create(ActionInterval* action) {
    if (!action) {
        log("RepeatForever::create: null action");
        return nullptr;
    }
    auto* repeat = new RepeatForever();
    repeat->inner_ = action;
    action->retain();
    repeat->autorelease();
    return repeat;
}

RepeatForever::~RepeatForever() { inner_->release(); }

void RepeatForever::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    inner_->startWithTarget(target);
}

void RepeatForever::stop() {
    inner_->stop();
    Action::stop();
}

void RepeatForever::step(float dt) {
    const unsigned run = runs_;
    // The inner action is stepped, not updated, because the wrap below reads its elapsed time.
    inner_->step(dt);
    // With a period of 1 s, 0.95 s elapsed and a frame of 0.1 s, the round ends at 1.05, restarts
    // and steps 0.05 into the next. The runs_ test ends the loop if a callback stopped or
    // restarted this action.
    for (int wraps = 0; wraps < kMaxWrapsPerStep && runs_ == run && inner_->isDone(); ++wraps) {
        // Carry the time past the end into the next round so the loop keeps its
        // period instead of drifting by up to a frame per round.
        const double overflow = inner_->getElapsed() - inner_->getDuration();
        inner_->stop();
        inner_->startWithTarget(target_);
        // The slack can end a round a hair early, leaving nothing to carry. A zero-length inner
        // action also leaves here, so it plays one round per frame instead of using up the wrap
        // limit.
        if (overflow <= 0 || inner_->getDuration() <= 0.f) break;
        inner_->step(static_cast<float>(overflow));
    }
}

}  // namespace engine
