/*
 * Draws a container's background and keeps its children inside its box when clipping is on.
 * visit() sets the clip rectangle on the context and the backend, runs the normal widget visit and
 * then puts back the clip it found, so nested layouts narrow the area step by step. draw() first
 * hides children lying wholly outside, then paints the colour fill and the picture over it.
 * culled_ records the children hidden this way.
 */
#include "engine/ui/Layout.h"

#include <algorithm>
#include <vector>

#include "engine/render/DrawHelpers.h"

namespace engine {
namespace ui {

Layout::Layout() { touchEnabled_ = false; }

Layout* Layout::create() {
    auto* layout = new Layout();
    layout->autorelease();
    return layout;
}

void Layout::setBackGroundColorType(BackGroundColorType type) {
    colorType_ = type;
    markSceneDirty();
}

void Layout::setBackGroundColor(const Color3B& color) {
    bgColor_ = color;
    colorType_ = BackGroundColorType::Solid;
    markSceneDirty();
}

void Layout::setBackGroundColorOpacity(uint8_t opacity) {
    bgOpacity_ = opacity;
    markSceneDirty();
}

bool Layout::setBackGroundImage(const std::string& frameName) {
    // The RefPtr holds the new picture while it is set up, and bgImage_ changes only on success,
    // so an unknown frame leaves the old picture in place.
    RefPtr<Scale9Sprite> image(Scale9Sprite::createWithSpriteFrameName(frameName, bgCapInsets_));
    if (!image) return false;
    image->setScale9Enabled(bgScale9_);
    bgImage_ = image;
    markSceneDirty();
    return true;
}

void Layout::removeBackGroundImage() {
    bgImage_.reset();
    markSceneDirty();
}

void Layout::setBackGroundImageScale9Enabled(bool enabled) {
    // Kept in bgScale9_ as well, so a picture set later starts with the same setting.
    bgScale9_ = enabled;
    if (bgImage_) bgImage_->setScale9Enabled(enabled);
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets) {
    bgCapInsets_ = capInsets;
    if (bgImage_) bgImage_->setCapInsets(capInsets);
}

void Layout::setClippingEnabled(bool enabled) {
    clipping_ = enabled;
    if (!enabled) {
        for (Node* n : culled_) n->setVisible(true);
        culled_.clear();
    }
    markSceneDirty();
}

void Layout::cullChildrenOf(Node* holder) {
    // Forget children that left the holder, then judge the ones there now.
    std::unordered_set<Node*> still;
    for (Node* child : holder->getChildren()) {
        if (culled_.count(child)) still.insert(child);
    }
    culled_.swap(still);
    AffineTransform holderToSelf = getWorldToNodeTransform().concat(holder->getNodeToWorldTransform());
    Rect view(0, 0, contentSize_.width, contentSize_.height);
    // Only children that were visible go into culled_, so a child the caller hid stays hidden when
    // it comes back into view. Touching an edge counts as outside: in a view 100 wide, a child
    // whose box starts at x = 100 is hidden.
    for (Node* child : holder->getChildren()) {
        const Rect box = holderToSelf.applyToBounds(child->getBoundingBox());
        bool outside = box.getMaxX() <= view.getMinX() || box.getMinX() >= view.getMaxX() ||
                       box.getMaxY() <= view.getMinY() || box.getMinY() >= view.getMaxY();
        if (outside && child->isVisible()) {
            child->setVisible(false);
            culled_.insert(child);
        } else if (!outside && culled_.erase(child)) {
            child->setVisible(true);
        }
    }
}

void Layout::visit(DrawContext& ctx, const AffineTransform& parentToWorld, float parentOpacity) {
    if (!clipping_ || !ctx.backend || !isVisible()) {
        Widget::visit(ctx, parentToWorld, parentOpacity);
        return;
    }
    // The box in target pixels: the layout's corners through its transform.
    AffineTransform toPixels = ctx.pointsToPixels.concat(parentToWorld.concat(getNodeToParentTransform()));
    Rect box = toPixels.applyToBounds(Rect(0, 0, contentSize_.width, contentSize_.height));
    const bool wasClipped = ctx.clipped;
    const Rect outer = ctx.clip;
    if (wasClipped) {
        // Nested clips keep only what both let through.
        const float x0 = std::max(box.getMinX(), outer.getMinX()),
                    y0 = std::max(box.getMinY(), outer.getMinY());
        const float x1 = std::min(box.getMaxX(), outer.getMaxX()),
                    y1 = std::min(box.getMaxY(), outer.getMaxY());
        // Boxes that do not meet give an empty clip, not a negative size: 150..200 inside 0..100
        // gives x0 = 150, x1 = 100 and width 0.
        box = Rect(x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0));
    }
    ctx.clipped = true;
    ctx.clip = box;
    ctx.backend->setClip(&box);
    Widget::visit(ctx, parentToWorld, parentOpacity);
    ctx.clipped = wasClipped;
    ctx.clip = outer;
    ctx.backend->setClip(wasClipped ? &outer : nullptr);
}

void Layout::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    // Culling comes before the early return, so visibility stays right even with no backend or at
    // zero opacity.
    if (clipping_) cullChildrenOf(clippedHolder());
    if (!ctx.backend || opacity <= 0.f) return;
    Rect all(0, 0, contentSize_.width, contentSize_.height);
    if (colorType_ == BackGroundColorType::Solid)
        ctx.backend->fillQuad(quadForRect(ctx, nodeToWorld, all),
                              modulateColor(bgColor_, opacity * bgOpacity_ / 255.f));
    if (bgImage_) {
        // The picture is not a child, so nothing else resizes it; it catches up with the layout's
        // size here.
        if (bgImage_->getContentSize() != contentSize_) bgImage_->setPreferredSize(contentSize_);
        bgImage_->draw(ctx, nodeToWorld, opacity);
    }
}

}  // namespace ui
}  // namespace engine
