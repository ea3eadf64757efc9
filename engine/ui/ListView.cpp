/*
 * Stacks items from the top down inside inner_ and scrolls by moving that node vertically. Y grows
 * upwards, so inner_ sits at topY(), zero or negative, when the list shows its start, and at 0
 * when it shows its end. Changes to items, margin, gravity or size go through doLayout(), which
 * keeps the scroll offset within range. Jumps and drags place inner_ through setInnerY(), which
 * also updates culling and the bar, while timed scrolls run as a tagged action on inner_ and
 * draw() brings the bar along.
 */
#include "engine/ui/ListView.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/nodes/LayerColor.h"

namespace engine {
namespace ui {

namespace {
constexpr int kScrollActionTag = 0x715e;
constexpr float kEdgeResistance = 0.5f;
constexpr float kMinBarLength = 12.f;
constexpr float kBarInset = 2.f;
}  // namespace

ListView::ListView() {
    touchEnabled_ = true;
    clipping_ = true;
    inner_ = Node::create();
    addChild(inner_, 0);
    scrollBar_ = LayerColor::create(Color4B(128, 128, 128, 160), scrollBarWidth_, kMinBarLength);
    // The bar is a child of the list, not of inner_, so it neither scrolls nor gets culled with
    // the items.
    scrollBar_->setVisible(false);
    addChild(scrollBar_, 100);
}

ListView* ListView::create() {
    auto* list = new ListView();
    list->autorelease();
    return list;
}

Node* ListView::getItem(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int ListView::getIndex(const Node* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void ListView::pushBackCustomItem(Node* item) { insertCustomItem(item, static_cast<int>(items_.size())); }

void ListView::insertCustomItem(Node* item, int index) {
    if (!item) return;
    if (getIndex(item) >= 0) {
        log("ListView: item is already in the list");
        return;
    }
    // Out-of-range indexes go to the nearest end: with 5 items, 99 appends and -3 puts the item
    // first.
    index = std::clamp(index, 0, static_cast<int>(items_.size()));
    items_.insert(items_.begin() + index, item);
    inner_->addChild(item);
    doLayout();
}

void ListView::removeItem(int index) {
    Node* item = getItem(index);
    if (!item) return;
    items_.erase(items_.begin() + index);
    // Dropped from culled_ before removeChild, which may release the last reference to the item.
    culled_.erase(item);
    inner_->removeChild(item);
    doLayout();
}

// On an empty list the index is -1, for which getItem() answers null, so nothing happens.
void ListView::removeLastItem() { removeItem(static_cast<int>(items_.size()) - 1); }

void ListView::removeAllItems() {
    for (Node* item : items_) inner_->removeChild(item);
    items_.clear();
    culled_.clear();
    doLayout();
}

void ListView::setItemsMargin(float margin) {
    margin_ = margin;
    doLayout();
}

void ListView::setGravity(Gravity gravity) {
    gravity_ = gravity;
    doLayout();
}

void ListView::setContentSize(const Size& size) {
    Layout::setContentSize(size);
    if (inner_) doLayout();
}

void ListView::doLayout() {
    float total = 0.f;
    for (size_t i = 0; i < items_.size(); ++i) {
        total += items_[i]->getBoundingBox().size.height;
        // The margin goes only between items: three items of 100 with a margin of 10 make 320. In
        // a view of 500 the container is still 500 tall, so a short list hangs from the top, with
        // its first item at y = 400.
        if (i + 1 < items_.size()) total += margin_;
    }
    float height = std::max(total, contentSize_.height);
    // Keep the same distance from the top while the items change.
    float offset = getScrollOffset();
    inner_->setContentSize(Size(contentSize_.width, height));

    float top = height;
    for (Node* item : items_) {
        Rect box = item->getBoundingBox();
        Vec2 shift = item->getPosition() - box.origin;  // from the box corner to the item's position
        float x = 0.f;
        if (gravity_ == Gravity::CenterHorizontal) x = (contentSize_.width - box.size.width) / 2.f;
        if (gravity_ == Gravity::Right) x = contentSize_.width - box.size.width;
        // Adding the shift back makes the stacking independent of anchor and scale: an item 40
        // tall that is positioned by its centre gets 20 added to its corner's y.
        item->setPosition(Vec2(x, top - box.size.height) + shift);
        top -= box.size.height + margin_;
    }
    // A running scroll aims at a y worked out for the old height, so it is stopped. The offset is
    // then clamped to the new range: 500 becomes 200 if only 200 can still be scrolled.
    inner_->stopActionByTag(kScrollActionTag);
    setInnerY(topY() + std::clamp(offset, 0.f, getMaxScrollOffset()));
}

float ListView::topY() const { return contentSize_.height - inner_->getContentSize().height; }

// With a view of 300 and 1000 of content, topY() is -700; inner_ at -700 gives offset 0, and at 0
// it gives 700.
float ListView::getScrollOffset() const { return inner_ ? inner_->getPositionY() - topY() : 0.f; }

float ListView::getMaxScrollOffset() const { return bottomY() - topY(); }

void ListView::setInnerY(float y) {
    inner_->setPositionY(y);
    // Items come and go from view now, not at the next draw, so touches agree at once.
    if (clipping_) cullChildrenOf(inner_);
    updateScrollBar();
    markSceneDirty();
}

void ListView::jumpToTop() {
    // Stopped first, or the action would go on moving the container away from the new place.
    inner_->stopActionByTag(kScrollActionTag);
    setInnerY(topY());
}

void ListView::jumpToBottom() {
    inner_->stopActionByTag(kScrollActionTag);
    setInnerY(bottomY());
}

void ListView::scrollToTop(float time) { scrollToY(topY(), time); }

void ListView::scrollToBottom(float time) { scrollToY(bottomY(), time); }

void ListView::scrollToY(float y, float time) {
    inner_->stopActionByTag(kScrollActionTag);
    if (time <= 0.f || !inner_->isRunning()) {
        setInnerY(y);
        return;
    }
    // The bar follows the container while the action moves it.
    auto* follow = CallFunc::create([this] { updateScrollBar(); });
    // The callback runs once, after the move has ended. During the move it is draw() that sees y
    // differ from barForY_ and updates the bar.
    auto* move =
        Sequence::create(EaseSineOut::create(MoveTo::create(time, Vec2(inner_->getPositionX(), y))), follow);
    // The tag is how isScrolling() and the stopActionByTag calls find this scroll.
    move->setTag(kScrollActionTag);
    inner_->runAction(move);
}

bool ListView::isScrolling() const {
    return dragging_ || inner_->getActionByTag(kScrollActionTag) != nullptr;
}

// --- scroll bar ----------------------------------------------------------

void ListView::setScrollBarEnabled(bool enabled) {
    scrollBarEnabled_ = enabled;
    updateScrollBar();
}

void ListView::setScrollBarColor(const Color3B& color) { scrollBar_->setColor(color); }

void ListView::setScrollBarWidth(float width) {
    scrollBarWidth_ = width;
    updateScrollBar();
}

Node* ListView::getScrollBar() const { return scrollBar_->isVisible() ? scrollBar_ : nullptr; }

void ListView::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    // Actions move the container without telling the list.
    if (inner_->getPositionY() != barForY_) updateScrollBar();
    Layout::draw(ctx, nodeToWorld, opacity);
}

void ListView::updateScrollBar() {
    // Noted even when no bar is shown, so draw() does not repeat this work until the container
    // moves.
    barForY_ = inner_->getPositionY();
    float view = contentSize_.height;
    float content = inner_->getContentSize().height;
    bool show = scrollBarEnabled_ && content > view + 0.5f && view > 0.f;
    scrollBar_->setVisible(show);
    if (!show) return;
    float track = view - 2 * kBarInset;
    // The bar takes the visible share of the track: view 300 and content 1000 give a track of 296
    // and a length of 88.8. Halfway down, at offset 350 of 700, it sits at y = 2 + 207.2 * 0.5 =
    // 105.6.
    float length = std::max(kMinBarLength, track * view / content);
    // An overscrolled list shortens the bar at that end.
    float offset = getScrollOffset();
    float maxOffset = getMaxScrollOffset();
    float over = offset < 0.f ? -offset : (offset > maxOffset ? offset - maxOffset : 0.f);
    // Pulled 50 past the top, that bar shrinks to 38.8 and its upper edge stays at 298, because
    // share is clamped to 0. It never gets shorter than half of kMinBarLength.
    length = std::max(kMinBarLength / 2.f, length - over);
    float share = maxOffset > 0.f ? std::clamp(offset / maxOffset, 0.f, 1.f) : 0.f;
    float y = kBarInset + (track - length) * (1.f - share);
    scrollBar_->setContentSize(Size(scrollBarWidth_, length));
    scrollBar_->setPosition(Vec2(contentSize_.width - scrollBarWidth_ - kBarInset, y));
}

// --- dragging ------------------------------------------------------------

void ListView::beginDrag(Touch* touch) { dragStartY_ = touch->getLocation().y; }

void ListView::moveDrag(Touch* touch) {
    float dy = touch->getLocation().y - dragStartY_;
    if (!dragging_) {
        if (std::fabs(dy) < kTouchSlop) return;
        // The content follows from where the finger left the slop, without a jump.
        dragging_ = true;
        inner_->stopActionByTag(kScrollActionTag);
        innerStartY_ = inner_->getPositionY();
        // With a slop of 8, a touch that began at 100 and is now at 110 moves the start to 108, so
        // the content moves by 2, not 10.
        dragStartY_ += dy > 0 ? kTouchSlop : -kTouchSlop;
        dy = touch->getLocation().y - dragStartY_;
    }
    float y = innerStartY_ + dy;
    float low = topY(), high = bottomY();
    // With bounce on, half of the distance past an end is kept: 40 too far shows as 20. With it
    // off, the container stops at the end.
    if (y < low) y = bounce_ ? low + (y - low) * kEdgeResistance : low;
    if (y > high) y = bounce_ ? high + (y - high) * kEdgeResistance : high;
    setInnerY(y);
}

void ListView::endDrag(Touch*, bool, bool wasDragging) {
    // There is no momentum: the list stays where the finger left it, and only a position past an
    // end is eased back.
    if (!wasDragging) return;
    float y = inner_->getPositionY();
    float target = std::clamp(y, topY(), bottomY());
    if (target != y) scrollToY(target, kBounceTime);
}

}  // namespace ui
}  // namespace engine
