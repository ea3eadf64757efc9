// A vertical list of nodes that scrolls by dragging, stretches past either
// end and eases back on release, with a thin scroll bar while the items are
// taller than the view. Items wholly outside the view are not drawn.
#pragma once

#include <cmath>
#include <vector>

#include "engine/ui/DragLayout.h"

namespace engine {

class LayerColor;

namespace ui {

class ListView : public DragLayout {
public:
    enum class Gravity { Left, CenterHorizontal, Right };

    static constexpr float kBounceTime = 0.3f;
    static constexpr float kTouchSlop = 8.f;

    static ListView* create();

    // Items keep their own sizes; they are stacked from the top down.
    void pushBackCustomItem(Node* item);
    void insertCustomItem(Node* item, int index);
    void removeItem(int index);
    void removeLastItem();
    void removeAllItems();
    const std::vector<Node*>& getItems() const { return items_; }
    Node* getItem(int index) const;
    int getIndex(const Node* item) const;

    void setItemsMargin(float margin);
    float getItemsMargin() const { return margin_; }
    void setGravity(Gravity gravity);
    // Re-stacks the items (after one of them changed size).
    void doLayout();

    void jumpToTop();
    void jumpToBottom();
    void scrollToTop(float time);
    void scrollToBottom(float time);
    // 0 at the top; grows as the list scrolls down towards its end.
    float getScrollOffset() const;
    // How far the list can scroll (0 when everything fits).
    float getMaxScrollOffset() const;
    bool isScrolling() const;
    // Holds the items; it moves as the list scrolls.
    Node* getInnerContainer() const { return inner_; }

    void setBounceEnabled(bool enabled) { bounce_ = enabled; }
    bool isBounceEnabled() const { return bounce_; }
    void setScrollBarEnabled(bool enabled);
    bool isScrollBarEnabled() const { return scrollBarEnabled_; }
    void setScrollBarColor(const Color3B& color);
    void setScrollBarWidth(float width);
    // Null when no bar is shown.
    Node* getScrollBar() const;

    void setContentSize(const Size& size) override;
    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;

protected:
    ListView();
    Node* clippedHolder() override { return inner_; }
    void beginDrag(Touch* touch) override;
    void moveDrag(Touch* touch) override;
    void endDrag(Touch* touch, bool cancelled, bool wasDragging) override;
    // Inner container y that shows the top / the bottom of the items.
    float topY() const;
    float bottomY() const { return 0.f; }
    void setInnerY(float y);
    void scrollToY(float y, float time);
    void updateScrollBar();

    Node* inner_ = nullptr;     // child
    std::vector<Node*> items_;  // children of inner_
    float margin_ = 0.f;
    Gravity gravity_ = Gravity::CenterHorizontal;
    bool bounce_ = true;

    float dragStartY_ = 0.f;
    float innerStartY_ = 0.f;

    LayerColor* scrollBar_ = nullptr;  // child
    bool scrollBarEnabled_ = true;
    float scrollBarWidth_ = 4.f;
    float barForY_ = NAN;  // container y the bar was last placed for
};

}  // namespace ui
}  // namespace engine
