// Base of the touchable widgets: one single-touch listener that follows the
// node in and out of the stage, hit tests that respect clipping parents, and
// the hand-over of a touch from a pressed child to a scrolling parent.
#pragma once

#include "engine/core/Ref.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/nodes/Node.h"

namespace engine {
namespace ui {

class Widget : public Node {
public:
    using TouchPhase = EventDispatcher::TouchPhase;

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }
    // Swallowing widgets keep the touches they take from the listeners below.
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return swallow_; }
    // Pass-through: the touch also reaches the listeners below (a non-swallowing listener).
    void setPropagateTouchEvents(bool propagate) { setSwallowTouches(!propagate); }
    bool isPropagateTouchEvents() const { return !swallow_; }
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isHighlighted() const { return highlighted_; }

    // Whether a design point lies on this widget and inside every clipping widget above it.
    virtual bool hitTest(const Vec2& worldPoint) const;
    virtual bool isClippingEnabled() const { return false; }
    // The nearest ancestor that is a widget, or null.
    Widget* getParentWidget() const;

    // A scrolling parent took over the touch: drop the press without a click.
    virtual void cancelPress();

    void onEnter() override;
    void onExit() override;

protected:
    Widget() = default;

    // Touch handlers; onTouchBegan answers whether the widget takes the touch.
    virtual bool onTouchBegan(Touch* touch);
    virtual void onTouchMoved(Touch* touch);
    virtual void onTouchEnded(Touch* touch);
    virtual void onTouchCancelled(Touch* touch);
    // A child took a touch; a scrolling widget may take it over (see cancelPress).
    virtual void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch);
    void passTouchToParent(TouchPhase phase, Touch* touch);
    virtual void onHighlightChanged() {}
    void setHighlighted(bool highlighted);

    bool pointInContent(const Vec2& worldPoint) const;
    void registerListener();
    void unregisterListener();

    RefPtr<EventListenerTouchOneByOne> listener_;
    bool touchEnabled_ = false;
    bool swallow_ = true;
    bool enabled_ = true;
    bool highlighted_ = false;
    // The touch this widget holds, -1 when none; reset by cancelPress.
    int pressedTouch_ = -1;
};

}  // namespace ui
}  // namespace engine
