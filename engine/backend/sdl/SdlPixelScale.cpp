#include "engine/backend/sdl/SdlPixelScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Four channels at once; the compiler maps these onto the target's vector
// registers (SSE, NEON) or plain code.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

Float4 load4(const float* p) {
    Float4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Rounded and clamped to 0..255.
Int4 toBytes(Float4 v) {
    v += 0.5f;
    const Float4 zero = {0.f, 0.f, 0.f, 0.f}, top = {255.f, 255.f, 255.f, 255.f};
    v = v < zero ? zero : v;
    v = v > top ? top : v;
    return __builtin_convertvector(v, Int4);
}

// One source row as alpha-premultiplied floats (colour in 0..255*255, alpha in
// 0..255), four a pixel. Kept apart from the weighting so a row shared by two
// output rows is converted once and the weighting is a plain multiply-add the
// compiler vectorises.
template <SourcePixels L>
void premultiplyRow(const uint8_t* row, int w, float* out) {
    for (int x = 0; x < w; ++x, out += 4) {
        uint32_t r, g, b, a;
        if constexpr (L == SourcePixels::Argb32) {
            uint32_t p;
            std::memcpy(&p, row + static_cast<size_t>(x) * 4, 4);
            r = (p >> 16) & 0xff;
            g = (p >> 8) & 0xff;
            b = p & 0xff;
            a = p >> 24;
        } else if constexpr (L == SourcePixels::Rgba8) {
            const uint8_t* p = row + static_cast<size_t>(x) * 4;
            r = p[0];
            g = p[1];
            b = p[2];
            a = p[3];
        } else {
            const uint8_t* p = row + static_cast<size_t>(x) * 3;
            r = p[0];
            g = p[1];
            b = p[2];
            a = 255;
        }
        out[0] = static_cast<float>(r * a);
        out[1] = static_cast<float>(g * a);
        out[2] = static_cast<float>(b * a);
        out[3] = static_cast<float>(a);
    }
}

template <SourcePixels L>
bool scaleFrom(const uint8_t* src, int srcPitch, int srcW, const Taps& across, const Taps& down,
               uint32_t* dst, int dstPitch, int dstW, int dstH, const Color4B& modulate) {
    const size_t rowFloats = static_cast<size_t>(srcW) * 4;
    // The source rows one output row reads are consecutive and move forward, so
    // a ring one longer than the most taps holds them all, and the row shared
    // with the next output row is still there.
    int maxTaps = 1;
    for (int y = 0; y < dstH; ++y) maxTaps = std::max(maxTaps, down.start[y + 1] - down.start[y]);
    const int slots = maxTaps + 1;
    std::vector<float> ring(rowFloats * static_cast<size_t>(slots));
    std::vector<int> held(static_cast<size_t>(slots), -1);
    std::vector<float> row(rowFloats);
    const float ma = modulate.a / 255.f;
    const Float4 tint = {modulate.r / 255.f, modulate.g / 255.f, modulate.b / 255.f, 1.f};
    bool opaque = true;
    for (int y = 0; y < dstH; ++y) {
        float* sum = row.data();
        if (down.start[y] == down.start[y + 1]) std::fill(row.begin(), row.end(), 0.f);
        for (int k = down.start[y]; k < down.start[y + 1]; ++k) {
            const int sy = down.index[k];
            const size_t slot = static_cast<size_t>(sy % slots);
            float* pre = ring.data() + slot * rowFloats;
            if (held[slot] != sy) {
                premultiplyRow<L>(src + static_cast<size_t>(sy) * srcPitch, srcW, pre);
                held[slot] = sy;
            }
            const float w = down.weight[k];
            if (k == down.start[y])
                for (size_t i = 0; i < rowFloats; ++i) sum[i] = pre[i] * w;
            else
                for (size_t i = 0; i < rowFloats; ++i) sum[i] += pre[i] * w;
        }
        uint32_t* out = dst + static_cast<size_t>(y) * dstPitch;
        for (int x = 0; x < dstW; ++x) {
            Float4 acc = {0.f, 0.f, 0.f, 0.f};
            for (int k = across.start[x]; k < across.start[x + 1]; ++k)
                acc += load4(sum + static_cast<size_t>(across.index[k]) * 4) * across.weight[k];
            const float alpha = acc[3];
            const Float4 level = alpha > 1e-3f ? acc * (1.f / alpha) * tint : Float4{0.f, 0.f, 0.f, 0.f};
            const Float4 fixedAlpha = {level[0], level[1], level[2], alpha * ma};
            const Int4 b = toBytes(fixedAlpha);
            const uint32_t a = static_cast<uint32_t>(b[3]);
            if (a != 255) opaque = false;
            out[x] = a == 0 || alpha <= 1e-3f
                         ? 0
                         : a << 24 | static_cast<uint32_t>(b[0]) << 16 | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]);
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
