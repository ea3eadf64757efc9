#include "engine/backend/sdl/SdlRenderBackend.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#ifdef __linux__
#include <unistd.h>
#endif

#include "engine/backend/sdl/SdlFontFace.h"
#include "engine/backend/sdl/SdlImageIo.h"
#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/backend/sdl/SdlVariantCache.h"
#include "engine/core/Log.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace {

// Textures and the headless screen share one 32-bit format so the software
// renderer takes its fast same-format blitters (copy and per-pixel alpha).
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;
// Transforms leave float noise on corners that should line up.
constexpr float kAlignEpsilon = 1e-3f;

bool near(float a, float b) { return std::fabs(a - b) < kAlignEpsilon; }

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Corner order: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
bool edgesUpright(const Quad& q) {
    const Vec2* c = q.corner;
    return near(c[0].y, c[1].y) && near(c[2].y, c[3].y) && near(c[0].x, c[3].x) && near(c[1].x, c[2].x);
}

// A rectangle turned by a multiple of 90 degrees: its bottom edge is vertical.
bool edgesSideways(const Quad& q) {
    const Vec2* c = q.corner;
    return near(c[0].x, c[1].x) && near(c[2].x, c[3].x) && near(c[0].y, c[3].y) && near(c[1].y, c[2].y);
}

// A logical source rect in the pixels the texture holds. Edges are scaled and
// rounded the way the picture was, so a sheet frame maps onto exactly its own
// resampled pixels.
SDL_Rect storedRect(const SdlTexture& t, const Rect& src) {
    const int lw = t.getPixelsWide(), lh = t.getPixelsHigh();
    if (t.storedWidth() == lw && t.storedHeight() == lh)
        return SDL_Rect{
            static_cast<int>(std::lround(src.origin.x)), static_cast<int>(std::lround(src.origin.y)),
            static_cast<int>(std::lround(src.size.width)), static_cast<int>(std::lround(src.size.height))};
    const int x0 = scaledEdge(src.getMinX(), lw, t.storedWidth()),
              x1 = scaledEdge(src.getMaxX(), lw, t.storedWidth());
    const int y0 = scaledEdge(src.getMinY(), lh, t.storedHeight()),
              y1 = scaledEdge(src.getMaxY(), lh, t.storedHeight());
    return SDL_Rect{x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0)};
}

SDL_FRect bounds(const Quad& q) {
    const Rect r = q.bounds();
    return SDL_FRect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Software OpenGL (llvmpipe and the like) costs far more memory and start-up
// time than SDL's own software renderer and draws no faster.
bool onSoftwareGl(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || SDL_strncmp(info.name, "opengl", 6) != 0)
        return false;
#if defined(_WIN32) && !defined(_WIN64)
    using GetString = const unsigned char*(__stdcall*)(unsigned int);
#else
    using GetString = const unsigned char* (*)(unsigned int);
#endif
    constexpr unsigned int kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
    if (!name) return false;
    const std::string text(reinterpret_cast<const char*>(name));
    for (const char* soft : {"llvmpipe", "softpipe", "Software", "SWR"})
        if (text.find(soft) != std::string::npos) {
            log("render: %s is software OpenGL, using SDL's software renderer", text.c_str());
            return true;
        }
    return false;
}

// Asking GL who renders means loading the GL driver, and a software GL keeps
// its threads and memory even after its renderer is gone. Without any GPU
// device node there can only be software GL, so do not even ask.
bool surelyNoGpu() {
#ifdef __linux__
    for (const char* node : {"/dev/dri", "/dev/nvidiactl", "/dev/dxg"})
        if (access(node, F_OK) == 0) return false;
    return true;
#else
    return false;
#endif
}

SDL_Renderer* createWindowRenderer(SDL_Window* window, const std::string& mode, std::string* error) {
    const Uint32 accelerated = SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE;
    const Uint32 software = SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE;
    if (mode == "gpu") {
        SDL_Renderer* r = SDL_CreateRenderer(window, -1, accelerated);
        if (!r) setError(error, std::string("no accelerated renderer available: ") + SDL_GetError());
        return r;
    }
    if (mode == "auto" && surelyNoGpu()) {
        log("render: no GPU device, using software");
    } else if (mode == "auto") {
        if (SDL_Renderer* r = SDL_CreateRenderer(window, -1, accelerated)) {
            if (!onSoftwareGl(r)) return r;
            SDL_DestroyRenderer(r);
        } else {
            log("render: no accelerated renderer (%s), using software", SDL_GetError());
        }
    } else if (mode != "software") {
        setError(error, "unknown renderer '" + mode + "' (auto, gpu or software)");
        return nullptr;
    }
    // Otherwise SDL may back the window surface with a GL context of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Renderer* r = SDL_CreateRenderer(window, -1, software);
    if (!r) setError(error, std::string("cannot create software renderer: ") + SDL_GetError());
    return r;
}

// Edges rounded one by one, so pieces that meet (nine-slice parts) leave no seam.
SDL_Rect roundedBox(float left, float top, float width, float height) {
    const int x0 = static_cast<int>(std::lround(left)), y0 = static_cast<int>(std::lround(top));
    return SDL_Rect{x0, y0, static_cast<int>(std::lround(left + width)) - x0,
                    static_cast<int>(std::lround(top + height)) - y0};
}

// Boxes that overlap (the reach of neighbouring draws) become one when that
// covers no more pixels than the two did, so no pixel is copied or shown twice
// for nothing; with `always`, every two that overlap become one. Boxes off the
// screen go.
void mergeBoxes(std::vector<SDL_Rect>& boxes, int width, int height, bool always = false) {
    const SDL_Rect screen{0, 0, width, height};
    std::vector<SDL_Rect> out;
    out.reserve(boxes.size());
    for (const SDL_Rect& b : boxes) {
        SDL_Rect inside;
        if (SDL_IntersectRect(&b, &screen, &inside)) out.push_back(inside);
    }
    auto area = [](const SDL_Rect& r) { return static_cast<long>(r.w) * r.h; };
    for (bool merged = true; merged;) {
        merged = false;
        for (size_t i = 0; i < out.size() && !merged; ++i)
            for (size_t j = i + 1; j < out.size() && !merged; ++j) {
                SDL_Rect both;
                SDL_UnionRect(&out[i], &out[j], &both);
                const bool overlap = SDL_HasIntersection(&out[i], &out[j]);
                if (!(always && overlap) && area(both) > area(out[i]) + area(out[j])) continue;
                out[i] = both;
                out[j] = out.back();
                out.pop_back();
                merged = true;
            }
    }
    boxes.swap(out);
}

// A picture's drawn size in whole pixels, wherever it lies: one moving by
// fractions of a pixel keeps one size (and one prepared variant), while its
// box, edges rounded one by one, may be a pixel wider or narrower.
int pixelSize(float length) { return std::max(1, static_cast<int>(std::lround(length))); }

// What is left of the boxes once `cut` is taken out of them.
void subtractBox(std::vector<SDL_Rect>& boxes, const SDL_Rect& cut) {
    std::vector<SDL_Rect> out;
    out.reserve(boxes.size() + 3);
    for (const SDL_Rect& b : boxes) {
        SDL_Rect both;
        if (!SDL_IntersectRect(&b, &cut, &both)) {
            out.push_back(b);
            continue;
        }
        // Above and below the cut across the whole box, beside it in between.
        auto keep = [&](int x, int y, int w, int h) {
            if (w > 0 && h > 0) out.push_back(SDL_Rect{x, y, w, h});
        };
        keep(b.x, b.y, b.w, both.y - b.y);
        keep(b.x, both.y + both.h, b.w, b.y + b.h - both.y - both.h);
        keep(b.x, both.y, both.x - b.x, both.h);
        keep(both.x + both.w, both.y, b.x + b.w - both.x - both.w, both.h);
    }
    boxes.swap(out);
}

