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
    // Drawn pixels per logical pixel, the largest of the frame being drawn.
    // The texture cache gives a picture that keeps being drawn larger than
    // the pixels it holds more of them, so it stays sharp.
    void noteDraw(float pixelsPerLogical) const {
        if (pixelsPerLogical > frameDraw_) frameDraw_ = pixelsPerLogical;
    }
    // Moves on to the next frame; answers the largest draw when the frame
    // just finished and the one before it agree on it (a lasting size, not a
    // size in the middle of an animation), else 0.
    float frameDraw() const { return frameDraw_; }
    float takeLastingDraw() const {
        const float now = frameDraw_, before = lastFrameDraw_;
        lastFrameDraw_ = now;
        frameDraw_ = 0.f;
        return now > 0.f && now <= before * 1.01f && now >= before * 0.99f ? now : 0.f;
    }

protected:
    Texture(int w, int h, bool opaque) : width_(w), height_(h), opaque_(opaque) {}
    void setOpaque(bool opaque) { opaque_ = opaque; }

private:
    int width_;
    int height_;
    bool opaque_;
    mutable float frameDraw_ = 0.f;
    mutable float lastFrameDraw_ = 0.f;
};

}  // namespace engine
