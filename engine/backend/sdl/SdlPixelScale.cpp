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

}  // namespace

bool scaleArgbPixels(const uint32_t* src, int srcPitch, int srcW, int srcH, uint32_t* dst, int dstW, int dstH,
                     const Color4B& modulate) {
    const Taps across = buildTaps(srcW, dstW);
    const Taps down = buildTaps(srcH, dstH);
    // One source-wide row of alpha-premultiplied sums (alpha in 0..255, colour in 0..255*255).
    std::vector<float> row(static_cast<size_t>(srcW) * 4);
    const float mr = modulate.r / 255.f, mg = modulate.g / 255.f, mb = modulate.b / 255.f, ma = modulate.a / 255.f;
    bool opaque = true;
    for (int y = 0; y < dstH; ++y) {
        std::fill(row.begin(), row.end(), 0.f);
        for (int k = down.start[y]; k < down.start[y + 1]; ++k) {
            const uint32_t* s =
                reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) + down.index[k] * srcPitch);
            const float w = down.weight[k];
            float* r = row.data();
            for (int x = 0; x < srcW; ++x, r += 4) {
                const uint32_t p = s[x];
                const float a = static_cast<float>(p >> 24) * w;
                r[0] += static_cast<float>((p >> 16) & 0xff) * a;
                r[1] += static_cast<float>((p >> 8) & 0xff) * a;
                r[2] += static_cast<float>(p & 0xff) * a;
                r[3] += a;
            }
        }
        uint32_t* out = dst + static_cast<size_t>(y) * dstW;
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

}  // namespace engine
