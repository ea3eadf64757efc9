#include "engine/runtime/View.h"

#include <algorithm>

#include "engine/nodes/Node.h"

namespace engine {

void View::setFrameSize(float width, float height) {
    frameSize_ = Size(width, height);
    update();
}

void View::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    requestedDesign_ = Size(width, height);
    policy_ = policy;
    update();
}

void View::update() {
    designSize_ = requestedDesign_;
    if (frameSize_.isZero() || requestedDesign_.width <= 0 || requestedDesign_.height <= 0) return;
    scaleX_ = frameSize_.width / requestedDesign_.width;
    scaleY_ = frameSize_.height / requestedDesign_.height;
    switch (policy_) {
        case ResolutionPolicy::NoBorder:
            scaleX_ = scaleY_ = std::max(scaleX_, scaleY_);
            break;
        case ResolutionPolicy::ShowAll:
            scaleX_ = scaleY_ = std::min(scaleX_, scaleY_);
            break;
        case ResolutionPolicy::FixedHeight:
            scaleX_ = scaleY_;
            designSize_.width = frameSize_.width / scaleX_;
            break;
        case ResolutionPolicy::FixedWidth:
            scaleY_ = scaleX_;
            designSize_.height = frameSize_.height / scaleY_;
            break;
        default:
            break;
    }
    float viewW = designSize_.width * scaleX_;
    float viewH = designSize_.height * scaleY_;
    viewportOrigin_ = Vec2((frameSize_.width - viewW) / 2.f, (frameSize_.height - viewH) / 2.f);
    markSceneDirty();
}

Size View::getVisibleSize() const {
    if (policy_ == ResolutionPolicy::NoBorder)
        return Size(frameSize_.width / scaleX_, frameSize_.height / scaleY_);
    return designSize_;
}

Vec2 View::getVisibleOrigin() const {
    if (policy_ == ResolutionPolicy::NoBorder) {
        Size visible = getVisibleSize();
        return Vec2((designSize_.width - visible.width) / 2.f, (designSize_.height - visible.height) / 2.f);
    }
    return Vec2();
}

Vec2 View::frameToDesign(const Vec2& pixel) const {
    float x = (pixel.x - viewportOrigin_.x) / scaleX_;
    float y = (frameSize_.height - pixel.y - viewportOrigin_.y) / scaleY_;
    return Vec2(x, y);
}

Vec2 View::designToFrame(const Vec2& point) const { return designToFrameTransform().apply(point); }

AffineTransform View::designToFrameTransform() const {
    AffineTransform t;
    t.a = scaleX_;
    t.d = -scaleY_;
    t.tx = viewportOrigin_.x;
    t.ty = frameSize_.height - viewportOrigin_.y;
    return t;
}

}  // namespace engine
