/*
 * Draws one picture stretched over the node's content size by cutting it into a three by three
 * grid. The factories start from the plain create() and pass the picture through setSpriteFrame(),
 * where the size may follow it. The setters only store state and mark the scene dirty; the cuts
 * are worked out afresh in draw(), so the order of setting frame, insets and size does not affect
 * the slicing. Insets and sizes are in points, while the source rectangle is in texture pixels,
 * and draw() converts between them.
 */
#include "engine/ui/Scale9Sprite.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/render/DrawHelpers.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace ui {

Scale9Sprite* Scale9Sprite::create() {
    auto* sprite = new Scale9Sprite();
    sprite->setAnchorPoint(Vec2(0.5f, 0.5f));
    sprite->autorelease();
    return sprite;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
    if (!frame) {
        log("Scale9Sprite: no sprite frame");
        return nullptr;
    }
    Scale9Sprite* sprite = create();
    sprite->setSpriteFrame(frame);
    sprite->setCapInsets(capInsets);
    return sprite;
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& frameName, const Rect& capInsets) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame) {
        log("Scale9Sprite: no sprite frame named \"%s\"", frameName.c_str());
        return nullptr;
    }
    // The frame was checked above, so this cannot return null. The name is stored here because
    // setSpriteFrame() leaves sourceName_ alone.
    Scale9Sprite* sprite = createWithSpriteFrame(frame, capInsets);
    sprite->sourceName_ = frameName;
    return sprite;
}

Scale9Sprite* Scale9Sprite::create(const std::string& filename, const Rect& capInsets) {
    Scale9Sprite* sprite = create();
    // The sprite is already autoreleased, so returning null on a failed load does not leak it.
    if (!sprite->setFile(filename)) return nullptr;
    sprite->setCapInsets(capInsets);
    return sprite;
}

void Scale9Sprite::setSpriteFrame(SpriteFrame* frame) {
    frame_.reset(frame);
    // Calls the base version on purpose: this class's own setContentSize() would set sizeSet_, and
    // the size would then stay with the first picture instead of following later ones.
    if (frame && !sizeSet_) Node::setContentSize(frame->getOriginalSize());
    markSceneDirty();
}

bool Scale9Sprite::setSpriteFrameName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame) {
        log("Scale9Sprite: no sprite frame named \"%s\"", frameName.c_str());
        return false;
    }
    sourceName_ = frameName;
    setSpriteFrame(frame);
    return true;
}

bool Scale9Sprite::setFile(const std::string& filename) {
    Texture* texture = TextureCache::getInstance()->addImage(filename);
    // On failure the old picture, name and size all stay as they were.
    if (!texture) return false;
    sourceName_ = filename;
    setSpriteFrame(
        SpriteFrame::create(texture, Rect(0, 0, texture->getPixelsWide(), texture->getPixelsHigh())));
    return true;
}

void Scale9Sprite::setCapInsets(const Rect& capInsets) {
    capInsets_ = capInsets;
    markSceneDirty();
}

void Scale9Sprite::setPreferredSize(const Size& size) { setContentSize(size); }

void Scale9Sprite::setContentSize(const Size& size) {
    // From here on a new picture no longer changes the size, whether the call came from outside or
    // through setPreferredSize().
    sizeSet_ = true;
    Node::setContentSize(size);
    markSceneDirty();
}

void Scale9Sprite::setScale9Enabled(bool enabled) {
    scale9_ = enabled;
    markSceneDirty();
}

Size Scale9Sprite::getOriginalSize() const { return frame_ ? frame_->getOriginalSize() : Size(); }

void Scale9Sprite::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    if (!ctx.backend || !frame_ || opacity <= 0.f || contentSize_.width <= 0 || contentSize_.height <= 0)
        return;
    Texture* texture = frame_->getTexture();
    if (!texture) return;
    const Rect& src = frame_->getRectInPixels();
    Color4B colour = modulateColor(color_, opacity);
    Size original = frame_->getOriginalSize();
    // An original size of zero must also take this path, because the slicing below divides by it.
    if (!scale9_ || original.width <= 0 || original.height <= 0) {
        ctx.backend->drawTexture(
            texture, src, quadForRect(ctx, nodeToWorld, Rect(0, 0, contentSize_.width, contentSize_.height)),
            colour);
        return;
    }
    Rect centre = capInsets_;
    // With no usable centre, a 60 by 60 picture gets the centre (20, 20, 20, 20), which leaves
    // 20-point borders on all sides.
    if (centre.size.width <= 0 || centre.size.height <= 0)
        centre =
            Rect(original.width / 3.f, original.height / 3.f, original.width / 3.f, original.height / 3.f);
    // The left border is settled first and the right one gets at most what remains, so the two
    // never exceed the picture. In a 60-point wide picture, a centre from 50 to 80 gives left 50
    // and right -20, clamped to 0.
    float left = std::clamp(centre.getMinX(), 0.f, original.width);
    float right = std::clamp(original.width - centre.getMaxX(), 0.f, original.width - left);
    float top = std::clamp(centre.getMinY(), 0.f, original.height);
    float bottom = std::clamp(original.height - centre.getMaxY(), 0.f, original.height - top);

    // Borders shrink together when the panel is smaller than its corners.
    float sx = left + right > contentSize_.width ? contentSize_.width / (left + right) : 1.f;
    // Borders of 20 and 20 in a panel 30 high give 30 / 40 = 0.75, so each becomes 15 and the
    // middle row has no height. The sum is above a positive height whenever it divides, so it
    // cannot be zero.
    float sy = top + bottom > contentSize_.height ? contentSize_.height / (top + bottom) : 1.f;
    const float dstX[4] = {0.f, left * sx, contentSize_.width - right * sx, contentSize_.width};
    // Rows from the top of the picture down, as the texture is addressed.
    const float dstY[4] = {contentSize_.height, contentSize_.height - top * sy, bottom * sy, 0.f};
    // Pixels per point: a region 120 pixels wide for a 60-point picture gives 2, so a 20-point
    // border covers 40 pixels.
    const float kx = src.size.width / original.width;
    const float ky = src.size.height / original.height;
    const float srcX[4] = {src.getMinX(), src.getMinX() + left * kx, src.getMaxX() - right * kx,
                           src.getMaxX()};
    const float srcY[4] = {src.getMinY(), src.getMinY() + top * ky, src.getMaxY() - bottom * ky,
                           src.getMaxY()};

    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            float w = dstX[col + 1] - dstX[col];
            float h = dstY[row] - dstY[row + 1];
            float sw = srcX[col + 1] - srcX[col];
            float sh = srcY[row + 1] - srcY[row];
            // Slices without area are left out, such as the middle of a shrunken panel or a border
            // whose inset is zero.
            if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) continue;
            // Node y grows upwards, so the rectangle starts at the row's lower edge, which is the
            // next entry of dstY.
            Rect dst(dstX[col], dstY[row + 1], w, h);
            ctx.backend->drawTexture(texture, Rect(srcX[col], srcY[row], sw, sh),
                                     quadForRect(ctx, nodeToWorld, dst), colour);
        }
    }
}

}  // namespace ui
}  // namespace engine
