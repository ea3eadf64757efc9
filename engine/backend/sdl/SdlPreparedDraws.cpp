// SdlRenderBackend: pictures drawn from their prepared variants (1:1 copies
// at the size and tint they are drawn with) and the opaque parts of what it
// draws, which are copied straight into the screen's memory instead of blended.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/backend/sdl/SdlRenderShared.h"
#include "engine/backend/sdl/SdlVariantCache.h"
#include "engine/core/Log.h"

namespace engine {

using namespace sdlrender;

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

}  // namespace engine
