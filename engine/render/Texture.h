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
    // The largest lasting draw since the scene last changed (0: none), so a
    // picture given more pixels for one screen can give them back on the next;
    // animations passing through a size do not count.
    float sceneDraw() const { return sceneDraw_; }
    void noteLastingDraw(float pixelsPerLogical) const {
        if (pixelsPerLogical > sceneDraw_) sceneDraw_ = pixelsPerLogical;
    }
    // Sizes drawn for the scene before do not count as lasting ones for the next.
    void newScene() const {
        sceneDraw_ = frameDraw_ = lastFrameDraw_ = 0.f;
        sameFrames_ = 0;
    }
    // Frames in a row that must agree on the largest draw for it to count as
    // lasting: a tile's pop stays at its peak size (drawn at whole steps) for
    // two or three frames, and rebuilding a sheet for it would be wasted.
    static constexpr int kLastingFrames = 5;
    // Moves on to the next frame; answers the largest draw when the frame
    // just finished and the ones before it agree on it (a lasting size, not a
    // size in the middle of an animation), else 0.
    float frameDraw() const { return frameDraw_; }
    float takeLastingDraw() const {
        const float now = frameDraw_, before = lastFrameDraw_;
        lastFrameDraw_ = now;
        frameDraw_ = 0.f;
        sameFrames_ = now > 0.f && now <= before * 1.01f && now >= before * 0.99f ? sameFrames_ + 1 : 0;
        const float lasting = sameFrames_ + 1 >= kLastingFrames ? now : 0.f;
        noteLastingDraw(lasting);
        return lasting;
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
    mutable int sameFrames_ = 0;  // frames before this one that drew its largest size
    mutable float sceneDraw_ = 0.f;
};

}  // namespace engine