bool isSoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE);
}

}  // namespace

SdlTexture::~SdlTexture() {
    if (locked_ && handle_) SDL_UnlockTexture(handle_);
    if (owner_) owner_->forget(this);
    if (handle_) SDL_DestroyTexture(handle_);
}

SdlRenderBackend::SdlRenderBackend(SDL_Window* window, SDL_Renderer* renderer, SDL_Surface* baseSurface)
    : window_(window), renderer_(renderer), baseSurface_(baseSurface) {
    // SDL keeps an error message per thread, which only SDL_TLSCleanup on
    // that thread frees for threads SDL did not start.
    TextureCache::setDecodeThreadCleanup(&SDL_TLSCleanup);
    if (isSoftwareRenderer(renderer)) {
        variants_ = std::make_unique<SdlVariantCache>(renderer);
        // Blending is what a software frame spends its time on; a GPU does not need the layer.
        layering_ = true;
    }
}

std::unique_ptr<SdlRenderBackend> SdlRenderBackend::createHeadless(int width, int height,
                                                                   std::string* error) {
    if (width <= 0 || height <= 0) {
        setError(error, "bad headless size " + std::to_string(width) + "x" + std::to_string(height));
        return nullptr;
    }
    SDL_setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The renderer needs a surface to exist, but all drawing goes to the screen texture.
    SDL_Surface* base = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, kPixelFormat);
    SDL_Renderer* renderer = base ? SDL_CreateSoftwareRenderer(base) : nullptr;
    if (!renderer) {
        setError(error, std::string("cannot create software renderer: ") + SDL_GetError());
        SDL_FreeSurface(base);
        return nullptr;
    }
    std::unique_ptr<SdlRenderBackend> backend(new SdlRenderBackend(nullptr, renderer, base));
    if (!backend->resize(width, height)) {
        setError(error, std::string("cannot create headless screen: ") + SDL_GetError());
        return nullptr;
    }
    return backend;
}

std::unique_ptr<SdlRenderBackend> SdlRenderBackend::createForWindow(SDL_Window* window,
                                                                    const std::string& mode,
                                                                    std::string* error) {
    SDL_Renderer* renderer = createWindowRenderer(window, mode, error);
    if (!renderer) return nullptr;
    std::unique_ptr<SdlRenderBackend> backend(new SdlRenderBackend(window, renderer, nullptr));
    backend->resize(0, 0);
    return backend;
}

SdlRenderBackend::~SdlRenderBackend() {
    TextureCache::backendGoing(this);
    dropStaticLayer();
    variants_.reset();
    // SDL frees every texture with the renderer; leave the engine's handles inert.
    for (SdlTexture* t : live_) {
        t->owner_ = nullptr;
        t->handle_ = nullptr;
    }
    live_.clear();
    if (screen_) SDL_DestroyTexture(screen_);
    SDL_DestroyRenderer(renderer_);
    if (baseSurface_) SDL_FreeSurface(baseSurface_);
}

void SdlRenderBackend::forget(SdlTexture* texture) {
    // Draws held back are drawn while the picture still exists, and a frame
    // drawn over the layer that used it is finished in full now, as it could
    // not be drawn again later; the frame's record keeps only the id.
    flushScreen();
    if (phase_ == Phase::Over && std::any_of(frameCalls_.begin(), frameCalls_.end(),
                                             [&](const DrawCall& c) { return c.texture == texture; }))
        redrawFrame();
    for (DrawCall& call : frameCalls_)
        if (call.texture == texture) {
            call.texture = nullptr;
            call.cacheable = false;
        }
    if (target_ == texture) setTarget(nullptr);
    if (variants_) variants_->forgetTexture(texture->id_);
    bands_.erase(texture->id_);
    auto it = std::find(live_.begin(), live_.end(), texture);
    if (it != live_.end()) {
        *it = live_.back();
        live_.pop_back();
    }
}

SdlTexture* SdlRenderBackend::ours(Texture* texture) const {
    auto* t = static_cast<SdlTexture*>(texture);
    return t && t->owner_ == this && t->handle_ ? t : nullptr;
}

bool SdlRenderBackend::resize(int width, int height) {
    releaseIdleMemory();
    // A window's surface is made anew at its new size.
    invalidateScreen();
    if (window_) {
        windowOutput_ = Size();
        Size output = getOutputSize();
        if (variants_) variants_->fitScreen(static_cast<int>(output.width), static_cast<int>(output.height));
        return true;
    }
    if (width <= 0 || height <= 0) return false;
    if (screen_ && width == screenWidth_ && height == screenHeight_) return true;
    SDL_Texture* screen = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!screen) {
        log("render: cannot resize headless screen to %dx%d: %s", width, height, SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(screen, SDL_BLENDMODE_NONE);
    SDL_SetRenderTarget(renderer_, screen);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (screen_) SDL_DestroyTexture(screen_);
    screen_ = screen;
    screenWidth_ = width;
    screenHeight_ = height;
    if (variants_) variants_->fitScreen(width, height);
    if (target_) SDL_SetRenderTarget(renderer_, target_->handle_);
    return true;
}

size_t SdlRenderBackend::variantCount() const { return variants_ ? variants_->count() : 0; }

size_t SdlRenderBackend::variantBytes() const { return variants_ ? variants_->bytes() : 0; }

std::string SdlRenderBackend::rendererName() const {
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer_, &info) == 0 && info.name ? info.name : "";
}

Size SdlRenderBackend::getOutputSize() const {
    if (!window_) return Size(static_cast<float>(screenWidth_), static_cast<float>(screenHeight_));
    // With a target bound SDL answers the target's size, so keep the last screen answer.
    if (!target_) {
        int w = 0, h = 0;
        if (SDL_GetRendererOutputSize(renderer_, &w, &h) == 0)
            windowOutput_ = Size(static_cast<float>(w), static_cast<float>(h));
    }
    return windowOutput_;
}

SDL_Texture* SdlRenderBackend::upload(const Image& image) {
    const size_t bytes = static_cast<size_t>(image.width) * image.height * 4;
    if (image.empty() || image.rgba.size() < bytes) {
        log("render: cannot create a texture from an empty image");
        return nullptr;
    }
    // Streaming costs nothing extra on the software renderer and lets variants read the pixels back.
    const int access = variants_ ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC;
    SDL_Texture* handle = SDL_CreateTexture(renderer_, kPixelFormat, access, image.width, image.height);
    if (!handle) {
        log("render: cannot create %dx%d texture: %s", image.width, image.height, SDL_GetError());
        return nullptr;
    }
    const int pitch = image.width * 4;
    void* locked = nullptr;
    int lockedPitch = 0;
    if (image.layout == Image::Layout::Argb32) {
        SDL_UpdateTexture(handle, nullptr, image.rgba.data(), pitch);
    } else if (access == SDL_TEXTUREACCESS_STREAMING &&
               SDL_LockTexture(handle, nullptr, &locked, &lockedPitch) == 0) {
        // Converted straight into the texture's own memory.
        SDL_ConvertPixels(image.width, image.height, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), pitch,
                          kPixelFormat, locked, lockedPitch);
        SDL_UnlockTexture(handle);
    } else {
        staging_.resize(bytes);
        SDL_ConvertPixels(image.width, image.height, SDL_PIXELFORMAT_RGBA32, image.rgba.data(), pitch,
                          kPixelFormat, staging_.data(), pitch);
        SDL_UpdateTexture(handle, nullptr, staging_.data(), pitch);
        // Text keeps coming through here; a picture-sized buffer is not worth keeping.
        if (staging_.capacity() > (256u << 10)) std::vector<uint8_t>().swap(staging_);
    }
    SDL_SetTextureScaleMode(handle, SDL_ScaleModeLinear);
    return handle;
}

