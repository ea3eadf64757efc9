/*
 * Builds picture nodes and draws each as a single quad. The create functions pass through
 * makeSprite, which settles ownership; files and textures are first wrapped in a SpriteFrame, so
 * every picture ends up in setSpriteFrame. That call takes the node's content size from the frame,
 * and draw stretches the frame's pixels over the content size, or fills it with plain colour when
 * no frame is set.
 */
#include "engine/nodes/Sprite.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/DrawHelpers.h"
#include "engine/render/TextureCache.h"

namespace engine {

namespace {
// Expects a sprite fresh from new. A failed init deletes it directly, since it is not in the
// autorelease pool yet; otherwise the pool takes over, so a caller that keeps the sprite must
// retain it.
template <class Init>
Sprite* makeSprite(Sprite* sprite, Init init) {
    if (!init(sprite)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}
}  // namespace

// The constructor is protected; this subclass only exists to reach it.
struct SpriteFactory : Sprite {
    static Sprite* make() { return new SpriteFactory(); }
};

Sprite* Sprite::create() {
    return makeSprite(SpriteFactory::make(), [](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& filename) {
    return makeSprite(SpriteFactory::make(), [&](Sprite* s) { return s->initWithFile(filename); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame) {
        log("Sprite: no sprite frame named \"%s\"", frameName.c_str());
        return nullptr;
    }
    Sprite* sprite = createWithSpriteFrame(frame);
    if (sprite) sprite->sourceName_ = frameName;
    return sprite;
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
    return makeSprite(SpriteFactory::make(), [&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    return makeSprite(SpriteFactory::make(), [&](Sprite* s) { return s->initWithTexture(texture); });
}

bool Sprite::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

bool Sprite::initWithFile(const std::string& filename) {
    Texture* texture = TextureCache::getInstance()->addImage(filename);
    if (!texture) return false;
    sourceName_ = filename;
    return initWithTexture(texture);
}

bool Sprite::initWithTexture(Texture* texture) {
    if (!texture) return false;
    return initWithSpriteFrame(
        SpriteFrame::create(texture, Rect(0, 0, texture->getPixelsWide(), texture->getPixelsHigh())));
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
    if (!frame) return false;
    // Virtual, so a subclass's init runs here, before the new frame is set.
    init();
    setSpriteFrame(frame);
    return true;
}

// Null drops the picture but keeps the size, so draw then fills a coloured rectangle as large as
// the old picture.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
    frame_.reset(frame);
    if (frame) {
        Size size = frame->getOriginalSize();
        textureRect_ = Rect(0, 0, size.width, size.height);
        setContentSize(size);
    }
    markSceneDirty();
}

bool Sprite::setSpriteFrame(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame) {
        log("Sprite: no sprite frame named \"%s\"", frameName.c_str());
        return false;
    }
    sourceName_ = frameName;
    setSpriteFrame(frame);
    return true;
}

Texture* Sprite::getTexture() const { return frame_ ? frame_->getTexture() : nullptr; }

void Sprite::setTextureRect(const Rect& rect) {
    textureRect_ = rect;
    setContentSize(rect.size);
    markSceneDirty();
}

void Sprite::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    if (!ctx.backend || opacity <= 0.f || contentSize_.width <= 0 || contentSize_.height <= 0) return;
    AffineTransform toWorld = nodeToWorld;
    if (drawnScaleSteps_ > 0 && scaleX_ != 0.f && scaleY_ != 0.f) {
        const float steps = static_cast<float>(drawnScaleSteps_);
        // nodeToWorld already holds the node's scale, so only the correction is worked out: with 8
        // steps, 1.3 becomes 10.4, rounds to 10, giving 1.25, and kx is 1.25 / 1.3, about 0.96.
        const float kx = std::round(scaleX_ * steps) / steps / scaleX_,
                    ky = std::round(scaleY_ * steps) / steps / scaleY_;
        // A scale under half a step rounds to nothing: 0.05 with 8 steps gives 0.4, so 0.
        if (kx == 0.f || ky == 0.f) return;
        // Scaled again about the anchor, which stays where the node's own scale puts it.
        const Vec2 anchor = ignoreAnchor_ ? Vec2() : getAnchorPointInPoints();
        AffineTransform around;
        around.a = kx;
        around.d = ky;
        // Keeps the anchor fixed: for x = 50 and kx = 0.96, tx is 2, and 50 * 0.96 + 2 is 50
        // again.
        around.tx = anchor.x * (1.f - kx);
        around.ty = anchor.y * (1.f - ky);
        toWorld = nodeToWorld.concat(around);
    }
    Quad quad = quadForRect(ctx, toWorld, Rect(0, 0, contentSize_.width, contentSize_.height));
    Color4B colour = modulateColor(color_, opacity);
    if (frame_) {
        // A frame whose picture cannot be loaded draws nothing; it does not fall back to the
        // coloured rectangle.
        if (Texture* texture = frame_->getTexture())
            ctx.backend->drawTexture(texture, frame_->getRectInPixels(), quad, colour);
    } else {
        ctx.backend->fillQuad(quad, colour);
    }
}

}  // namespace engine
