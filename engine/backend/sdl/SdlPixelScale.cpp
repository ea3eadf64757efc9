#include "engine/backend/sdl/SdlPixelScale.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace engine {
namespace {

// For every output index, the source indices it reads and their weights (summing to 1).
struct Taps {
    std::vector<int> start;  // dstLen + 1 offsets into index/weight
    std::vector<int> index;
    std::vector<float> weight;
};

Taps buildTaps(int srcLen, int dstLen) {
    Taps t;
    t.start.reserve(static_cast<size_t>(dstLen) + 1);
    const double scale = static_cast<double>(srcLen) / dstLen;
    for (int i = 0; i < dstLen; ++i) {
        t.start.push_back(static_cast<int>(t.index.size()));
        if (scale >= 1.0) {
            // Shrinking: the output pixel covers [lo, hi) of the source, edges partly.
            const double lo = i * scale, hi = std::min((i + 1) * scale, static_cast<double>(srcLen));
            for (int j = static_cast<int>(lo); j < srcLen && j < hi; ++j) {
                const double w = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                if (w <= 1e-9) continue;
                t.index.push_back(j);
                t.weight.push_back(static_cast<float>(w / scale));
            }
        } else {
            const double centre = (i + 0.5) * scale - 0.5;
            const int j0 = static_cast<int>(std::floor(centre));
            const float f = static_cast<float>(centre - j0);
            const int a = std::clamp(j0, 0, srcLen - 1), b = std::clamp(j0 + 1, 0, srcLen - 1);
            if (a == b) {
                t.index.push_back(a);
                t.weight.push_back(1.f);
            } else {
                t.index.push_back(a);
                t.weight.push_back(1.f - f);
                t.index.push_back(b);
                t.weight.push_back(f);
            }
        }
    }
    t.start.push_back(static_cast<int>(t.index.size()));
    return t;
}

uint32_t clampByte(float v) { return static_cast<uint32_t>(std::clamp(v + 0.5f, 0.f, 255.f)); }

// One source pixel as straight-alpha bytes.
struct Texel {
    uint32_t r, g, b, a;
};

template <SourcePixels L>
Texel fetch(const uint8_t* row, int x) {
    if constexpr (L == SourcePixels::Argb32) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        return Texel{(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff, p >> 24};
    } else if constexpr (L == SourcePixels::Rgba8) {
        const uint8_t* p = row + static_cast<size_t>(x) * 4;
        return Texel{p[0], p[1], p[2], p[3]};
    } else {
        const uint8_t* p = row + static_cast<size_t>(x) * 3;
        return Texel{p[0], p[1], p[2], 255};
    }
}

template <SourcePixels L>
bool scaleFrom(const uint8_t* src, int srcPitch, int srcW, const Taps& across, const Taps& down,
               uint32_t* dst, int dstPitch, int dstW, int dstH, const Color4B& modulate) {
    // One source-wide row of alpha-premultiplied sums (alpha in 0..255, colour in 0..255*255).
    std::vector<float> row(static_cast<size_t>(srcW) * 4);
    const float mr = modulate.r / 255.f, mg = modulate.g / 255.f, mb = modulate.b / 255.f,
                ma = modulate.a / 255.f;
    bool opaque = true;
    for (int y = 0; y < dstH; ++y) {
        std::fill(row.begin(), row.end(), 0.f);
        for (int k = down.start[y]; k < down.start[y + 1]; ++k) {
            const uint8_t* s = src + static_cast<size_t>(down.index[k]) * srcPitch;
            const float w = down.weight[k];
            float* r = row.data();
            for (int x = 0; x < srcW; ++x, r += 4) {
                const Texel p = fetch<L>(s, x);
                const float a = static_cast<float>(p.a) * w;
                r[0] += static_cast<float>(p.r) * a;
                r[1] += static_cast<float>(p.g) * a;
                r[2] += static_cast<float>(p.b) * a;
                r[3] += a;
            }
        }
        uint32_t* out = dst + static_cast<size_t>(y) * dstPitch;
        for (int x = 0; x < dstW; ++x) {
            float sum[4] = {0.f, 0.f, 0.f, 0.f};
            for (int k = across.start[x]; k < across.start[x + 1]; ++k) {
                const float* r = row.data() + static_cast<size_t>(across.index[k]) * 4;
                const float w = across.weight[k];
                sum[0] += r[0] * w;
                sum[1] += r[1] * w;
                sum[2] += r[2] * w;
                sum[3] += r[3] * w;
            }
            const uint32_t a = clampByte(sum[3] * ma);
            if (a != 255) opaque = false;
            if (a == 0 || sum[3] <= 1e-3f) {
                out[x] = 0;
                continue;
            }
            const float inv = 1.f / sum[3];
            out[x] = a << 24 | clampByte(sum[0] * inv * mr) << 16 | clampByte(sum[1] * inv * mg) << 8 |
                     clampByte(sum[2] * inv * mb);
        }
    }
    return opaque;
}

}  // namespace