RefPtr<Texture> SdlRenderBackend::createTexture(const Image& image) {
    return createTexture(image, image.width, image.height);
}

RefPtr<Texture> SdlRenderBackend::createTexture(const Image& image, int logicalWidth, int logicalHeight) {
    if (logicalWidth <= 0 || logicalHeight <= 0) return {};
    SDL_Texture* handle = upload(image);
    if (!handle) return {};
    auto* texture =
        new SdlTexture(this, handle, logicalWidth, logicalHeight, image.isOpaque(), false, nextTextureId_++);
    texture->storedWidth_ = image.width;
    texture->storedHeight_ = image.height;
    live_.push_back(texture);
    RefPtr<Texture> ref(texture);
    texture->release();  // RefPtr holds the only reference now
    return ref;
}

bool SdlRenderBackend::replaceTexture(Texture* texture, const Image& image) {
    SdlTexture* t = ours(texture);
    if (!t || t->renderTarget_) return false;
    SDL_Texture* handle = upload(image);
    if (!handle) return false;
    if (variants_) variants_->forgetTexture(t->id_);
    bands_.erase(t->id_);
    SDL_DestroyTexture(t->handle_);
    t->handle_ = handle;
    t->storedWidth_ = image.width;
    t->storedHeight_ = image.height;
    t->blendMode_ = -1;
    ++t->generation_;
    t->setOpaque(image.isOpaque());
    return true;
}

bool SdlRenderBackend::shrinkTexture(Texture* texture, float scale, const std::vector<Rect>& regions) {
    SdlTexture* t = ours(texture);
    // Only streaming textures (the software renderer's) can be read back.
    if (!t || t->renderTarget_ || !variants_ || scale <= 0.f || scale >= 1.f) return false;
    const int w = t->getPixelsWide(), h = t->getPixelsHigh();
    if (t->storedWidth_ != w || t->storedHeight_ != h) return false;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(t->handle_, nullptr, &pixels, &pitch) != 0) return false;
    Image smaller;
    scaleRegions(pixels, SourcePixels::Argb32, pitch, w, h, scale, regions, smaller);
    SDL_UnlockTexture(t->handle_);
    return replaceTexture(t, smaller);
}

RefPtr<Texture> SdlRenderBackend::createRenderTarget(int width, int height) {
    SDL_Texture* handle = width > 0 && height > 0 ? SDL_CreateTexture(renderer_, kPixelFormat,
                                                                      SDL_TEXTUREACCESS_TARGET, width, height)
                                                  : nullptr;
    if (!handle) {
        log("render: cannot create %dx%d render target: %s", width, height, SDL_GetError());
        return {};
    }
    SDL_SetTextureScaleMode(handle, SDL_ScaleModeLinear);
    // Start transparent rather than with whatever memory SDL handed out.
    SDL_SetRenderTarget(renderer_, handle);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    SDL_SetRenderTarget(renderer_, target_ ? target_->handle_ : screen_);
    auto* texture = new SdlTexture(this, handle, width, height, false, true, nextTextureId_++);
    live_.push_back(texture);
    RefPtr<Texture> ref(texture);
    texture->release();
    return ref;
}

bool SdlRenderBackend::loadImage(const std::string& path, Image& out) { return sdlLoadImage(path, out); }

bool SdlRenderBackend::loadImageScaled(const std::string& path, float scale, const std::vector<Rect>& regions,
                                       Image& out, int* fullWidth, int* fullHeight) {
    return sdlLoadImageScaled(path, scale, regions, out, fullWidth, fullHeight);
}

bool SdlRenderBackend::readImageSize(const std::string& path, int& width, int& height) {
    return sdlReadImageSize(path, width, height);
}

RefPtr<Texture> SdlRenderBackend::beginTexture(int width, int height, int logicalWidth, int logicalHeight,
                                               uint32_t** pixels, int* pitchWords) {
    // Only the software renderer's streaming textures lock onto their own
    // memory; a GPU's would hand out a staging copy, which gains nothing.
    if (!variants_ || width <= 0 || height <= 0 || logicalWidth <= 0 || logicalHeight <= 0) return {};
    SDL_Texture* handle =
        SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!handle) return {};
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(handle, nullptr, &locked, &pitch) != 0 || pitch % 4 != 0) {
        SDL_DestroyTexture(handle);
        return {};
    }
    SDL_SetTextureScaleMode(handle, SDL_ScaleModeLinear);
    auto* texture = new SdlTexture(this, handle, logicalWidth, logicalHeight, false, false, nextTextureId_++);
    texture->storedWidth_ = width;
    texture->storedHeight_ = height;
    texture->locked_ = true;
    live_.push_back(texture);
    RefPtr<Texture> ref(texture);
    texture->release();  // RefPtr holds the only reference now
    *pixels = static_cast<uint32_t*>(locked);
    *pitchWords = pitch / 4;
    return ref;
}

void SdlRenderBackend::finishTexture(Texture* texture, bool opaque) {
    SdlTexture* t = ours(texture);
    if (!t || !t->locked_) return;
    SDL_UnlockTexture(t->handle_);
    t->locked_ = false;
    t->setOpaque(opaque);
    ++t->generation_;
}

bool SdlRenderBackend::loadImageInto(const std::string& path, int width, int height,
                                     const std::vector<Rect>& regions,
                                     const std::function<PixelBlock()>& where, bool* opaque) {
    return sdlLoadImageInto(path, width, height, regions, where, opaque);
}

bool SdlRenderBackend::decodeImage(const std::string& bytes, Image& out) {
    return !bytes.empty() && sdlDecodeImage(bytes.data(), bytes.size(), out);
}

bool SdlRenderBackend::savePng(const Image& image, const std::string& path) {
    return sdlSavePng(image, path);
}

bool SdlRenderBackend::saveJpg(const Image& image, const std::string& path, int quality) {
    return sdlSaveJpg(image, path, quality);
}

std::unique_ptr<FontFace> SdlRenderBackend::openFont(const std::string& path, int pixelSize) {
    return openSdlFont(path, pixelSize);
}

void SdlRenderBackend::setTarget(Texture* target) {
    flushScreen();
    SdlTexture* t = nullptr;
    if (target) {
        t = ours(target);
        if (!t || !t->renderTarget_) {
            log("render: setTarget needs a render target of this backend");
            return;
        }
    }
    if (t == target_) return;
    if (SDL_SetRenderTarget(renderer_, t ? t->handle_ : screen_) != 0) {
        log("render: cannot set target: %s", SDL_GetError());
        return;
    }
    target_ = t;
}

void SdlRenderBackend::clearNow(const Color4B& color) {
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    if (!box_) {
        SDL_RenderClear(renderer_);
        return;
    }
    // SDL clears the whole target whatever the clip says.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_RenderFillRect(renderer_, box_);
}

void SdlRenderBackend::setBlendMode(SdlTexture* texture, int mode) {
    if (texture->blendMode_ == mode) return;
    SDL_SetTextureBlendMode(texture->handle_, static_cast<SDL_BlendMode>(mode));
    texture->blendMode_ = mode;
}

