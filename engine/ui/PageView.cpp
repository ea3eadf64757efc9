#include "engine/ui/PageView.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace ui {

namespace {
constexpr int kScrollActionTag = 0x9a6e;
constexpr float kFlickTime = 0.3f;    // seconds
constexpr float kFlickShare = 0.05f;  // of the width
constexpr float kEdgeResistance = 0.5f;
constexpr float kDotSize = 8.f;
}  // namespace

PageView::PageView() {
    touchEnabled_ = true;
    clipping_ = true;
    inner_ = Node::create();
    addChild(inner_, 0);
    indicator_ = Node::create();
    indicator_->setVisible(false);
    addChild(indicator_, 10);
}

PageView* PageView::create() {
    auto* view = new PageView();
    view->autorelease();
    return view;
}

Layout* PageView::getItem(int index) const {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

void PageView::addPage(Layout* page) { insertPage(page, static_cast<int>(pages_.size())); }

void PageView::insertPage(Layout* page, int index) {
    if (!page) return;
    if (std::find(pages_.begin(), pages_.end(), page) != pages_.end()) {
        log("PageView: page is already in the view");
        return;
    }
    int count = static_cast<int>(pages_.size());
    index = std::clamp(index, 0, count);
    pages_.insert(pages_.begin() + index, page);
    inner_->addChild(page);
    // A page put at or before the current one shifts it, so the same page stays in view: with
    // current_ at 1, inserting at 0 makes it 2. reported_ follows because a new number is not a
    // page turn. The first page ever added leaves current_ at 0.
    if (count > 0 && index <= current_) {
        ++current_;
        reported_ = current_;
    }
    placePages();
    rebuildIndicator();
}

void PageView::removePage(Layout* page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (it != pages_.end()) removePageAtIndex(static_cast<int>(it - pages_.begin()));
}

void PageView::removePageAtIndex(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return;
    Layout* page = pages_[static_cast<size_t>(index)];
    pages_.erase(pages_.begin() + index);
    // Dropped from culled_ before removeChild, which may release the last reference to the page.
    culled_.erase(page);
    inner_->removeChild(page);
    // Removing an earlier page moves current_ down by one, and so does removing the last page
    // while it is shown: of 4 pages with current_ at 3, 3 remain and current_ becomes 2. Removing
    // a shown page further forward keeps the number, so the next page takes its place. No TURNING
    // is sent for either.
    if (index < current_ || current_ >= static_cast<int>(pages_.size())) current_ = std::max(0, current_ - 1);
    reported_ = current_;
    placePages();
    rebuildIndicator();
}

void PageView::removeAllPages() {
    for (Layout* page : pages_) inner_->removeChild(page);
    pages_.clear();
    culled_.clear();
    current_ = reported_ = 0;
    placePages();
    rebuildIndicator();
}

void PageView::placePages() {
    const Size& size = contentSize_;
    for (size_t i = 0; i < pages_.size(); ++i) {
        Layout* page = pages_[i];
        page->setContentSize(size);
        // A position refers to the anchor point, so the anchor's share of the scaled size is added
        // to the page's slot. At width 300, anchor 0.5 and scale 1, page 2 is placed at x = 600 +
        // 150 = 750. A page that ignores its anchor is placed by its corner.
        Vec2 anchor = page->isIgnoreAnchorPointForPosition() ? Vec2() : page->getAnchorPoint();
        page->setPosition(Vec2(static_cast<float>(i) * size.width + anchor.x * size.width * page->getScaleX(),
                               anchor.y * size.height * page->getScaleY()));
    }
    // A move still running would pull the container away from the page it is now placed on.
    inner_->stopActionByTag(kScrollActionTag);
    inner_->setPosition(Vec2(offsetForPage(current_), 0));
    // Pages come and go from view now, not at the next draw, so touches agree at once.
    if (clipping_) cullChildrenOf(inner_);
    markSceneDirty();
}

void PageView::setContentSize(const Size& size) {
    Layout::setContentSize(size);
    // The default place, centred near the bottom edge, follows the width until
    // setIndicatorPosition() has been called. It must be set before rebuildIndicator() reads it.
    if (!indicatorPosSet_) indicatorPos_ = Vec2(size.width / 2.f, 15.f);
    if (inner_) {
        placePages();
        rebuildIndicator();
    }
}

void PageView::setCurrentPageIndex(int index) {
    if (pages_.empty()) return;
    current_ = std::clamp(index, 0, static_cast<int>(pages_.size()) - 1);
    // Moves there without animation and stops any running scroll; settled() then reports the page
    // if it is a new one.
    placePages();
    refreshIndicator();
    settled();
}

bool PageView::isScrolling() const {
    return dragging_ || inner_->getActionByTag(kScrollActionTag) != nullptr;
}

void PageView::scrollToPage(int index, float time) {
    if (pages_.empty()) return;
    // current_ changes before the move starts, so the dots show the target at once, and a drag
    // that catches the scroll counts from the page it was heading for.
    current_ = std::clamp(index, 0, static_cast<int>(pages_.size()) - 1);
    refreshIndicator();
    inner_->stopActionByTag(kScrollActionTag);
    Vec2 target(offsetForPage(current_), 0);
    if (time <= 0.f || !inner_->isRunning()) {
        inner_->setPosition(target);
        settled();
        return;
    }
    // The callback reports the page once the move is done. If the action is stopped early it does
    // not run, and the next settled() compares with the last page reported: going from 0 towards 1
    // and back to 0 sends nothing.
    auto* move = Sequence::create(EaseSineOut::create(MoveTo::create(time, target)),
                                  CallFunc::create([this] { settled(); }));
    move->setTag(kScrollActionTag);
    inner_->runAction(move);
}

void PageView::settled() {
    if (reported_ == current_) return;
    // Set before the callback, so a callback that changes the page again starts from the right
    // value.
    reported_ = current_;
    if (callback_) {
        // The callback may release the view or replace callback_; the reference and the copy keep
        // both alive until the call returns.
        RefPtr<PageView> keep(this);
        Callback callback = callback_;
        callback(this, EventType::TURNING);
    }
}

// --- dragging ------------------------------------------------------------

void PageView::beginDrag(Touch* touch) {
    dragStartX_ = touch->getLocation().x;
    // Time counts from the touch, not from leaving the slop, so a finger that rests before moving
    // does not make a flick.
    dragStartTime_ = Director::getInstance()->getTotalTime();
}

void PageView::moveDrag(Touch* touch) {
    float dx = touch->getLocation().x - dragStartX_;
    if (!dragging_) {
        if (std::fabs(dx) < kTouchSlop) return;
        // The page follows from where the finger left the slop, without a jump.
        dragging_ = true;
        inner_->stopActionByTag(kScrollActionTag);
        innerStartX_ = inner_->getPositionX();
        // The slop is taken off in the direction of the drag, so the page starts from where it is
        // instead of leaping by that distance.
        dragStartX_ += dx > 0 ? kTouchSlop : -kTouchSlop;
        dx = touch->getLocation().x - dragStartX_;
    }
    float x = innerStartX_ + dx;
    float minX = offsetForPage(static_cast<int>(pages_.size()) - 1), maxX = 0.f;
    // Past the first or last page only half of the extra distance is kept: a drag to x = 40 shows
    // as 20.
    if (x > maxX) x = maxX + (x - maxX) * kEdgeResistance;
    if (x < minX) x = minX + (x - minX) * kEdgeResistance;
    inner_->setPositionX(x);
    markSceneDirty();
}

void PageView::endDrag(Touch*, bool cancelled, bool wasDragging) {
    if (!wasDragging || pages_.empty()) return;
    int target = current_;
    if (!cancelled) {
        // Measured from where the page was when the finger took it.
        float moved = inner_->getPositionX() - innerStartX_;
        float width = contentSize_.width;
        double held = Director::getInstance()->getTotalTime() - dragStartTime_;
        // At width 300 a flick needs at least 15 of movement in under 0.3 seconds. A slower drag
        // has to pass threshold_ times the width.
        bool flick = held < kFlickTime && std::fabs(moved) >= kFlickShare * width;
        if (moved < -threshold_ * width || (flick && moved < 0)) target = current_ + 1;
        if (moved > threshold_ * width || (flick && moved > 0)) target = current_ - 1;
    }
    // A drag turns one page at most, and a cancelled one returns to current_. The target may be -1
    // or one past the end; scrollToPage() clamps it, which eases the edge page back into place.
    scrollToPage(target);
}

// --- indicator -----------------------------------------------------------

void PageView::setIndicatorEnabled(bool enabled) {
    indicatorEnabled_ = enabled;
    // The dots are kept up to date while hidden, so showing them needs no rebuild.
    indicator_->setVisible(enabled);
    markSceneDirty();
}

void PageView::setIndicatorPosition(const Vec2& position) {
    indicatorPos_ = position;
    indicatorPosSet_ = true;
    rebuildIndicator();
}

void PageView::setIndicatorSpacing(float spacing) {
    indicatorSpacing_ = spacing;
    rebuildIndicator();
}

void PageView::setIndicatorIndexNodesTexture(const std::string& frameName) {
    indicatorFrame_ = frameName;
    rebuildIndicator();
}

void PageView::setIndicatorSelectedIndexColor(const Color3B& color) {
    indicatorSelected_ = color;
    refreshIndicator();
}

void PageView::setIndicatorIndexNodesColor(const Color3B& color) {
    indicatorNormal_ = color;
    refreshIndicator();
}

void PageView::setIndicatorIndexNodesScale(float scale) {
    indicatorScale_ = scale;
    refreshIndicator();
}

void PageView::rebuildIndicator() {
    if (!indicator_) return;
    indicator_->removeAllChildren();
    size_t count = pages_.size();
    for (size_t i = 0; i < count; ++i) {
        Sprite* dot = nullptr;
        if (!indicatorFrame_.empty()) dot = Sprite::createWithSpriteFrameName(indicatorFrame_);
        // With no frame name, or one that yields no sprite, the dot is a plain square of kDotSize.
        if (!dot) {
            dot = Sprite::create();
            dot->setTextureRect(Rect(0, 0, kDotSize, kDotSize));
        }
        // Centres the row on indicatorPos_: with a spacing of 20, three dots go to -20, 0 and 20,
        // and four to -30, -10, 10 and 30.
        float x = (static_cast<float>(i) - (static_cast<float>(count) - 1.f) / 2.f) * indicatorSpacing_;
        dot->setPosition(Vec2(indicatorPos_.x + x, indicatorPos_.y));
        indicator_->addChild(dot);
    }
    refreshIndicator();
}

void PageView::refreshIndicator() {
    const auto& dots = indicator_->getChildren();
    // Relies on the dots being indicator_'s only children, in page order, as rebuildIndicator()
    // adds them.
    for (size_t i = 0; i < dots.size(); ++i) {
        dots[i]->setColor(static_cast<int>(i) == current_ ? indicatorSelected_ : indicatorNormal_);
        dots[i]->setScale(indicatorScale_);
    }
    markSceneDirty();
}

}  // namespace ui
}  // namespace engine