void scaleRegions(const void* src, SourcePixels layout, int srcPitch, int w, int h, float scale,
                  const std::vector<Rect>& regions, Image& out) {
    const int outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(h * scale)));
    out = Image(outW, outH, Image::Layout::Argb32);
    auto* dst = reinterpret_cast<uint32_t*>(out.rgba.data());
    const auto* pixels = static_cast<const uint8_t*>(src);
    const int bytesPerPixel = layout == SourcePixels::Rgb8 ? 3 : 4;
    const std::vector<Rect> whole{Rect(0, 0, static_cast<float>(w), static_cast<float>(h))};
    for (const Rect& r : regions.empty() ? whole : regions) {
        const int sx = std::clamp(static_cast<int>(r.getMinX()), 0, w),
                  sy = std::clamp(static_cast<int>(r.getMinY()), 0, h);
        const int sw = std::clamp(static_cast<int>(r.getMaxX()), 0, w) - sx;
        const int sh = std::clamp(static_cast<int>(r.getMaxY()), 0, h) - sy;
        // Edges are rounded, not sizes, so regions that meet on the sheet meet when scaled.
        const int dx = scaledEdge(r.getMinX(), w, outW), dy = scaledEdge(r.getMinY(), h, outH);
        const int dw = scaledEdge(r.getMaxX(), w, outW) - dx, dh = scaledEdge(r.getMaxY(), h, outH) - dy;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
        scalePixels(pixels + static_cast<size_t>(sy) * srcPitch + static_cast<size_t>(sx) * bytesPerPixel,
                    layout, srcPitch, sw, sh, dst + static_cast<size_t>(dy) * outW + dx, outW, dw, dh,
                    Color4B::WHITE);
    }
}

bool opaqueBand(const uint32_t* pixels, int pitch, int w, int h, PixelBand& band) {
    if (w <= 0 || h <= 0) return false;
    std::vector<char> column(static_cast<size_t>(w), 1);
    int bestRows = 0, bestRowStart = 0, run = 0;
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
            bestRowStart = y - run + 1;
        }
    }
    int bestCols = 0, bestColStart = 0;
    run = 0;
    for (int x = 0; x < w; ++x) {
        run = column[static_cast<size_t>(x)] ? run + 1 : 0;
        if (run > bestCols) {
            bestCols = run;
            bestColStart = x - run + 1;
        }
    }
    const long rowsArea = static_cast<long>(bestRows) * w, colsArea = static_cast<long>(bestCols) * h;
    if (std::max(rowsArea, colsArea) * 2 < static_cast<long>(w) * h) return false;
    band = rowsArea >= colsArea ? PixelBand{0, bestRowStart, w, bestRows}
                                : PixelBand{bestColStart, 0, bestCols, h};
    return true;
}

bool scalePixels(const void* src, SourcePixels layout, int srcPitch, int srcW, int srcH, uint32_t* dst,
                 int dstPitch, int dstW, int dstH, const Color4B& modulate) {
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return false;
    const Taps across = buildTaps(srcW, dstW);
    const Taps down = buildTaps(srcH, dstH);
    const auto* bytes = static_cast<const uint8_t*>(src);
    switch (layout) {
        case SourcePixels::Argb32:
            return scaleFrom<SourcePixels::Argb32>(bytes, srcPitch, srcW, across, down, dst, dstPitch, dstW,
                                                   dstH, modulate);
        case SourcePixels::Rgba8:
            return scaleFrom<SourcePixels::Rgba8>(bytes, srcPitch, srcW, across, down, dst, dstPitch, dstW,
                                                  dstH, modulate);
        case SourcePixels::Rgb8:
            return scaleFrom<SourcePixels::Rgb8>(bytes, srcPitch, srcW, across, down, dst, dstPitch, dstW,
                                                 dstH, modulate);
    }
    return false;
}

}  // namespace engine