void SdlRenderBackend::drawGeometry(SDL_Texture* texture, const Quad& dst, const Color4B& color,
                                    const float* uv) {
    // One call per triangle: SDL 2.26's software path pairs consecutive
    // triangles of one call that share an edge and have a right angle, and
    // draws the pair as a plain copy, which mirrors a picture turned by 90
    // degrees instead of turning it.
    const SDL_Color c{color.r, color.g, color.b, color.a};
    SDL_Vertex v[4];
    for (int i = 0; i < 4; ++i) {
        v[i].position = SDL_FPoint{dst.corner[i].x, dst.corner[i].y};
        v[i].color = c;
        v[i].tex_coord = uv ? SDL_FPoint{uv[i * 2], uv[i * 2 + 1]} : SDL_FPoint{0.f, 0.f};
    }
    static const int kFirst[3] = {0, 1, 2};
    static const int kSecond[3] = {0, 2, 3};
    SDL_RenderGeometry(renderer_, texture, v, 4, kFirst, 3);
    SDL_RenderGeometry(renderer_, texture, v, 4, kSecond, 3);
}

void SdlRenderBackend::drawTextureNow(SdlTexture* t, const Rect& src, const Quad& dst,
                                      const Color4B& modulate) {
    // Skipping the blend is what keeps full-screen opaque layers cheap in software.
    setBlendMode(t, t->isOpaque() && modulate.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_Texture* handle = t->handle_;

    if (edgesUpright(dst)) {
        const Vec2* c = dst.corner;
        float left = c[3].x, right = c[2].x, top = c[3].y, bottom = c[0].y;
        int flip = SDL_FLIP_NONE;
        if (right < left) {
            std::swap(left, right);
            flip |= SDL_FLIP_HORIZONTAL;
        }
        if (bottom < top) {
            std::swap(top, bottom);
            flip |= SDL_FLIP_VERTICAL;
        }
        if (right - left < kAlignEpsilon || bottom - top < kAlignEpsilon) return;
        const SDL_Rect s = storedRect(*t, src);
        if (flip == SDL_FLIP_NONE && drawPrepared(t, s, left, top, right - left, bottom - top, modulate))
            return;
        SDL_SetTextureColorMod(handle, modulate.r, modulate.g, modulate.b);
        SDL_SetTextureAlphaMod(handle, modulate.a);
        // Whole-pixel edges, rounded edge by edge: pieces that meet (nine-slice
        // parts) neither overlap nor leave a seam between them.
        const float l = std::round(left), r = std::round(right), tp = std::round(top), b = std::round(bottom);
        if (r <= l || b <= tp) return;
        const SDL_FRect d{l, tp, r - l, b - tp};
        if (flip == SDL_FLIP_NONE)
            SDL_RenderCopyF(renderer_, handle, &s, &d);
        else
            SDL_RenderCopyExF(renderer_, handle, &s, &d, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip));
        return;
    }

    // Rotated or skewed: two triangles, modulation carried by the vertex colours.
    SDL_SetTextureColorMod(handle, 255, 255, 255);
    SDL_SetTextureAlphaMod(handle, 255);
    const float w = static_cast<float>(t->getPixelsWide()), h = static_cast<float>(t->getPixelsHigh());
    const float u0 = src.getMinX() / w, u1 = src.getMaxX() / w, v0 = src.getMinY() / h,
                v1 = src.getMaxY() / h;
    const float uv[8] = {u0, v1, u1, v1, u1, v0, u0, v0};
    drawGeometry(handle, dst, modulate, uv);
}

SdlRenderBackend::PreparedKeys SdlRenderBackend::preparedKeys(const SdlTexture& t, const SDL_Rect& src,
                                                              const SDL_Rect& box, float width, float height,
                                                              const Color4B& modulate) const {
    PreparedKeys keys;
    SdlVariantCache::Key& k = keys.box;
    k.texture = t.id_;
    k.srcX = src.x, k.srcY = src.y, k.srcW = src.w, k.srcH = src.h;
    k.width = box.w, k.height = box.h;
    k.modulate = SdlVariantCache::packColor(modulate);
    keys.whole = k;
    keys.whole.width = pixelSize(width), keys.whole.height = pixelSize(height);
    const bool white = modulate == Color4B::WHITE;
    keys.oneToOne = white && box.w == src.w && box.h == src.h;
    keys.wholeIsSelf = white && keys.whole.width == src.w && keys.whole.height == src.h;
    return keys;
}

bool SdlRenderBackend::drawPrepared(SdlTexture* t, const SDL_Rect& src, float left, float top, float width,
                                    float height, const Color4B& modulate) {
    // Render targets change under the cache's feet, so they always go direct.
    if (!variants_ || t->renderTarget_) return false;
    const SDL_Rect d = roundedBox(left, top, width, height);
    if (d.w <= 0 || d.h <= 0) return false;
    Prepared p;
    if (plan_)
        p = *plan_;
    else
        resolvePrepared(t, src, d, width, height, modulate, p);
    if (!p.handle) return false;
    SDL_Texture* handle = p.handle;
    const OpaqueCross& opaque = p.opaque;
    const SDL_Rect from{p.from.x, p.from.y, p.from.w, p.from.h};
    if (p.self) {
        SDL_SetTextureColorMod(handle, 255, 255, 255);
        SDL_SetTextureAlphaMod(handle, 255);
    }
    // The box may be a pixel narrower or wider than the picture: the last
    // column or row is then left out, or drawn twice.
    const int w = std::min(from.w, d.w), h = std::min(from.h, d.h);
    auto copy = [&](int x, int y, int cw, int ch, int toX, int toY) {
        if (cw <= 0 || ch <= 0) return;
        const SDL_Rect s{from.x + x, from.y + y, cw, ch}, to{d.x + toX, d.y + toY, cw, ch};
        SDL_RenderCopy(renderer_, handle, &s, &to);
    };
    // Pixels that are copied, not blended, go straight into the screen's memory when it can take them.
    void* pixels = nullptr;
    int pitch = 0;
    const bool direct = (opaque.solid || opaque.any()) && onScreenMemory() &&
                        SDL_LockTexture(handle, &from, &pixels, &pitch) == 0;
    auto copyOpaque = [&](int x, int y, int cw, int ch) {
        if (cw <= 0 || ch <= 0) return;
        const SDL_Rect to{d.x + x, d.y + y, cw, ch};
        if (!direct || !copyToScreen(static_cast<const uint8_t*>(pixels) + y * pitch + x * 4, pitch, to))
            copy(x, y, cw, ch, x, y);
    };
    // Into a render target the blend keeps SDL's own alpha rule; only the opaque screen takes the shortcut.
    if (opaque.solid && direct) {
        copyOpaque(0, 0, w, h);
    } else if (!opaque.any() || target_) {
        copy(0, 0, w, h, 0, 0);
    } else {
        // The opaque parts are copied, which is what blending them gives; only
        // the rest is blended. A grid of at most 3 x 3 cells: the middle row
        // is the band of rows, the middle column the band of columns.
        int xs[4] = {0, w, w, w}, ys[4] = {0, h, h, h};
        const PixelBand& c = opaque.columns;
        const PixelBand& r = opaque.rows;
        const bool columns = c.w > 0 && c.x < w;
        const bool rows = r.h > 0 && r.y < h;
        if (columns) xs[1] = c.x, xs[2] = std::min(w, c.x + c.w);
        if (rows) ys[1] = r.y, ys[2] = std::min(h, r.y + r.h);
        for (int pass = 0; pass < 2; ++pass) {
            const bool copying = pass == 0;
            // Changing it makes SDL choose its blitter again: only when SDL copies.
            if (!direct) SDL_SetTextureBlendMode(handle, copying ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) {
                    const bool solid = (rows && j == 1) || (columns && i == 1);
                    if (solid != copying) continue;
                    // Neighbours alike in a row go as one copy.
                    int end = i + 1;
                    while (end < 3 && ((rows && j == 1) || (columns && end == 1)) == solid) ++end;
                    if (copying)
                        copyOpaque(xs[i], ys[j], xs[end] - xs[i], ys[j + 1] - ys[j]);
                    else
                        copy(xs[i], ys[j], xs[end] - xs[i], ys[j + 1] - ys[j], xs[i], ys[j]);
                    i = end - 1;
                }
        }
    }
    if (d.w > w) copy(w - 1, 0, 1, h, w, 0);
    if (d.h > h) copy(0, h - 1, w, 1, 0, h);
    if (d.w > w && d.h > h) copy(w - 1, h - 1, 1, 1, w, h);
    if (direct) SDL_UnlockTexture(handle);
    return true;
}

