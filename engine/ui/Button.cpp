#include "engine/ui/Button.h"

#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace ui {

struct ButtonFactory : Button {
    static Button* make() { return new ButtonFactory(); }
};

Button* Button::create(const std::string& normalFrame, const std::string& pressedFrame,
                       const std::string& disabledFrame) {
    Button* button = ButtonFactory::make();
    if (!button->initButton(normalFrame, pressedFrame, disabledFrame)) {
        delete button;
        return nullptr;
    }
    button->autorelease();
    return button;
}

// Only the normal frame has to exist here. The other two names are stored unchecked and looked up
// when showState() needs them.
bool Button::initButton(const std::string& normal, const std::string& pressed, const std::string& disabled) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(normal);
    if (!frame) {
        log("Button: no sprite frame named \"%s\"", normal.c_str());
        return false;
    }
    if (!initWithSpriteFrame(frame)) return false;
    sourceName_ = normal;
    normalFrame_ = normal;
    pressedFrame_ = pressed;
    disabledFrame_ = disabled;
    return true;
}

bool Button::hitTest(const Vec2& worldPoint) const {
    Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(local);
}

void Button::setSwallowTouches(bool swallow) {
    swallow_ = swallow;
    if (listener_) listener_->setSwallowTouches(swallow);
}

void Button::setEnabled(bool enabled) {
    enabled_ = enabled;
    // Drops a press under way. Should a later move set pressed_ again, the enabled_ test in
    // onTouchEnded still holds back the click.
    if (!enabled) pressed_ = false;
    showState();
}

void Button::showState() {
    const std::string* frame = &normalFrame_;
    if (!enabled_ && !disabledFrame_.empty()) frame = &disabledFrame_;
    if (enabled_ && pressed_ && !pressedFrame_.empty()) frame = &pressedFrame_;
    // An unknown name leaves the picture as it is, and a frame already shown is not set again.
    if (SpriteFrame* f = SpriteFrameCache::getInstance()->getSpriteFrameByName(*frame)) {
        if (f != frame_.get()) setSpriteFrame(f);
    }
    if (pressedFrame_.empty() && zoom_ != 0.f) {
        if (pressed_) {
            Sprite::setScale(restScaleX_ * (1.f + zoom_), restScaleY_ * (1.f + zoom_));
        } else {
            Sprite::setScale(restScaleX_, restScaleY_);
        }
    }
}

void Button::onEnter() {
    Sprite::onEnter();
    if (listener_) return;
    listener_ = EventListenerTouchOneByOne::create();
    listener_->setSwallowTouches(swallow_);
    listener_->onTouchBegan = [this](Touch* touch, EventCustom*) {
        if (!enabled_ || !hitTest(touch->getLocation())) return false;
        // Taken before showState() enlarges the button, since both looks are computed from it: a
        // scale of 2 with a zoom of 0.1 goes to 2.2 and back to 2.
        restScaleX_ = getScaleX();
        restScaleY_ = getScaleY();
        pressed_ = true;
        showState();
        return true;
    };
    listener_->onTouchMoved = [this](Touch* touch, EventCustom*) {
        bool inside = hitTest(touch->getLocation());
        if (inside != pressed_) {
            pressed_ = inside;
            showState();
        }
    };
    listener_->onTouchEnded = [this](Touch* touch, EventCustom*) {
        // Decided before pressed_ is cleared below; the released look is set before the callback
        // runs.
        bool click = pressed_ && enabled_ && hitTest(touch->getLocation());
        pressed_ = false;
        showState();
        if (click && onClick_) {
            // The callback may remove the button, so this extra reference keeps it alive until the
            // call has returned.
            retain();
            onClick_(this);
            release();
        }
    };
    listener_->onTouchCancelled = [this](Touch*, EventCustom*) {
        pressed_ = false;
        showState();
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
}

void Button::onExit() {
    if (listener_) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(listener_);
        listener_ = nullptr;
    }
    pressed_ = false;
    Sprite::onExit();
}

}  // namespace ui
}  // namespace engine
