// What the parts of SdlRenderBackend share: the texture format, the test
// for edges that line up with the pixels, and the boxes the screen is mended
// in. Only for the backend's own sources.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlRenderBackend.h"

namespace engine {
namespace sdlrender {

// Textures and the headless screen share one 32-bit format so the software
// renderer takes its fast same-format blitters (copy and per-pixel alpha).
constexpr Uint32 kPixelFormat = SDL_PIXELFORMAT_ARGB8888;

// Transforms leave float noise on corners that should line up.
constexpr float kAlignEpsilon = 1e-3f;

inline bool near(float a, float b) { return std::fabs(a - b) < kAlignEpsilon; }

// Corner order: 0 bottom-left, 1 bottom-right, 2 top-right, 3 top-left.
inline bool edgesUpright(const Quad& q) {
    const Vec2* c = q.corner;
    return near(c[0].y, c[1].y) && near(c[2].y, c[3].y) && near(c[0].x, c[3].x) && near(c[1].x, c[2].x);
}

// A rectangle turned by a multiple of 90 degrees: its bottom edge is vertical.
inline bool edgesSideways(const Quad& q) {
    const Vec2* c = q.corner;
    return near(c[0].x, c[1].x) && near(c[2].x, c[3].x) && near(c[0].y, c[3].y) && near(c[1].y, c[2].y);
}

// A logical source rect in the pixels the texture holds. Edges are scaled and
// rounded the way the picture was, so a sheet frame maps onto exactly its own
// resampled pixels.
inline SDL_Rect storedRect(const SdlTexture& t, const Rect& src) {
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

inline SDL_FRect bounds(const Quad& q) {
    const Rect r = q.bounds();
    return SDL_FRect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

// Edges rounded one by one, so pieces that meet (nine-slice parts) leave no seam.
inline SDL_Rect roundedBox(float left, float top, float width, float height) {
    const int x0 = static_cast<int>(std::lround(left)), y0 = static_cast<int>(std::lround(top));
    return SDL_Rect{x0, y0, static_cast<int>(std::lround(left + width)) - x0,
                    static_cast<int>(std::lround(top + height)) - y0};
}

// Boxes that overlap (the reach of neighbouring draws) become one when that
// covers no more pixels than the two did, so no pixel is copied or shown twice
// for nothing; with `always`, every two that overlap become one. Boxes off the
// screen go.
inline void mergeBoxes(std::vector<SDL_Rect>& boxes, int width, int height, bool always = false) {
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
inline int pixelSize(float length) { return std::max(1, static_cast<int>(std::lround(length))); }

// What is left of the boxes once `cut` is taken out of them.
inline void subtractBox(std::vector<SDL_Rect>& boxes, const SDL_Rect& cut) {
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

}  // namespace sdlrender
}  // namespace engine
