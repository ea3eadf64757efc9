#include "engine/backend/sdl/SdlVariantCache.h"

#include <SDL.h>

#include <algorithm>

#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

// About two seconds at 60 fps: a picture off screen that long is not coming straight back.
constexpr uint64_t kKeepFrames = 120;
// What the cache may hold at least, and in screens: a picture that covers a
// large screen (the background at 2160 x 3840 is 33 MiB) must still fit, or it
// would be resampled again in every frame.
constexpr size_t kMinBytes = 64u << 20;
constexpr size_t kScreens = 3;
// Resampling work allowed per frame (beyond the first variant), so a scene
// that appears all at once spreads its preparation over a few frames.
constexpr size_t kBuildPixelsPerFrame = 3u << 20;
// A draw that comes back after a gap is worth a variant only when it is
// small: a tile's pop passes through the same sizes at every merge, but a
// large picture fading in and out again must not stall a frame preparing
// each of its tints. About two tiles of a tall phone screen per frame.
constexpr size_t kReturningPixelsPerFrame = 1u << 17;

}  // namespace

bool SdlVariantCache::Key::operator==(const Key& o) const {
    return texture == o.texture && srcX == o.srcX && srcY == o.srcY && srcW == o.srcW && srcH == o.srcH &&
           width == o.width && height == o.height && modulate == o.modulate;
}

size_t SdlVariantCache::KeyHash::operator()(const Key& k) const {
    uint64_t h = k.texture * 0x9E3779B97F4A7C15ull;
    const uint64_t parts[] = {
        static_cast<uint64_t>(static_cast<uint32_t>(k.srcX)) << 32 | static_cast<uint32_t>(k.srcY),
        static_cast<uint64_t>(static_cast<uint32_t>(k.srcW)) << 32 | static_cast<uint32_t>(k.srcH),
        static_cast<uint64_t>(static_cast<uint32_t>(k.width)) << 32 | static_cast<uint32_t>(k.height),
        k.modulate};
    for (uint64_t p : parts) {
        h ^= p + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return static_cast<size_t>(h);
}

void SdlVariantCache::fitScreen(int width, int height) {
    const size_t screen =
        static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 4;
    maxBytes_ = std::max(kMinBytes, kScreens * screen);
    evictOldestUntil(maxBytes_);
}

SdlVariantCache::~SdlVariantCache() {
    for (auto& entry : variants_) destroy(entry.second);
}

void SdlVariantCache::destroy(Variant& v) {
    if (v.texture) SDL_DestroyTexture(v.texture);
    v.texture = nullptr;
    bytes_ -= v.bytes;
    v.bytes = 0;
}

OpaqueCross opaqueCross(const uint32_t* pixels, int pitch, int w, int h) {
    OpaqueCross cross;
    if (w <= 0 || h <= 0) return cross;
    std::vector<char> column(static_cast<size_t>(w), 1);
    int bestRows = 0, rowStart = 0, run = 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * pitch;
        bool full = true;
        for (int x = 0; x < w; ++x)
            if ((row[x] >> 24) != 0xff) {
                full = false;
                column[static_cast<size_t>(x)] = 0;
            }
        run = full ? run + 1 : 0;
        if (run > bestRows) {
            bestRows = run;
            rowStart = y - run + 1;
        }
    }
    int bestColumns = 0, columnStart = 0;
    run = 0;
    for (int x = 0; x < w; ++x) {
        run = column[static_cast<size_t>(x)] ? run + 1 : 0;
        if (run > bestColumns) {
            bestColumns = run;
            columnStart = x - run + 1;
        }
    }
    if (bestRows * 2 >= h) cross.rows = PixelBand{0, rowStart, w, bestRows};
    if (bestColumns * 2 >= w) cross.columns = PixelBand{columnStart, 0, bestColumns, h};
    return cross;
}

SDL_Texture* SdlVariantCache::find(const Key& key, SDL_Texture* source, OpaqueCross* opaque, Made when) {
    if (opaque) *opaque = OpaqueCross();
    auto hit = variants_.find(key);
    if (hit != variants_.end()) {
        hit->second.lastUsed = frame_;
        if (opaque) *opaque = hit->second.opaque;
        return hit->second.texture;
    }
    auto [it, fresh] = candidates_.try_emplace(key);
    Candidate& c = it->second;
    // Drawn in the frame before (held still), or in an earlier one (back again).
    const bool held = !fresh && c.lastFrame + 1 == frame_;
    const bool returning = !fresh && c.lastFrame + 1 < frame_ && when == Made::HeldOrBack;
    c.lastFrame = frame_;
    if (c.failed || !(held || returning)) return nullptr;

    const size_t pixels = static_cast<size_t>(key.width) * key.height;
    if (pixels * 4 > maxBytes_ / 2) return nullptr;
    if (builtThisFrame_ > 0 && builtThisFrame_ + pixels > kBuildPixelsPerFrame) return nullptr;
    if (!held && builtThisFrame_ + pixels > kReturningPixelsPerFrame) return nullptr;
    Variant* made = build(key, source);
    if (!made) {
        c.failed = true;
        return nullptr;
    }
    builtThisFrame_ += pixels;
    candidates_.erase(it);
    if (opaque) *opaque = made->opaque;
    return made->texture;
}

