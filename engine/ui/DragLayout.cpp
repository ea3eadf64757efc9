/*
 * Turns touches into begin, move and end calls on a drag subclass, with tracking_ naming the one
 * finger being followed. Own touches and those intercepted from a child both enter through start
 * and leave through finish. The subclass decides in moveDrag when dragging_ becomes true.
 */
#include "engine/ui/DragLayout.h"

#include "engine/events/Touch.h"

namespace engine {
namespace ui {

void DragLayout::start(Touch* touch) {
    tracking_ = touch->getId();
    dragging_ = false;
    beginDrag(touch);
}

// The drag state is cleared before endDrag runs, so the hook sees an idle layout; the old flag is
// passed along as wasDragging.
void DragLayout::finish(Touch* touch, bool cancelled) {
    bool wasDragging = dragging_;
    tracking_ = -1;
    dragging_ = false;
    endDrag(touch, cancelled, wasDragging);
}

bool DragLayout::onTouchBegan(Touch* touch) {
    // A child that does not swallow may already have handed this touch over.
    if (tracking_ == touch->getId() || !hitTest(touch->getLocation())) return false;
    start(touch);
    return true;
}

void DragLayout::onTouchMoved(Touch* touch) {
    if (tracking_ == touch->getId()) moveDrag(touch);
}

void DragLayout::onTouchEnded(Touch* touch) {
    if (tracking_ == touch->getId()) finish(touch, false);
}

void DragLayout::onTouchCancelled(Touch* touch) { finish(touch, true); }

void DragLayout::interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) {
    switch (phase) {
        case TouchPhase::Began:
            if (tracking_ == -1 && hitTest(touch->getLocation())) start(touch);
            break;
        case TouchPhase::Moved:
            if (tracking_ != touch->getId()) break;
            {
                bool wasDragging = dragging_;
                moveDrag(touch);
                // Fires just on the move that turns dragging_ on, so the child loses its press
                // once per drag.
                if (dragging_ && !wasDragging && sender) sender->cancelPress();
            }
            break;
        case TouchPhase::Ended:
        case TouchPhase::Cancelled:
            if (tracking_ == touch->getId()) finish(touch, phase == TouchPhase::Cancelled);
            break;
    }
    Layout::interceptTouchEvent(phase, sender, touch);
}

}  // namespace ui
}  // namespace engine