void SdlRenderBackend::resolvePrepared(SdlTexture* t, const SDL_Rect& src, const SDL_Rect& d, float width,
                                       float height, const Color4B& modulate, Prepared& p) {
    p = Prepared();
    const PreparedKeys keys = preparedKeys(*t, src, d, width, height, modulate);
    // A variant at the box's size is made only for a picture held still, so
    // it is drawn exactly where it is; one that moves or pops uses its
    // whole-pixel size, which every frame of the move shares. Mostly the two
    // are one, asked for once.
    const bool one = keys.box == keys.whole;
    const SdlVariantCache::Made boxMade =
        one ? SdlVariantCache::Made::HeldOrBack : SdlVariantCache::Made::Held;
    if (!keys.oneToOne && (p.handle = variants_->find(keys.box, t->handle_, &p.opaque, boxMade))) {
        p.from = PixelBand{0, 0, keys.box.width, keys.box.height};
    } else if (!keys.oneToOne && !one && !keys.wholeIsSelf &&
               (p.handle = variants_->find(keys.whole, t->handle_, &p.opaque))) {
        p.from = PixelBand{0, 0, keys.whole.width, keys.whole.height};
    } else if (keys.oneToOne || keys.wholeIsSelf) {
        // Already the fast path as long as the size stays 1:1 (or a pixel off it).
        p.handle = t->handle_;
        p.from = PixelBand{src.x, src.y, src.w, src.h};
        p.self = true;
        // Blended unless opaque and untinted, as drawTextureNow sets it.
        p.opaque = OpaqueCross();
        if (t->isOpaque() && modulate.a == 255)
            p.opaque.solid = true;
        else
            p.opaque = opaqueCrossOf(t, src);
    }
}

void SdlRenderBackend::coverOf(const Prepared& p, const SDL_Rect& d, const DrawCall& call,
                               std::vector<SDL_Rect>& out) {
    if (!p.handle) return;
    const int w = std::min(p.from.w, d.w), h = std::min(p.from.h, d.h);
    SDL_Rect parts[2];
    int count = 0;
    if (p.opaque.solid) {
        parts[count++] = d;
    } else {
        const PixelBand& r = p.opaque.rows;
        const PixelBand& k = p.opaque.columns;
        if (r.h > 0 && r.y < h) parts[count++] = SDL_Rect{d.x, d.y + r.y, w, std::min(h, r.y + r.h) - r.y};
        if (k.w > 0 && k.x < w) parts[count++] = SDL_Rect{d.x + k.x, d.y, std::min(w, k.x + k.w) - k.x, h};
    }
    const SDL_Rect clip{call.clip.x, call.clip.y, call.clip.w, call.clip.h};
    for (int i = 0; i < count; ++i) {
        SDL_Rect part = parts[i];
        if (call.clipped && !SDL_IntersectRect(&parts[i], &clip, &part)) continue;
        if (part.w > 0 && part.h > 0) out.push_back(part);
    }
}

bool SdlRenderBackend::plannable(const DrawCall& call, SDL_Rect& box, float& width, float& height) const {
    if (call.kind != DrawCall::Kind::Texture || !call.texture || !variants_ || call.texture->renderTarget_)
        return false;
    const Vec2* c = call.dst.corner;
    // Flipped or turned pictures are drawn by SDL itself.
    if (!edgesUpright(call.dst) || c[2].x < c[3].x || c[0].y < c[3].y) return false;
    width = c[2].x - c[3].x, height = c[0].y - c[3].y;
    if (width < kAlignEpsilon || height < kAlignEpsilon) return false;
    box = roundedBox(c[3].x, c[3].y, width, height);
    return box.w > 0 && box.h > 0;
}

bool SdlRenderBackend::onScreenMemory() const {
    if (target_ || SDL_GetRenderTarget(renderer_) != screen_) return false;
    if (!window_) return screen_ != nullptr;
    // SDL's software renderer draws into the window's surface.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    return surface && !SDL_MUSTLOCK(surface) && surface->format->BytesPerPixel == 4 &&
           surface->format->Rmask == 0x00ff0000 && surface->format->Gmask == 0x0000ff00 &&
           surface->format->Bmask == 0x000000ff;
}

// SDL's own copy between two pictures of the same format is several times
// slower than copying the rows; the clip SDL would apply is applied here.
bool SdlRenderBackend::copyToScreen(const uint8_t* pixels, int pitch, const SDL_Rect& to) {
    const Size size = getOutputSize();
    const SDL_Rect screen{0, 0, static_cast<int>(size.width), static_cast<int>(size.height)};
    SDL_Rect r;
    if (!SDL_IntersectRect(&to, &screen, &r)) return true;
    if (SDL_RenderIsClipEnabled(renderer_)) {
        SDL_Rect clip;
        SDL_RenderGetClipRect(renderer_, &clip);
        if (!SDL_IntersectRect(&r, &clip, &r)) return true;
    }
    const uint8_t* from = pixels + static_cast<ptrdiff_t>(r.y - to.y) * pitch + (r.x - to.x) * 4;
    // Draws SDL still holds come first.
    SDL_RenderFlush(renderer_);
    if (!window_) return SDL_UpdateTexture(screen_, &r, from, pitch) == 0;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || r.x + r.w > surface->w || r.y + r.h > surface->h) return false;
    for (int y = 0; y < r.h; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) +
                        static_cast<ptrdiff_t>(r.y + y) * surface->pitch + r.x * 4,
                    from + static_cast<ptrdiff_t>(y) * pitch, static_cast<size_t>(r.w) * 4);
    return true;
}

OpaqueCross SdlRenderBackend::opaqueCrossOf(SdlTexture* t, const SDL_Rect& src) {
    std::vector<Band>& known = bands_[t->id_];
    for (const Band& b : known)
        if (b.generation == t->generation_ && b.src.x == src.x && b.src.y == src.y && b.src.w == src.w &&
            b.src.h == src.h)
            return b.opaque;
    Band entry;
    entry.src = PixelBand{src.x, src.y, src.w, src.h};
    entry.generation = t->generation_;
    void* pixels = nullptr;
    int pitch = 0;
    // Textures are streaming on the software renderer; locking reads the pixels in place.
    if (SDL_LockTexture(t->handle_, &src, &pixels, &pitch) == 0) {
        entry.opaque = opaqueCross(static_cast<const uint32_t*>(pixels), pitch / 4, src.w, src.h);
        SDL_UnlockTexture(t->handle_);
    }
    // Text and pictures cut many ways need not all be remembered.
    if (known.size() >= 64) known.erase(known.begin());
    known.push_back(entry);
    return entry.opaque;
}

void SdlRenderBackend::fillQuadNow(const Quad& dst, const Color4B& color) {
    SDL_SetRenderDrawBlendMode(renderer_, color.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, color.r, color.g, color.b, color.a);
    if (edgesUpright(dst) || edgesSideways(dst)) {
        const SDL_FRect r = bounds(dst);
        if (r.w >= kAlignEpsilon && r.h >= kAlignEpsilon) SDL_RenderFillRectF(renderer_, &r);
        return;
    }
    drawGeometry(nullptr, dst, color, nullptr);
}

