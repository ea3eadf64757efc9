// Turns a rectangle of node space into target pixels.
#pragma once

#include <algorithm>
#include <cmath>

#include "engine/nodes/Node.h"
#include "engine/render/RenderBackend.h"

namespace engine {

// The right-hand transform applies first: node to world, then world to pixels. Corner order must
// match what Quad documents.
inline Quad quadForRect(const DrawContext& ctx, const AffineTransform& nodeToWorld, const Rect& local) {
    AffineTransform t = ctx.pointsToPixels.concat(nodeToWorld);
    Quad q;
    q.corner[0] = t.apply(Vec2(local.getMinX(), local.getMinY()));
    q.corner[1] = t.apply(Vec2(local.getMaxX(), local.getMinY()));
    q.corner[2] = t.apply(Vec2(local.getMaxX(), local.getMaxY()));
    q.corner[3] = t.apply(Vec2(local.getMinX(), local.getMaxY()));
    return q;
}

// Clamping first keeps the result within a byte; an opacity of 0.5 gives 127.5, which rounds to
// alpha 128.
inline Color4B modulateColor(const Color3B& color, float opacity) {
    float a = std::clamp(opacity, 0.f, 1.f) * 255.f;
    return Color4B(color.r, color.g, color.b, static_cast<uint8_t>(std::lround(a)));
}

}  // namespace engine
