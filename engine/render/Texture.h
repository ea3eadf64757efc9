// A picture living on the render backend. Created by RenderBackend only.
#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Types.h"

namespace engine {

class Texture : public Ref {
public:
    // Logical size: what source rects are measured in. The backend may hold
    // fewer pixels (the picture at the size it is drawn).
    int getPixelsWide() const { return width_; }
    int getPixelsHigh() const { return height_; }
    // No transparent pixel anywhere: the backend may draw it without blending.
    bool isOpaque() const { return opaque_; }
    // Size in design points at the director's content scale factor.
    Size getContentSize() const;

protected:
    Texture(int w, int h, bool opaque) : width_(w), height_(h), opaque_(opaque) {}
    void setOpaque(bool opaque) { opaque_ = opaque; }

private:
    int width_;
    int height_;
    bool opaque_;
};

}  // namespace engine
