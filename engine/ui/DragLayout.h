// A layout whose content follows the finger (page view, list view). It routes
// a touch, its own or one a child widget hands over, to the start, moves and
// end of a drag, and takes the press away from the child once dragging starts.
#pragma once

#include "engine/ui/Layout.h"

namespace engine {
namespace ui {

class DragLayout : public Layout {
protected:
    DragLayout() = default;

    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;
    void interceptTouchEvent(TouchPhase phase, Widget* sender, Touch* touch) override;

    // The touch is tracked (tracking_ set) and not yet dragging.
    virtual void beginDrag(Touch* touch) = 0;
    // Sets dragging_ once the finger has left the slop.
    virtual void moveDrag(Touch* touch) = 0;
    // The touch is no longer tracked; wasDragging tells whether the content moved.
    virtual void endDrag(Touch* touch, bool cancelled, bool wasDragging) = 0;

    int tracking_ = -1;
    bool dragging_ = false;

private:
    void start(Touch* touch);
    void finish(Touch* touch, bool cancelled);
};

}  // namespace ui
}  // namespace engine