bool SdlRenderBackend::readPixels(Image& out) {
    finishFrame();
    int w = 0, h = 0;
    if (target_) {
        w = target_->getPixelsWide();
        h = target_->getPixelsHigh();
    } else {
        const Size s = getOutputSize();
        w = static_cast<int>(s.width);
        h = static_cast<int>(s.height);
    }
    if (w <= 0 || h <= 0) return false;
    out.width = w;
    out.height = h;
    out.rgba.resize(static_cast<size_t>(w) * h * 4);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), w * 4) != 0) {
        log("render: cannot read pixels: %s", SDL_GetError());
        return false;
    }
    return true;
}

void SdlRenderBackend::present() {
    finishFrame();
    if (!target_) keepStaticLayer();
    showFrame();
    if (variants_) variants_->endFrame();
}

void SdlRenderBackend::showFrame() {
    const Size size = getOutputSize();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    shownFull_ = changedAll_ || showAll_ || !layering_;
    shownBoxes_.clear();
    std::vector<SDL_Rect> boxes;
    if (!shownFull_) {
        boxes.swap(changed_);
        mergeBoxes(boxes, w, h);
        for (const SDL_Rect& b : boxes) shownBoxes_.push_back(PixelBox{b.x, b.y, b.w, b.h});
    }
    changed_.clear();
    changedAll_ = false;
    if (!window_) {
        showAll_ = false;
        return;
    }
    // SDL's software renderer draws straight into the window's surface, so
    // that surface can be shown in part; a hidden window shows nothing and
    // is shown in full when it comes back.
    if ((SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) != 0) {
        SDL_RenderFlush(renderer_);
        showAll_ = true;
        return;
    }
    showAll_ = false;
    if (shownFull_) {
        SDL_RenderPresent(renderer_);
        return;
    }
    SDL_RenderFlush(renderer_);
    if (!boxes.empty() &&
        SDL_UpdateWindowSurfaceRects(window_, boxes.data(), static_cast<int>(boxes.size())) != 0) {
        log("render: cannot show part of the window (%s), showing all of it", SDL_GetError());
        SDL_RenderPresent(renderer_);
        shownFull_ = true;
        shownBoxes_.clear();
    }
}

void SdlRenderBackend::invalidateScreen() {
    screenKnown_ = false;
    showAll_ = true;
}

void SdlRenderBackend::screenChangedEverywhere() {
    changedAll_ = true;
    screenKnown_ = false;
}

// The static layer. Every draw on the screen is written down. Draws the last
// two frames both made go into an opaque layer, drawn once: the run both
// frames began with (background, board, empty cells), then the later
// unchanged draws (panels, logo, buttons) that nothing moving before them
// overlaps, so drawing them early changes no pixel. While a frame begins with
// that run, the layer is copied in its place; later unchanged draws the layer
// holds are skipped, and everything else is drawn over it. A frame that turns
// out not to fit (a draw the layer holds is missing, or something moving now
// lies under one) is drawn again in full from what was written down.

bool SdlRenderBackend::DrawCall::operator==(const DrawCall& o) const {
    if (kind != o.kind || !(colour == o.colour)) return false;
    if (kind == Kind::Clear) return true;
    if (clipped != o.clipped || (clipped && !(clip == o.clip))) return false;
    if (kind == Kind::Texture && (textureId != o.textureId || generation != o.generation || !(src == o.src)))
        return false;
    for (int i = 0; i < 4; ++i)
        if (dst.corner[i] != o.dst.corner[i]) return false;
    return true;
}

SDL_Rect SdlRenderBackend::DrawCall::reach() const {
    if (kind == Kind::Clear) return SDL_Rect{-(1 << 20), -(1 << 20), 1 << 21, 1 << 21};
    const SDL_FRect b = bounds(dst);
    // A pixel more on every side: edges are rounded when drawn.
    const int x0 = static_cast<int>(std::floor(b.x)) - 1, y0 = static_cast<int>(std::floor(b.y)) - 1;
    const int x1 = static_cast<int>(std::ceil(b.x + b.w)) + 1,
              y1 = static_cast<int>(std::ceil(b.y + b.h)) + 1;
    SDL_Rect all{x0, y0, x1 - x0, y1 - y0};
    if (!clipped) return all;
    const SDL_Rect box{clip.x, clip.y, clip.w, clip.h};
    SDL_Rect inside{0, 0, 0, 0};
    SDL_IntersectRect(&all, &box, &inside);
    return inside;
}

