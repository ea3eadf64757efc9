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
#include "engine/backend/sdl/SdlRenderShared.h"
#include "engine/backend/sdl/SdlVariantCache.h"
#include "engine/core/Log.h"
#include "engine/render/TextureCache.h"

namespace engine {

using namespace sdlrender;

namespace {

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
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

bool SdlRenderBackend::savePng(const Image& image, const std::string& path, PngChannels channels) {
    return sdlSavePng(image, path, channels == PngChannels::Rgba);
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

}  // namespace engine
