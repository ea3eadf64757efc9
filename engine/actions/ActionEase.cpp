// Easing wrappers: the inner action sees a reshaped progress.
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBackOvershoot = 1.70158;
constexpr double kBackInOutOvershoot = kBackOvershoot * 1.525;

// The formulas land near, not on, 0 and 1 in float; an eased action must still
// end exactly where it was told.
float pinEnds(float t, double value) {
    // Returning t itself matters: MoveTo, ScaleTo, RotateTo and FadeTo compare with exactly 1 to
    // land on their end value.
    if (t == 0.f || t == 1.f) return t;
    return static_cast<float>(value);
}

}  // namespace

bool ActionEase::initWith(ActionInterval* inner) {
    if (!inner) {
        log("ActionEase: null inner action");
        return false;
    }
    inner_ = inner;
    inner_->retain();
    // The wrapper keeps time with its own copy of the duration; the inner action receives only
    // progress.
    duration_ = inner->getDuration();
    return true;
}

ActionEase::~ActionEase() {
    // Null when create drops an ease whose initWith refused the inner action.
    if (inner_) inner_->release();
}

void ActionEase::startWithTarget(Node* target) {
    ActionInterval::startWithTarget(target);
    inner_->startWithTarget(target);
}

void ActionEase::stop() {
    inner_->stop();
    ActionInterval::stop();
}

// Eases nest: each reshapes what the outer one passes in.
void ActionEase::update(float t) { inner_->update(ease(t)); }

#define ENGINE_DEFINE_EASE_CREATE(Name)         \
    Name* Name::create(ActionInterval* inner) { \
        auto* ease = new Name();                \
        if (!ease->initWith(inner)) {           \
            ease->release();                    \
            return nullptr;                     \
        }                                       \
        ease->autorelease();                    \
        return ease;                            \
    }

ENGINE_DEFINE_EASE_CREATE(EaseSineIn)
ENGINE_DEFINE_EASE_CREATE(EaseSineOut)
ENGINE_DEFINE_EASE_CREATE(EaseSineInOut)
ENGINE_DEFINE_EASE_CREATE(EaseBackIn)
ENGINE_DEFINE_EASE_CREATE(EaseBackOut)
ENGINE_DEFINE_EASE_CREATE(EaseBackInOut)
#undef ENGINE_DEFINE_EASE_CREATE

float EaseSineIn::ease(float t) const { return pinEnds(t, 1.0 - std::cos(t * kPi / 2)); }

// Fast first, slow at the end: 0.5 becomes about 0.707.
float EaseSineOut::ease(float t) const { return pinEnds(t, std::sin(t * kPi / 2)); }

// Slow at both ends: 0.25 becomes about 0.146, and 0.5 stays 0.5.
float EaseSineInOut::ease(float t) const { return pinEnds(t, -0.5 * (std::cos(kPi * t) - 1.0)); }

// Dips below 0 first: 0.5 gives 0.25 * (1.35079 - 1.70158), about -0.088.
float EaseBackIn::ease(float t) const {
    const double s = kBackOvershoot;
    const double x = t;
    return pinEnds(t, x * x * ((s + 1) * x - s));
}

// EaseBackIn mirrored: it passes 1 before settling, with 0.5 giving about 1.088.
float EaseBackOut::ease(float t) const {
    const double s = kBackOvershoot;
    const double x = t - 1.0;
    return pinEnds(t, x * x * ((s + 1) * x + s) + 1.0);
}

float EaseBackInOut::ease(float t) const {
    const double s = kBackInOutOvershoot;
    double x = t * 2.0;
    // Each half runs its own curve, and both give 0.5 at t = 0.5, so there is no jump at the
    // switch.
    if (x < 1.0) return pinEnds(t, 0.5 * (x * x * ((s + 1) * x - s)));
    x -= 2.0;
    return pinEnds(t, 0.5 * (x * x * ((s + 1) * x + s) + 2.0));
}

}  // namespace engine
