// What the engine needs from a drawing backend. The SDL backend implements it
// for the window and for the in-memory software target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/render/FontFace.h"
#include "engine/render/Image.h"
#include "engine/render/PictureCodec.h"
#include "engine/render/Texture.h"

namespace engine {

// Corners of a quad in target pixels, y pointing down, in the order
// bottom-left, bottom-right, top-right, top-left of the source picture.
struct Quad {
    Vec2 corner[4];
    // The upright box the corners span.
    Rect bounds() const {
        float x0 = corner[0].x, x1 = x0, y0 = corner[0].y, y1 = y0;
        for (const Vec2& p : corner) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
};

// Drawing: textures, targets and the frame. The backend that draws also
// decodes pictures and opens fonts (PictureCodec, FontSource), so that what
// it decodes lands in its own texture memory.
class RenderBackend : public PictureCodec, public FontSource {
public:
    virtual ~RenderBackend() = default;

    static RenderBackend* current();
    static void setCurrent(RenderBackend* backend);
    // Counts changes of the current backend; what was made on an earlier one
    // may no longer draw.
    static unsigned changes();

    // Size of the screen target in pixels.
    virtual Size getOutputSize() const = 0;

    virtual RefPtr<Texture> createTexture(const Image& image) = 0;
    // A texture holding a picture of logicalWidth x logicalHeight pixels at the
    // image's (smaller) size: source rects stay in logical pixels.
    virtual RefPtr<Texture> createTexture(const Image& image, int /*logicalWidth*/, int /*logicalHeight*/) {
        return createTexture(image);
    }
    // New pixels for a texture made by createTexture, its logical size kept
    // (a picture rebuilt for another drawn size). False when not possible.
    virtual bool replaceTexture(Texture* /*texture*/, const Image& /*image*/) { return false; }
    // Fewer pixels for a texture holding its whole picture: `scale` of its
    // logical size, each region (logical pixels) resampled on its own as
    // loadImageScaled does. False when not possible (the caller decodes).
    virtual bool shrinkTexture(Texture* /*texture*/, float /*scale*/, const std::vector<Rect>& /*regions*/) {
        return false;
    }
    // A texture made before its pixels exist, so a picture can be decoded
    // straight into the texture's own memory off the main thread: width x
    // height ARGB8888 words, pitchWords a row, writable until finishTexture
    // (called on the main thread, also when the pixels never came). Null
    // where textures cannot be written so (the caller decodes as usual).
    virtual RefPtr<Texture> beginTexture(int /*width*/, int /*height*/, int /*logicalWidth*/,
                                         int /*logicalHeight*/, uint32_t** /*pixels*/, int* /*pitchWords*/) {
        return {};
    }
    virtual void finishTexture(Texture* /*texture*/, bool /*opaque*/) {}
    // Whether beginTexture can hand out a texture's memory at all.
    virtual bool writesTexturesInPlace() const { return false; }
    // A texture that can be drawn into with setTarget.
    virtual RefPtr<Texture> createRenderTarget(int width, int height) = 0;

    // null selects the screen.
    virtual void setTarget(Texture* target) = 0;
    virtual void clear(const Color4B& color) = 0;
    // src is in texture pixels, y down from the picture's top.
    virtual void drawTexture(Texture* texture, const Rect& src, const Quad& dst, const Color4B& modulate) = 0;
    virtual void fillQuad(const Quad& dst, const Color4B& color) = 0;
    // Later draws touch only `pixels` of the target (y down); null draws everywhere again.
    virtual void setClip(const Rect* /*pixels*/) {}
    // Reads back the current target.
    virtual bool readPixels(Image& out) = 0;
    // Shows the finished frame (a no-op for the in-memory target).
    virtual void present() = 0;
    // Nothing has been drawn for a while: memory kept only to draw the next
    // frames faster may go.
    virtual void releaseIdleMemory() {}
};

}  // namespace engine
