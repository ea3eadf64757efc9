#include "engine/actions/Action.h"

#include <algorithm>
#include <cmath>

#include "engine/nodes/Node.h"

namespace engine {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KAVREL_ACTION_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVREL_ACTION_POOL 0
#endif
#endif
#ifndef KAVREL_ACTION_POOL
#define KAVREL_ACTION_POOL 1
#endif

// Freed action blocks by size class (16-byte steps), per thread so that no
// lock is taken; a thread only ever reuses what it freed itself. Plain
// data with no destructor: actions freed while the process ends still find
// their list, and what the lists hold stays reachable until exit.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kClasses = 32;
constexpr unsigned kKeptPerClass = 256;
struct FreeBlock {
    FreeBlock* next;
};
struct ActionPool {
    FreeBlock* head[kClasses];
    unsigned count[kClasses];
};
thread_local ActionPool tActionPool{};

std::size_t sizeClass(std::size_t size) { return (size + kGrain - 1) / kGrain; }

template <class T>
T* makeInterval(float duration) {
    auto* action = new T();
    // A negative duration is a caller slip; treat it as "at once".
    action->setDuration(std::max(0.f, duration));
    action->autorelease();
    return action;
}

float lerp(float from, float to, float t) { return from + (to - from) * t; }

}  // namespace

void* Action::operator new(std::size_t size) {
    const std::size_t c = sizeClass(size);
    if (!KAVREL_ACTION_POOL || c >= kClasses) return ::operator new(size);
    ActionPool& pool = tActionPool;
    if (FreeBlock* block = pool.head[c]) {
        pool.head[c] = block->next;
        --pool.count[c];
        return block;
    }
    return ::operator new(c* kGrain);
}

void Action::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    const std::size_t c = sizeClass(size);
    ActionPool& pool = tActionPool;
    if (!KAVREL_ACTION_POOL || c >= kClasses || pool.count[c] >= kKeptPerClass) {
        ::operator delete(block);
        return;
    }
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = pool.head[c];
    pool.head[c] = freed;
    ++pool.count[c];
}

// --- Action ------------------------------------------------------------------

void Action::startWithTarget(Node* target) {
    target_ = target;
    originalTarget_ = target;
    ++runs_;
}

void Action::stop() {
    target_ = nullptr;
    ++runs_;
}

void Action::update(float) {}

bool Action::isDone() const { return true; }

// --- ActionInstant -----------------------------------------------------------

void ActionInstant::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    done_ = false;
}

void ActionInstant::step(float) {
    if (done_) return;
    update(1.f);
    done_ = true;
}

// --- ActionInterval ----------------------------------------------------------

void ActionInterval::startWithTarget(Node* target) {
    Action::startWithTarget(target);
    elapsed_ = 0;
    started_ = true;
}

void ActionInterval::step(float dt) {
    // The first step already counts its dt: an action started this frame moves
    // on the next one instead of idling a frame at t = 0.
    elapsed_ += dt;
    float t = 1.f;
    if (!isDone() && duration_ > 0.f) t = static_cast<float>(std::clamp(elapsed_ / duration_, 0.0, 1.0));
    update(t);
}

bool ActionInterval::isDone() const { return elapsed_ >= static_cast<double>(duration_) - kFinishSlack; }

// --- transforms ----------------------------------------------------------------

MoveTo* MoveTo::create(float duration, const Vec2& position) {
    auto* action = makeInterval<MoveTo>(duration);
    action->end_ = position;
    return action;
}

void MoveTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) start_ = target->getPosition();
}

void MoveTo::update(float t) {
    if (!target_) return;
    // Land exactly on the destination; start + (end - start) can miss it by an ulp.
    target_->setPosition(t == 1.f ? end_ : start_ + (end_ - start_) * t);
}

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
    auto* action = makeInterval<MoveBy>(duration);
    action->delta_ = delta;
    return action;
}

void MoveBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) start_ = target->getPosition();
}

void MoveBy::update(float t) {
    if (!target_) return;
    target_->setPosition(start_ + delta_ * t);
}

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    auto* action = makeInterval<ScaleTo>(duration);
    action->endX_ = scaleX;
    action->endY_ = scaleY;
    return action;
}

void ScaleTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (!target) return;
    startX_ = target->getScaleX();
    startY_ = target->getScaleY();
}

void ScaleTo::update(float t) {
    if (!target_) return;
    if (t == 1.f) {
        target_->setScale(endX_, endY_);
        return;
    }
    target_->setScale(lerp(startX_, endX_, t), lerp(startY_, endY_, t));
}

RotateBy* RotateBy::create(float duration, float deltaAngle) {
    auto* action = makeInterval<RotateBy>(duration);
    action->delta_ = deltaAngle;
    return action;
}

void RotateBy::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) start_ = target->getRotation();
}

void RotateBy::update(float t) {
    if (!target_) return;
    target_->setRotation(start_ + delta_ * t);
}

RotateTo* RotateTo::create(float duration, float angle) {
    auto* action = makeInterval<RotateTo>(duration);
    action->end_ = angle;
    return action;
}

void RotateTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) start_ = target->getRotation();
}

void RotateTo::update(float t) {
    if (!target_) return;
    // Straight from the current angle to the asked one, no wrapping, so the
    // node ends on exactly the angle it was told.
    target_->setRotation(t == 1.f ? end_ : lerp(start_, end_, t));
}

// --- opacity -------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
    auto* action = makeInterval<FadeTo>(duration);
    action->to_ = opacity;
    return action;
}

void FadeTo::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    if (target) from_ = target->getOpacity();
}

void FadeTo::update(float t) {
    if (!target_) return;
    // Back eases overshoot; opacity cannot, so clamp before narrowing.
    float value = t == 1.f ? static_cast<float>(to_) : lerp(from_, to_, t);
    target_->setOpacity(static_cast<uint8_t>(std::lround(std::clamp(value, 0.f, 255.f))));
}

FadeIn* FadeIn::create(float duration) {
    auto* action = makeInterval<FadeIn>(duration);
    action->to_ = 255;
    return action;
}

FadeOut* FadeOut::create(float duration) {
    auto* action = makeInterval<FadeOut>(duration);
    action->to_ = 0;
    return action;
}

DelayTime* DelayTime::create(float duration) { return makeInterval<DelayTime>(duration); }

// --- CallFunc ------------------------------------------------------------------

CallFunc* CallFunc::create(std::function<void()> fn) {
    auto* action = new CallFunc();
    action->fn_ = std::move(fn);
    action->autorelease();
    return action;
}

void CallFunc::startWithTarget(Node* target) {
    ActionInstant::startWithTarget(target);
    fired_ = false;
}

void CallFunc::update(float) {
    // Containers may reach t = 1 more than once (eases wobbling near the end);
    // the call must still happen once per run.
    if (fired_) return;
    fired_ = true;
    if (!fn_) return;
    // The callback may stop and drop whatever owns us; stay alive until it returns.
    retain();
    fn_();
    release();
}

}  // namespace engine
