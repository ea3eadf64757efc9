#include "engine/ui/Widget.h"

#include "engine/events/Touch.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace ui {

void Widget::setTouchEnabled(bool enabled) {
    if (enabled == touchEnabled_) return;
    touchEnabled_ = enabled;
    if (!enabled) {
        unregisterListener();
        setHighlighted(false);
        pressedTouch_ = -1;
    } else if (running_) {
        // Off the stage nothing is registered yet; onEnter() does it later from touchEnabled_.
        registerListener();
    }
}

void Widget::setSwallowTouches(bool swallow) {
    swallow_ = swallow;
    if (listener_) listener_->setSwallowTouches(swallow);
}

void Widget::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled) {
        // The listener stays registered and its began callback refuses new touches. Forgetting the
        // held touch keeps later moves of the same finger from lighting the widget again.
        pressedTouch_ = -1;
        setHighlighted(false);
    }
    markSceneDirty();
}

void Widget::setHighlighted(bool highlighted) {
    // Thanks to this check onHighlightChanged() runs only on a real change, so callers may repeat
    // the same value freely.
    if (highlighted == highlighted_) return;
    highlighted_ = highlighted;
    onHighlightChanged();
    markSceneDirty();
}

bool Widget::pointInContent(const Vec2& worldPoint) const {
    Vec2 local = convertToNodeSpace(worldPoint);
    return Rect(0, 0, contentSize_.width, contentSize_.height).containsPoint(local);
}

bool Widget::hitTest(const Vec2& worldPoint) const {
    if (!pointInContent(worldPoint)) return false;
    // The point must also lie inside the clipping ancestors, so a child scrolled out of a clipping
    // view cannot be pressed there. Ancestors that are not widgets are passed over.
    for (Node* n = parent_; n; n = n->getParent()) {
        auto* w = dynamic_cast<Widget*>(n);
        if (w && w->isClippingEnabled() && !w->pointInContent(worldPoint)) return false;
    }
    return true;
}

Widget* Widget::getParentWidget() const {
    for (Node* n = parent_; n; n = n->getParent())
        if (auto* w = dynamic_cast<Widget*>(n)) return w;
    return nullptr;
}

void Widget::onEnter() {
    Node::onEnter();
    if (touchEnabled_) registerListener();
}

void Widget::onExit() {
    unregisterListener();
    // The listener is gone, so the end of a held touch would not arrive to clear this.
    pressedTouch_ = -1;
    setHighlighted(false);
    Node::onExit();
}

void Widget::registerListener() {
    if (listener_) return;
    // A fresh listener each time: the dispatcher may still hold the old one until it compacts.
    listener_.reset(EventListenerTouchOneByOne::create());
    listener_->setSwallowTouches(swallow_);
    listener_->onTouchBegan = [this](Touch* touch, EventCustom*) {
        if (paused_ || !enabled_ || !isVisible()) return false;
        // A handler may remove this widget from its parent; the extra reference keeps it alive
        // until the handler returns. The other callbacks do the same.
        RefPtr<Widget> keep(this);
        return onTouchBegan(touch);
    };
    listener_->onTouchMoved = [this](Touch* touch, EventCustom*) {
        RefPtr<Widget> keep(this);
        onTouchMoved(touch);
    };
    listener_->onTouchEnded = [this](Touch* touch, EventCustom*) {
        RefPtr<Widget> keep(this);
        onTouchEnded(touch);
    };
    listener_->onTouchCancelled = [this](Touch* touch, EventCustom*) {
        RefPtr<Widget> keep(this);
        onTouchCancelled(touch);
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_.get(),
                                                                                          this);
    // The node may have been paused before this listener existed, so the pause is applied again to
    // cover it.
    if (paused_) Director::getInstance()->getEventDispatcher()->pauseEventListenersForTarget(this);
}

void Widget::unregisterListener() {
    if (!listener_) return;
    Director::getInstance()->getEventDispatcher()->removeEventListener(listener_.get());
    listener_.reset();
}

bool Widget::onTouchBegan(Touch* touch) {
    if (!hitTest(touch->getLocation())) return false;
    pressedTouch_ = touch->getId();
    setHighlighted(true);
    passTouchToParent(TouchPhase::Began, touch);
    return true;
}

void Widget::onTouchMoved(Touch* touch) {
    // Sliding off only drops the highlight; the touch stays held, so sliding back lights the
    // widget again. After cancelPress() the id is -1 and the highlight stays off, yet moves still
    // reach the parent that took over.
    if (pressedTouch_ == touch->getId()) setHighlighted(hitTest(touch->getLocation()));
    passTouchToParent(TouchPhase::Moved, touch);
}

void Widget::onTouchEnded(Touch* touch) {
    if (pressedTouch_ == touch->getId()) {
        pressedTouch_ = -1;
        setHighlighted(false);
    }
    passTouchToParent(TouchPhase::Ended, touch);
}

void Widget::onTouchCancelled(Touch* touch) {
    pressedTouch_ = -1;
    setHighlighted(false);
    passTouchToParent(TouchPhase::Cancelled, touch);
}

void Widget::interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) {
    // The sender is passed on unchanged, so an override higher up can cancel the widget that was
    // actually pressed.
    if (Widget* parent = getParentWidget()) parent->interceptTouchEvent(phase, sender, touch);
}

void Widget::passTouchToParent(TouchPhase phase, Touch* touch) {
    if (Widget* parent = getParentWidget()) parent->interceptTouchEvent(phase, this, touch);
}

void Widget::cancelPress() {
    pressedTouch_ = -1;
    setHighlighted(false);
}

}  // namespace ui
}  // namespace engine
