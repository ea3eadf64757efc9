// A filled rectangle the size of its content.
#pragma once

#include "engine/nodes/Node.h"

namespace engine {

class LayerColor : public Node {
public:
    static LayerColor* create(const Color4B& color, float width, float height);
    static LayerColor* create(const Color4B& color);  // window-sized
    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;

protected:
    LayerColor() = default;
};

}  // namespace engine