void SdlRenderBackend::setClip(const Rect* pixels) {
    clipped_ = pixels != nullptr;
    if (!pixels) return;
    // Whole pixels, rounded edge by edge like the draws themselves.
    const int x0 = static_cast<int>(std::lround(pixels->getMinX())),
              y0 = static_cast<int>(std::lround(pixels->getMinY()));
    const int x1 = static_cast<int>(std::lround(pixels->getMaxX())),
              y1 = static_cast<int>(std::lround(pixels->getMaxY()));
    clip_ = PixelBox{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

void SdlRenderBackend::execute(const DrawCall& call) {
    // Drawn on the screen in the open, not over the layer: nothing is known about it any more.
    if (!target_ && !accounted_ && phase_ != Phase::Over) screenChangedEverywhere();
    SDL_Rect clip{0, 0, 0, 0};
    const bool clipping = call.clipped || box_;
    if (call.clipped) {
        clip = SDL_Rect{call.clip.x, call.clip.y, call.clip.w, call.clip.h};
        if (box_ && !SDL_IntersectRect(&clip, box_, &clip)) return;
    } else if (box_) {
        clip = *box_;
    }
    if (clipping) {
        if (clip.w <= 0 || clip.h <= 0) return;
        SDL_RenderSetClipRect(renderer_, &clip);
    }
    switch (call.kind) {
        case DrawCall::Kind::Clear:
            clearNow(call.colour);
            break;
        case DrawCall::Kind::Texture:
            if (call.texture) drawTextureNow(call.texture, call.src, call.dst, call.colour);
            break;
        case DrawCall::Kind::Fill:
            fillQuadNow(call.dst, call.colour);
            break;
    }
    if (clipping) SDL_RenderSetClipRect(renderer_, nullptr);
}

bool SdlRenderBackend::overlapsMoving(const DrawCall& call) const {
    const SDL_Rect r = call.reach();
    for (const SDL_Rect& m : moving_)
        if (SDL_HasIntersection(&r, &m)) return true;
    return false;
}

void SdlRenderBackend::submit(const DrawCall& call) {
    if (target_ || !layering_) {
        execute(call);
        return;
    }
    if (call.kind == DrawCall::Kind::Clear) {
        // A frame starts; it may begin with what the layer holds.
        finishFrame();
        frameCalls_.clear();
        moving_.clear();
        int w = 0, h = 0;
        const bool fits = layer_ && SDL_QueryTexture(layer_, nullptr, nullptr, &w, &h) == 0 &&
                          w == static_cast<int>(getOutputSize().width) &&
                          h == static_cast<int>(getOutputSize().height);
        if (layer_ && !fits) dropStaticLayer();
        phase_ = layer_ ? Phase::Run : Phase::Off;
        matched_ = 0;
    }
    frameCalls_.push_back(call);
    if (phase_ == Phase::Repair) return;
    if (phase_ == Phase::Run) {
        if (matched_ < layerRun_ && call == layerCalls_[matched_]) {
            ++matched_;
            return;
        }
        endRun(frameCalls_.size() - 1);
        if (phase_ == Phase::Repair) return;
    }
    if (phase_ == Phase::Over) {
        const size_t next = layerRun_ + matched_;
        if (next < layerCalls_.size() && call == layerCalls_[next]) {
            if (!overlapsMoving(call)) {
                ++matched_;
                return;
            }
            // Something moving now lies under a draw the layer holds.
            phase_ = Phase::Repair;
            return;
        }
        const SDL_Rect reach = call.reach();
        moving_.push_back(reach);
        screenDiff_.push_back(reach);
        changed_.push_back(reach);
        if (restorePending_) {
            pending_.push_back(frameCalls_.size() - 1);
            return;
        }
    }
    execute(call);
}

void SdlRenderBackend::endRun(size_t held) {
    // Every draw held matched the layer's run; too few say nothing.
    if (matched_ == held && (held == layerRun_ || held >= 2)) {
        restoreFromLayer();
        matched_ = 0;
        // A shorter run than the layer's: the layer is mended where the frame differs, at its end.
        phase_ = held == layerRun_ ? Phase::Over : Phase::Repair;
        return;
    }
    phase_ = Phase::Off;
    for (size_t i = 0; i < held; ++i) execute(frameCalls_[i]);
}

void SdlRenderBackend::restoreFromLayer() {
    if (!screenKnown_) {
        SDL_RenderCopy(renderer_, layer_, nullptr, nullptr);
        changedAll_ = true;
    } else {
        // Only where earlier frames drew over the layer: what moved leaves no trail.
        const Size size = getOutputSize();
        mergeBoxes(screenDiff_, static_cast<int>(size.width), static_cast<int>(size.height));
        changed_.insert(changed_.end(), screenDiff_.begin(), screenDiff_.end());
        toRestore_.swap(screenDiff_);
        restorePending_ = true;
    }
    screenDiff_.clear();
    screenKnown_ = true;
}

// A slid tile lies mostly where it lay the frame before: restoring the layer
// under the part its opaque middle covers again would be copied over at once.
void SdlRenderBackend::drawPending() {
    if (!restorePending_) return;
    restorePending_ = false;
    // Each waiting draw is settled now (variants made), so what it covers is known.
    std::vector<SDL_Rect> covers;
    std::vector<Prepared> plans(pending_.size());
    std::vector<char> planned(pending_.size(), 0);
    for (size_t k = 0; k < pending_.size(); ++k) {
        const DrawCall& call = frameCalls_[pending_[k]];
        SDL_Rect d;
        float width = 0, height = 0;
        if (!plannable(call, d, width, height)) continue;
        resolvePrepared(call.texture, storedRect(*call.texture, call.src), d, width, height, call.colour,
                        plans[k]);
        planned[k] = 1;
        coverOf(plans[k], d, call, covers);
    }
    std::vector<SDL_Rect> pieces;
    for (const SDL_Rect& box : toRestore_) {
        pieces.assign(1, box);
        for (const SDL_Rect& cover : covers) subtractBox(pieces, cover);
        for (const SDL_Rect& piece : pieces) SDL_RenderCopy(renderer_, layer_, &piece, &piece);
    }
    toRestore_.clear();
    // Their reach is in the changed boxes already.
    accounted_ = true;
    for (size_t k = 0; k < pending_.size(); ++k) {
        plan_ = planned[k] ? &plans[k] : nullptr;
        execute(frameCalls_[pending_[k]]);
    }
    plan_ = nullptr;
    accounted_ = false;
    pending_.clear();
}

void SdlRenderBackend::opaqueCoverOf(const DrawCall& call, std::vector<SDL_Rect>& out) {
    SDL_Rect d;
    float width = 0, height = 0;
    if (!plannable(call, d, width, height)) return;
    SdlTexture& t = *call.texture;
    const SDL_Rect s = storedRect(t, call.src);
    // Only what drawPrepared surely draws: the texture 1:1 or a variant at the box's size.
    const PreparedKeys keys = preparedKeys(t, s, d, width, height, call.colour);
    Prepared p;
    if (keys.oneToOne) {
        resolvePrepared(&t, s, d, width, height, call.colour, p);
    } else if (variants_->peek(keys.box, &p.opaque)) {
        p.handle = t.handle_;
        p.from = PixelBand{0, 0, keys.box.width, keys.box.height};
    }
    coverOf(p, d, call, out);
}

void SdlRenderBackend::redrawFrame() {
    // All of it is drawn, the waiting draws too.
    restorePending_ = false;
    toRestore_.clear();
    pending_.clear();
    phase_ = Phase::Off;
    for (const DrawCall& call : frameCalls_) execute(call);
}

void SdlRenderBackend::flushScreen() {
    if (target_) return;
    if (phase_ == Phase::Run) endRun(frameCalls_.size());
    drawPending();
    if (phase_ == Phase::Repair) repairFrame();
}

void SdlRenderBackend::finishFrame() {
    // The layer showed draws this frame did not make.
    if (phase_ == Phase::Over && layerRun_ + matched_ < layerCalls_.size()) phase_ = Phase::Repair;
    flushScreen();
    phase_ = Phase::Off;
}

// A frame that began as the layer but does not fit it: the screen holds the
// layer plus what was drawn over it, which differs from the frame only where
// those draws lie and where the layer's draws and the frame's differ. Only
// there is the frame drawn, from its record.
void SdlRenderBackend::repairFrame() {
    phase_ = Phase::Off;
    std::vector<SDL_Rect> boxes = moving_;
    addDifferences(layerCalls_, frameCalls_, boxes);
    if (!drawInBoxes(frameCalls_, boxes)) {
        redrawFrame();
        return;
    }
    screenDiff_.insert(screenDiff_.end(), boxes.begin(), boxes.end());
    changed_.insert(changed_.end(), boxes.begin(), boxes.end());
}

void SdlRenderBackend::addDifferences(const std::vector<DrawCall>& before, const std::vector<DrawCall>& now,
                                      std::vector<SDL_Rect>& boxes) {
    size_t seen = 0;
    for (const DrawCall& call : now) {
        size_t j = seen;
        while (j < before.size() && !(before[j] == call)) ++j;
        if (j == before.size()) {
            boxes.push_back(call.reach());
            continue;
        }
        for (; seen < j; ++seen) boxes.push_back(before[seen].reach());
        seen = j + 1;
    }
    for (; seen < before.size(); ++seen) boxes.push_back(before[seen].reach());
}

// Draws `calls` again inside the boxes only, on the current target, when
// that is worth it and changes no pixel against drawing them all: each draw
// that reaches into a box is drawn cut to it, which SDL does exactly only for
// fills and 1:1 copies. False, having drawn nothing, otherwise.
bool SdlRenderBackend::drawInBoxes(const std::vector<DrawCall>& calls, std::vector<SDL_Rect>& boxes) {
    const Size size = getOutputSize();
    const int w = static_cast<int>(size.width), h = static_cast<int>(size.height);
    // A draw that changed then lies wholly inside one box, never cut.
    mergeBoxes(boxes, w, h, true);
    long area = 0;
    for (const SDL_Rect& b : boxes) area += static_cast<long>(b.w) * b.h;
    if (area * 3 > static_cast<long>(w) * h) return false;
    for (const SDL_Rect& b : boxes)
        for (const DrawCall& call : calls) {
            const SDL_Rect r = call.reach();
            SDL_Rect cut;
            if (SDL_IntersectRect(&r, &b, &cut) && !SDL_RectEquals(&cut, &r) && !exactWhenClipped(call))
                return false;
        }
    accounted_ = true;
    std::vector<SDL_Rect> covers;
    for (const SDL_Rect& b : boxes) {
        box_ = &b;
        // What lies under a picture that copies over all of the box is never seen.
        size_t first = 0;
        for (size_t i = calls.size(); i-- > 0 && first == 0;) {
            covers.clear();
            opaqueCoverOf(calls[i], covers);
            for (const SDL_Rect& c : covers) {
                SDL_Rect both;
                if (SDL_IntersectRect(&c, &b, &both) && SDL_RectEquals(&both, &b)) first = i;
            }
        }
        for (size_t i = first; i < calls.size(); ++i) {
            const SDL_Rect r = calls[i].reach();
            if (SDL_HasIntersection(&r, &b)) execute(calls[i]);
        }
    }
    box_ = nullptr;
    accounted_ = false;
    return true;
}

void SdlRenderBackend::keepStaticLayer() {
    if (!layering_ || frameCalls_.empty()) return;
    const std::vector<DrawCall>& now = frameCalls_;
    const std::vector<DrawCall>& before = lastFrameCalls_;
    auto cacheable = [](const DrawCall& c) { return c.kind != DrawCall::Kind::Texture || c.cacheable; };
    // The run both frames began with; render targets change behind our back.
    size_t run = 0;
    const size_t limit = std::min(now.size(), before.size());
    while (run < limit && now[run] == before[run] && cacheable(now[run])) ++run;
    std::vector<DrawCall> kept(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(run));
    // Then what both frames drew, in the same order, with nothing that changed under it.
    std::vector<SDL_Rect> moving;
    size_t seen = run;
    for (size_t i = run; i < now.size(); ++i) {
        size_t j = seen;
        while (j < before.size() && !(before[j] == now[i])) ++j;
        const bool unchanged = j < before.size() && cacheable(now[i]);
        if (unchanged) seen = j + 1;
        bool under = false;
        if (unchanged) {
            const SDL_Rect r = now[i].reach();
            for (const SDL_Rect& m : moving) under = under || SDL_HasIntersection(&r, &m);
        }
        if (unchanged && !under)
            kept.push_back(now[i]);
        else
            moving.push_back(now[i].reach());
    }
    const bool opaqueStart = now[0].kind == DrawCall::Kind::Clear && now[0].colour.a == 255;
    const bool same = layer_ && run == layerRun_ && kept.size() == layerCalls_.size() &&
                      std::equal(kept.begin(), kept.end(), layerCalls_.begin());
    if (opaqueStart && run >= 2 && !same && updateLayerInPlace(kept)) {
        layerCalls_.swap(kept);
        layerRun_ = run;
    } else if (opaqueStart && run >= 2 && !same) {
        const int w = static_cast<int>(getOutputSize().width), h = static_cast<int>(getOutputSize().height);
        if (!layer_) layer_ = SDL_CreateTexture(renderer_, kPixelFormat, SDL_TEXTUREACCESS_TARGET, w, h);
        // The screen does not hold this layer: the next frame copies all of it.
        screenKnown_ = false;
        if (layer_ && SDL_SetRenderTarget(renderer_, layer_) == 0) {
            SDL_SetTextureBlendMode(layer_, SDL_BLENDMODE_NONE);
            accounted_ = true;
            for (const DrawCall& call : kept) execute(call);
            accounted_ = false;
            SDL_SetRenderTarget(renderer_, screen_);
            layerCalls_.swap(kept);
            layerRun_ = run;
        } else {
            dropStaticLayer();
        }
    }
    lastFrameCalls_.swap(frameCalls_);
    frameCalls_.clear();
}

// A layer that changes in a few places (a tile came to rest, another left)
// is redrawn only there: every draw both versions make, in the same order,
// leaves the same pixels outside the boxes where the two differ. Inside them
// each draw that reaches in is drawn cut to the box, which changes no pixel
// only for draws SDL copies 1:1; otherwise the whole layer is drawn again.
bool SdlRenderBackend::updateLayerInPlace(const std::vector<DrawCall>& kept) {
    if (!layer_) return false;
    std::vector<SDL_Rect> boxes;
    addDifferences(layerCalls_, kept, boxes);
    if (SDL_SetRenderTarget(renderer_, layer_) != 0) return false;
    const bool drawn = drawInBoxes(kept, boxes);
    SDL_SetRenderTarget(renderer_, screen_);
    if (!drawn) return false;
    // The screen still holds the layer as it was, which differs only in the boxes.
    if (screenKnown_) screenDiff_.insert(screenDiff_.end(), boxes.begin(), boxes.end());
    return true;
}

// Whether drawing only part of this draw gives exactly the pixels drawing all
// of it gives there: fills and 1:1 copies do; SDL places the source of a
// scaled copy cut by the clip a little differently.
bool SdlRenderBackend::exactWhenClipped(const DrawCall& call) const {
    if (call.kind != DrawCall::Kind::Texture || !call.texture) return true;
    const SdlTexture& t = *call.texture;
    const Vec2* c = call.dst.corner;
    if (!edgesUpright(call.dst) || c[2].x < c[3].x || c[0].y < c[3].y) return false;
    const SDL_Rect s = storedRect(t, call.src);
    const float width = c[2].x - c[3].x, height = c[0].y - c[3].y;
    const SDL_Rect d = roundedBox(c[3].x, c[3].y, width, height);
    // Drawn 1:1 by SDL, or from the texture or a variant pixel for pixel.
    if (d.w == s.w && d.h == s.h) return true;
    if (!variants_ || t.isRenderTarget()) return false;
    const PreparedKeys keys = preparedKeys(t, s, d, width, height, call.colour);
    return keys.wholeIsSelf || variants_->has(keys.box) || variants_->has(keys.whole);
}

void SdlRenderBackend::dropStaticLayer() {
    if (layer_) drawPending();
    screenKnown_ = false;
    screenDiff_.clear();
    if (layer_) SDL_DestroyTexture(layer_);
    layer_ = nullptr;
    layerCalls_.clear();
    layerRun_ = 0;
    phase_ = Phase::Off;
}

void SdlRenderBackend::releaseIdleMemory() {
    finishFrame();
    dropStaticLayer();
    lastFrameCalls_.clear();
    frameCalls_.clear();
}

void SdlRenderBackend::setStaticLayer(bool on) {
    releaseIdleMemory();
    layering_ = on;
}

void SdlRenderBackend::clear(const Color4B& color) {
    DrawCall call;
    call.kind = DrawCall::Kind::Clear;
    call.colour = color;
    submit(call);
}

void SdlRenderBackend::drawTexture(Texture* texture, const Rect& src, const Quad& dst,
                                   const Color4B& modulate) {
    SdlTexture* t = ours(texture);
    if (!t || src.size.width <= 0.f || src.size.height <= 0.f || modulate.a == 0) return;
    {
        const Vec2 across = dst.corner[1] - dst.corner[0], down = dst.corner[3] - dst.corner[0];
        t->noteDraw(std::max(std::hypot(across.x, across.y) / src.size.width,
                             std::hypot(down.x, down.y) / src.size.height));
    }
    DrawCall call;
    call.kind = DrawCall::Kind::Texture;
    call.texture = t;
    call.cacheable = !t->renderTarget_;
    call.textureId = t->id_;
    call.generation = t->generation_;
    call.src = src;
    call.dst = dst;
    call.colour = modulate;
    call.clipped = clipped_;
    call.clip = clip_;
    submit(call);
}

void SdlRenderBackend::fillQuad(const Quad& dst, const Color4B& color) {
    if (color.a == 0) return;
    DrawCall call;
    call.kind = DrawCall::Kind::Fill;
    call.dst = dst;
    call.colour = color;
    call.clipped = clipped_;
    call.clip = clip_;
    submit(call);
}

}  // namespace engine
