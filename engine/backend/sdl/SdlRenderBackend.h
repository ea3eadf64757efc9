// RenderBackend over SDL_Renderer, drawing into a window or into an in-memory
// software screen (headless runs, tests). It does not init SDL or own the window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/backend/sdl/SdlVariantCache.h"
#include "engine/render/RenderBackend.h"

struct SDL_Rect;
struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Texture;
struct SDL_Window;

namespace engine {

class SdlRenderBackend;

// A texture on one SdlRenderBackend. It becomes inert (draws nothing) when
// its backend is destroyed first, so engine objects may outlive the renderer.
class SdlTexture : public Texture {
public:
    ~SdlTexture() override;
    SDL_Texture* handle() const { return handle_; }
    bool isRenderTarget() const { return renderTarget_; }
    // Pixels held, which may be fewer than the logical size (a picture kept at its drawn size).
    int storedWidth() const { return storedWidth_; }
    int storedHeight() const { return storedHeight_; }

private:
    friend class SdlRenderBackend;
    SdlTexture(SdlRenderBackend* owner, SDL_Texture* handle, int w, int h, bool opaque, bool renderTarget,
               uint64_t id)
        : Texture(w, h, opaque),
          owner_(owner),
          handle_(handle),
          renderTarget_(renderTarget),
          id_(id),
          storedWidth_(w),
          storedHeight_(h) {}

    SdlRenderBackend* owner_;
    SDL_Texture* handle_;
    bool renderTarget_;
    uint64_t id_;              // unique per backend for its lifetime, unlike the address
    int blendMode_ = -1;       // last SDL_BlendMode set, -1 before the first draw
    uint64_t generation_ = 0;  // bumped when the pixels are replaced
    bool locked_ = false;      // handed out by beginTexture, not yet finished
    int storedWidth_;
    int storedHeight_;
};

class SdlRenderBackend : public RenderBackend {
public:
    // The headless screen is itself a render-target texture on a software
    // renderer, so resizing replaces only that texture and every other
    // texture stays valid. Needs no display and no SDL_INIT_VIDEO.
    static std::unique_ptr<SdlRenderBackend> createHeadless(int width, int height, std::string* error);
    // mode: "auto" (accelerated, else software), "gpu" (accelerated only) or "software".
    static std::unique_ptr<SdlRenderBackend> createForWindow(SDL_Window* window, const std::string& mode,
                                                             std::string* error);
    ~SdlRenderBackend() override;

    bool isHeadless() const { return window_ == nullptr; }
    // Headless: a new screen of this size (contents cleared). Windows are
    // resized through SdlHost and only re-read their drawable size here.
    bool resize(int width, int height);
    // Driver name as SDL reports it ("software", "opengl", ...).
    std::string rendererName() const;
    bool saveJpg(const Image& image, const std::string& path, int quality);
    // Prepared variants currently held (software renderer only; see SdlVariantCache).
    size_t variantCount() const;
    size_t variantBytes() const;

    Size getOutputSize() const override;
    RefPtr<Texture> createTexture(const Image& image) override;
    RefPtr<Texture> createTexture(const Image& image, int logicalWidth, int logicalHeight) override;
    bool replaceTexture(Texture* texture, const Image& image) override;
    bool shrinkTexture(Texture* texture, float scale, const std::vector<Rect>& regions) override;
    RefPtr<Texture> createRenderTarget(int width, int height) override;
    bool loadImage(const std::string& path, Image& out) override;
    bool loadImageScaled(const std::string& path, float scale, const std::vector<Rect>& regions, Image& out,
                         int* fullWidth, int* fullHeight) override;
    bool readImageSize(const std::string& path, int& width, int& height) override;
    RefPtr<Texture> beginTexture(int width, int height, int logicalWidth, int logicalHeight,
                                 uint32_t** pixels, int* pitchWords) override;
    void finishTexture(Texture* texture, bool opaque) override;
    bool writesTexturesInPlace() const override { return variants_ != nullptr; }
    bool loadImageInto(const std::string& path, int width, int height, const std::vector<Rect>& regions,
                       const std::function<PixelBlock()>& where, bool* opaque) override;
    bool decodeImage(const std::string& bytes, Image& out) override;
    bool savePng(const Image& image, const std::string& path, PngChannels channels) override;
    std::unique_ptr<FontFace> openFont(const std::string& path, int pixelSize) override;

