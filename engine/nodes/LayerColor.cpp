#include "engine/nodes/LayerColor.h"

#include "engine/render/DrawHelpers.h"
#include "engine/runtime/Director.h"

namespace engine {

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
    auto* layer = new LayerColor();
    layer->setColor(Color3B(color.r, color.g, color.b));
    // The colour's alpha becomes the node's opacity, so it fades with its parents: alpha 128 under
    // opaque parents reaches draw as about 0.5.
    layer->setOpacity(color.a);
    layer->setContentSize(Size(width, height));
    layer->setIgnoreAnchorPointForPosition(true);
    layer->autorelease();
    return layer;
}

LayerColor* LayerColor::create(const Color4B& color) {
    Size win = Director::getInstance()->getWinSize();
    return create(color, win.width, win.height);
}

void LayerColor::draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) {
    if (!ctx.backend || opacity <= 0.f) return;
    ctx.backend->fillQuad(quadForRect(ctx, nodeToWorld, Rect(0, 0, contentSize_.width, contentSize_.height)),
                          modulateColor(color_, opacity));
}

}  // namespace engine