bool SdlVariantCache::peek(const Key& key, OpaqueCross* opaque) {
    auto hit = variants_.find(key);
    if (hit == variants_.end()) return false;
    // Used this frame: not evicted before it is drawn.
    hit->second.lastUsed = frame_;
    *opaque = hit->second.opaque;
    return true;
}

SdlVariantCache::Variant* SdlVariantCache::build(const Key& key, SDL_Texture* source) {
    Uint32 format = 0;
    int texW = 0, texH = 0;
    if (SDL_QueryTexture(source, &format, nullptr, &texW, &texH) != 0 || format != SDL_PIXELFORMAT_ARGB8888)
        return nullptr;
    const SDL_Rect src{key.srcX, key.srcY, key.srcW, key.srcH};
    if (src.x < 0 || src.y < 0 || src.w <= 0 || src.h <= 0 || src.x + src.w > texW || src.y + src.h > texH)
        return nullptr;
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(source, &src, &locked, &pitch) != 0) return nullptr;
    pixels_.resize(static_cast<size_t>(key.width) * key.height);
    const Uint8 m[4] = {static_cast<Uint8>(key.modulate >> 24), static_cast<Uint8>(key.modulate >> 16),
                        static_cast<Uint8>(key.modulate >> 8), static_cast<Uint8>(key.modulate)};
    const bool opaque =
        scaleArgbPixels(static_cast<const uint32_t*>(locked), pitch, src.w, src.h, pixels_.data(), key.width,
                        key.height, Color4B(m[0], m[1], m[2], m[3]));
    SDL_UnlockTexture(source);

    // Streaming, so its pixels can be read in place and copied straight to the screen.
    SDL_Texture* texture = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                             key.width, key.height);
    if (!texture) {
        log("render: cannot prepare a %dx%d variant: %s", key.width, key.height, SDL_GetError());
        return nullptr;
    }
    SDL_UpdateTexture(texture, nullptr, pixels_.data(), key.width * 4);
    SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);

    const size_t bytes = pixels_.size() * 4;
    evictOldestUntil(maxBytes_ > bytes ? maxBytes_ - bytes : 0);
    Variant& v = variants_[key];
    v.texture = texture;
    v.bytes = bytes;
    v.lastUsed = frame_;
    if (!opaque) v.opaque = opaqueCross(pixels_.data(), key.width, key.width, key.height);
    v.opaque.solid = opaque;
    bytes_ += bytes;
    // Large buffers are not worth keeping between builds.
    if (pixels_.capacity() > (1u << 20)) std::vector<uint32_t>().swap(pixels_);
    return &v;
}

void SdlVariantCache::evictOldestUntil(size_t budget) {
    while (bytes_ > budget && !variants_.empty()) {
        auto oldest = std::min_element(variants_.begin(), variants_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
        // What this frame draws stays, over the budget if need be, until the frame is over.
        if (oldest->second.lastUsed == frame_) break;
        destroy(oldest->second);
        variants_.erase(oldest);
    }
}

void SdlVariantCache::endFrame() {
    for (auto it = variants_.begin(); it != variants_.end();) {
        if (it->second.lastUsed + kKeepFrames < frame_) {
            destroy(it->second);
            it = variants_.erase(it);
        } else {
            ++it;
        }
    }
    // Draws are remembered as long as variants are kept: one that comes back
    // within that time (the next pop of a tile) gets its variant then.
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (it->second.lastFrame + kKeepFrames < frame_)
            it = candidates_.erase(it);
        else
            ++it;
    }
    ++frame_;
    builtThisFrame_ = 0;
}

void SdlVariantCache::forgetTexture(uint64_t id) {
    for (auto it = variants_.begin(); it != variants_.end();) {
        if (it->first.texture == id) {
            destroy(it->second);
            it = variants_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (it->first.texture == id)
            it = candidates_.erase(it);
        else
            ++it;
    }
}

}  // namespace engine