    void setTarget(Texture* target) override;
    void clear(const Color4B& color) override;
    void drawTexture(Texture* texture, const Rect& src, const Quad& dst, const Color4B& modulate) override;
    void setClip(const Rect* pixels) override;
    void fillQuad(const Quad& dst, const Color4B& color) override;
    bool readPixels(Image& out) override;
    void present() override;
    void releaseIdleMemory() override;
    // Off: every frame is drawn in full (comparisons in tests). On by default
    // on the software renderer.
    void setStaticLayer(bool on);
    bool hasStaticLayer() const { return layer_ != nullptr; }
    // Draws the static layer holds in place of drawing them (0 without one).
    size_t staticLayerDraws() const { return layer_ ? layerCalls_.size() : 0; }
    // The window no longer shows what was drawn (uncovered, shown again): the
    // next present() shows the whole screen.
    void invalidateScreen();

    struct PixelBox {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const PixelBox& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
    };
    // What the last present() showed: the whole screen, or only these boxes
    // (none when nothing changed). Also kept headless, where nothing is shown.
    bool lastPresentWasFull() const { return shownFull_; }
    const std::vector<PixelBox>& lastPresentBoxes() const { return shownBoxes_; }

private:
    friend class SdlTexture;
    SdlRenderBackend(SDL_Window* window, SDL_Renderer* renderer, SDL_Surface* baseSurface);
    void forget(SdlTexture* texture);
    SdlTexture* ours(Texture* texture) const;
    struct DrawCall {
        enum class Kind { Clear, Texture, Fill };
        Kind kind = Kind::Clear;
        SdlTexture* texture = nullptr;  // within its own frame; null once the texture is gone
        bool cacheable = true;          // not a render target (those change behind our back)
        uint64_t textureId = 0;
        uint64_t generation = 0;
        Rect src;
        Quad dst;
        Color4B colour;
        bool clipped = false;
        PixelBox clip;
        bool operator==(const DrawCall& o) const;
        SDL_Rect reach() const;  // pixels it may touch
    };
    // Where the frame being drawn stands against the layer.
    enum class Phase {
        Off,     // drawn as it comes
        Run,     // so far the layer's opening run: held back
        Over,    // the layer is on the screen: its later draws are skipped
        Repair,  // it turned out not to fit: drawn where it differs at its end
    };
    void submit(const DrawCall& call);
    void execute(const DrawCall& call);
    void endRun(size_t held);
    void redrawFrame();
    void flushScreen();
    void finishFrame();
    bool overlapsMoving(const DrawCall& call) const;
    void keepStaticLayer();
    void restoreFromLayer();
    void drawPending();
    void opaqueCoverOf(const DrawCall& call, std::vector<SDL_Rect>& out);
    bool updateLayerInPlace(const std::vector<DrawCall>& kept);
    void repairFrame();
    static void addDifferences(const std::vector<DrawCall>& before, const std::vector<DrawCall>& now,
                               std::vector<SDL_Rect>& boxes);
    bool drawInBoxes(const std::vector<DrawCall>& calls, std::vector<SDL_Rect>& boxes);
    bool exactWhenClipped(const DrawCall& call) const;
    void showFrame();
    void screenChangedEverywhere();
    void dropStaticLayer();
    void clearNow(const Color4B& color);
    void drawTextureNow(SdlTexture* texture, const Rect& src, const Quad& dst, const Color4B& modulate);
    void fillQuadNow(const Quad& dst, const Color4B& color);
    void setBlendMode(SdlTexture* texture, int mode);
    SDL_Texture* upload(const Image& image);
    void drawGeometry(SDL_Texture* texture, const Quad& dst, const Color4B& color, const float* uv);
    // The variants a picture may be drawn from: at the size of its box (edges
    // rounded one by one, exact for a picture held still) and at its size in
    // whole pixels (the same wherever it lies, for one that moves or pops).
    struct PreparedKeys {
        SdlVariantCache::Key box, whole;
        bool oneToOne = false;     // the box is the source's size, untinted: the texture itself
        bool wholeIsSelf = false;  // so is the whole-pixel size: the texture itself, a pixel cut or added
    };
    PreparedKeys preparedKeys(const SdlTexture& texture, const SDL_Rect& src, const SDL_Rect& box,
                              float width, float height, const Color4B& modulate) const;
    bool drawPrepared(SdlTexture* texture, const SDL_Rect& src, float left, float top, float width,
                      float height, const Color4B& modulate);
    // How drawPrepared draws a picture: the texture itself or a variant (handle
    // null: SDL draws it directly), from which pixels, with its opaque parts.
    struct Prepared {
        SDL_Texture* handle = nullptr;
        PixelBand from;
        OpaqueCross opaque;
        bool self = false;
    };
    // Settles it, making a variant if one is due.
    void resolvePrepared(SdlTexture* texture, const SDL_Rect& src, const SDL_Rect& box, float width,
                         float height, const Color4B& modulate, Prepared& out);
    // Where it copies rather than blends, within the call's clip.
    static void coverOf(const Prepared& prepared, const SDL_Rect& box, const DrawCall& call,
                        std::vector<SDL_Rect>& out);
    // A draw that goes through drawPrepared: its box and size.
    bool plannable(const DrawCall& call, SDL_Rect& box, float& width, float& height) const;
    // Whether draws now land on the screen and its pixels can be written directly.
    bool onScreenMemory() const;
    // Rows of ARGB pixels into the screen at `to`, within SDL's clip. False,
    // having written nothing, when that cannot be done.
    bool copyToScreen(const uint8_t* pixels, int pitch, const SDL_Rect& to);
    OpaqueCross opaqueCrossOf(SdlTexture* texture, const SDL_Rect& src);

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Surface* baseSurface_;       // headless: tiny surface the renderer is bound to
    SDL_Texture* screen_ = nullptr;  // headless: the screen target
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    SdlTexture* target_ = nullptr;  // null while drawing to the screen
    mutable Size windowOutput_;
    std::vector<SdlTexture*> live_;
    std::vector<uint8_t> staging_;  // pixel format conversion for static textures, small pictures only
    uint64_t nextTextureId_ = 1;
    // Only on SDL's software renderer, where scaled and tinted copies are slow;
    // its textures are then streaming so the cache can read their pixels.
    std::unique_ptr<SdlVariantCache> variants_;
    // The opaque parts of each part of a texture drawn 1:1, by texture id.
    struct Band {
        PixelBand src;
        uint64_t generation = 0;
        OpaqueCross opaque;
    };
    std::unordered_map<uint64_t, std::vector<Band>> bands_;
    // The static layer (software renderer only): see present().
    bool layering_ = false;
    SDL_Texture* layer_ = nullptr;
    std::vector<DrawCall> layerCalls_;      // what the layer holds: its opening run, then the rest
    size_t layerRun_ = 0;                   // length of the opening run
    std::vector<DrawCall> frameCalls_;      // this frame's draws on the screen so far
    std::vector<DrawCall> lastFrameCalls_;  // the previous frame's
    std::vector<SDL_Rect> moving_;          // reach of this frame's draws over the layer
    Phase phase_ = Phase::Off;
    bool clipped_ = false;  // the clip later draws are stamped with
    PixelBox clip_;
    size_t matched_ = 0;             // of the run (Run), of the rest (Over)
    bool accounted_ = false;         // drawing on the screen whose changes the caller notes itself
    const SDL_Rect* box_ = nullptr;  // set: draws touch only this box (a part of the layer redrawn)
    // The screen holds the layer except in screenDiff_ (where frames drew over
    // it since it was last restored), so the next frame restores only those boxes.
    bool screenKnown_ = false;
    std::vector<SDL_Rect> screenDiff_;
    // Over the layer, the restore and the draws wait for the frame's end (or
    // anything else drawn), so the restore can leave out what those draws
    // will cover with opaque copies anyway.
    bool restorePending_ = false;
    std::vector<SDL_Rect> toRestore_;
    std::vector<size_t> pending_;     // into frameCalls_
    const Prepared* plan_ = nullptr;  // settled for the draw being made
    bool changedAll_ = true;          // since the last present, anywhere on the screen
    std::vector<SDL_Rect> changed_;   // otherwise here
    bool showAll_ = true;             // the window needs all of it again
    bool shownFull_ = true;
    std::vector<PixelBox> shownBoxes_;
};

}  // namespace engine
