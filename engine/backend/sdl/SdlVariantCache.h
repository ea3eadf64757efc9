// Prepared copies of textures at the pixel size and tint they keep being drawn
// with, so SDL's software renderer can draw them 1:1 with its fast blitters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/core/Types.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace engine {

// The wholly opaque middle of a picture, which can be copied instead of
// blended: the longest run of fully opaque rows (across its whole width) and
// of fully opaque columns (down its whole height), each kept when it holds at
// least half of the picture (w 0: none). A rounded tile has both, and only
// its four corners need blending.
struct OpaqueCross {
    PixelBand rows, columns;
    bool solid = false;  // opaque all over, drawn without blending at all
    bool any() const { return rows.w > 0 || columns.w > 0; }
};
// w x h ARGB words, pitch words a row.
OpaqueCross opaqueCross(const uint32_t* pixels, int pitch, int w, int h);

class SdlVariantCache {
public:
    // What a variant stands for: one source rect of one texture, drawn at one size and tint.
    struct Key {
        uint64_t texture = 0;  // the texture's id, never reused (pointers are)
        int srcX = 0, srcY = 0, srcW = 0, srcH = 0;
        int width = 0, height = 0;
        uint32_t modulate = 0;  // r, g, b, a packed
        bool operator==(const Key& o) const;
    };

    explicit SdlVariantCache(SDL_Renderer* renderer) : renderer_(renderer) {}
    ~SdlVariantCache();
    SdlVariantCache(const SdlVariantCache&) = delete;
    SdlVariantCache& operator=(const SdlVariantCache&) = delete;

    static uint32_t packColor(const Color4B& c) {
        return static_cast<uint32_t>(c.r) << 24 | static_cast<uint32_t>(c.g) << 16 |
               static_cast<uint32_t>(c.b) << 8 | c.a;
    }

    // When a variant is worth making: once the same key shows up in a later
    // frame, the next one (held still), or, for small pictures, any while it
    // is remembered (back again: an animation that passes the same sizes each
    // time it plays). Sizes and fades an animation passes once never pay for one.
    enum class Made { Held, HeldOrBack };
    // The variant to draw 1:1 instead of this draw, or null to draw directly.
    // source must be lockable. opaque, when not null, gets the variant's
    // wholly opaque parts.
    SDL_Texture* find(const Key& key, SDL_Texture* source, OpaqueCross* opaque = nullptr,
                      Made when = Made::HeldOrBack);
    // Whether find() would hand out a variant for this key without making one.
    bool has(const Key& key) const { return variants_.count(key) != 0; }
    // The variant's opaque parts without drawing it yet; true when find()
    // hands it out for the rest of this frame.
    bool peek(const Key& key, OpaqueCross* opaque);
    // The cache's budget follows the screen: a few screens' worth of pixels.
    void fitScreen(int width, int height);
    size_t budget() const { return maxBytes_; }
    // Ages variants; drops those unused for a while.
    void endFrame();
    void forgetTexture(uint64_t id);

    size_t count() const { return variants_.size(); }
    size_t bytes() const { return bytes_; }

private:
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Variant {
        SDL_Texture* texture = nullptr;
        size_t bytes = 0;
        uint64_t lastUsed = 0;
        OpaqueCross opaque;
    };
    struct Candidate {
        uint64_t lastFrame = 0;
        bool failed = false;
    };

    Variant* build(const Key& key, SDL_Texture* source);
    void evictOldestUntil(size_t budget);
    void destroy(Variant& v);

    SDL_Renderer* renderer_;
    std::unordered_map<Key, Variant, KeyHash> variants_;
    std::unordered_map<Key, Candidate, KeyHash> candidates_;
    uint64_t frame_ = 1;
    size_t bytes_ = 0;
    size_t maxBytes_ = 64u << 20;
    size_t builtThisFrame_ = 0;  // output pixels resampled this frame
    std::vector<uint32_t> pixels_;
};

}  // namespace engine
