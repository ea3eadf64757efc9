// Horizontal pages the width of the view, turned by a swipe: a drag past a
// share of the width or a quick flick turns one page, anything less snaps
// back. Dots below show which page is up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/ui/DragLayout.h"

namespace engine {
namespace ui {

class PageView : public DragLayout {
public:
    enum class EventType { TURNING };
    using Callback = std::function<void(Ref* sender, EventType type)>;

    static constexpr float kScrollTime = 0.2f;
    // How far a finger moves before a press on a child becomes a drag.
    static constexpr float kTouchSlop = 8.f;

    static PageView* create();

    // Pages take the view's size. Inserting before the page that is up keeps it up.
    void addPage(Layout* page);
    void insertPage(Layout* page, int index);
    void removePage(Layout* page);
    void removePageAtIndex(int index);
    void removeAllPages();
    const std::vector<Layout*>& getItems() const { return pages_; }
    Layout* getItem(int index) const;

    int getCurrentPageIndex() const { return current_; }
    // Jumps without animation.
    void setCurrentPageIndex(int index);
    void scrollToPage(int index, float time = kScrollTime);
    void scrollToItem(int index, float time = kScrollTime) { scrollToPage(index, time); }
    bool isScrolling() const;

    // Called with TURNING once the view settles on a page other than the last one reported.
    void addEventListener(Callback callback) { callback_ = std::move(callback); }
    // Share of the width a drag must pass to turn the page.
    void setTurnThreshold(float fraction) { threshold_ = fraction; }
    float getTurnThreshold() const { return threshold_; }

    void setIndicatorEnabled(bool enabled);
    bool getIndicatorEnabled() const { return indicatorEnabled_; }
    // Centre of the dots in the view's coordinates (default: centred, 15 points up).
    void setIndicatorPosition(const Vec2& position);
    const Vec2& getIndicatorPosition() const { return indicatorPos_; }
    void setIndicatorSpacing(float spacing);
    float getIndicatorSpacing() const { return indicatorSpacing_; }
    // A sprite frame for each dot; without one the dots are small squares.
    void setIndicatorIndexNodesTexture(const std::string& frameName);
    void setIndicatorSelectedIndexColor(const Color3B& color);
    void setIndicatorIndexNodesColor(const Color3B& color);
    void setIndicatorIndexNodesScale(float scale);
    // Holds one dot per page.
    Node* getIndicatorNode() const { return indicator_; }

    void setContentSize(const Size& size) override;

protected:
    PageView();
    Node* clippedHolder() override { return inner_; }
    void beginDrag(Touch* touch) override;
    void moveDrag(Touch* touch) override;
    void endDrag(Touch* touch, bool cancelled, bool wasDragging) override;
    void placePages();
    float offsetForPage(int index) const { return -index * contentSize_.width; }
    void settled();
    void rebuildIndicator();
    void refreshIndicator();

    Node* inner_ = nullptr;       // child holding the pages
    std::vector<Layout*> pages_;  // children of inner_
    int current_ = 0;
    int reported_ = 0;
    Callback callback_;
    float threshold_ = 0.15f;

    float dragStartX_ = 0.f;
    float innerStartX_ = 0.f;
    double dragStartTime_ = 0;

    Node* indicator_ = nullptr;  // child
    bool indicatorEnabled_ = false;
    Vec2 indicatorPos_;
    bool indicatorPosSet_ = false;
    float indicatorSpacing_ = 15.f;
    std::string indicatorFrame_;
    Color3B indicatorSelected_ = Color3B(255, 255, 255);
    Color3B indicatorNormal_ = Color3B(150, 150, 150);
    float indicatorScale_ = 1.f;
};

}  // namespace ui
}  // namespace engine
