#include "engine/backend/sdl/SdlPixelScale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {
namespace {

#define KAVREL_INLINE inline __attribute__((always_inline))

}  // namespace

// On desktop x86-64 Linux the whole scaler (everything below is inlined into
// it) is also built for AVX2, picked at load time where the CPU has it: the
// same source and the same arithmetic, in shorter instruction sequences (byte
// shuffles and widening without the SSE2 workarounds). Elsewhere, the phone
// included, the one portable build.
#if defined(__x86_64__) && defined(__linux__) && !defined(__ANDROID__)
#define KAVREL_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KAVREL_CLONES
#endif

namespace {

// Four channels at once; the compiler maps these onto the target's vector
// registers (SSE, NEON) or plain code. Lanes hold b, g, r, a: the order of the
// bytes of an ARGB word, so packing the result is a plain narrowing.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));
typedef uint32_t UInt4 __attribute__((vector_size(16)));
typedef uint8_t Byte16 __attribute__((vector_size(16)));
typedef uint16_t Short8 __attribute__((vector_size(16)));

// For every output index, `taps` consecutive source indices from first[i] and
// their weights (summing to 1, zero where fewer are read). One tap count for
// the whole axis keeps the inner loops free of per-pixel lengths.
struct Axis {
    int taps = 1;
    std::vector<int> first;
    std::vector<float> weight;  // taps per output index
    // Shrinking by a little under a whole ratio, few windows need the last
    // tap (1 in 15 at 1.07:1): those are listed in `late` and the loop runs
    // one tap shorter.
    int loopTaps = 1;
    std::vector<int> late;
};

Axis buildAxis(int srcLen, int dstLen) {
    // The taps as lists first, then laid out at one width.
    std::vector<int> start, index;
    std::vector<float> weights;
    start.reserve(static_cast<size_t>(dstLen) + 1);
    const double scale = static_cast<double>(srcLen) / dstLen;
    for (int i = 0; i < dstLen; ++i) {
        start.push_back(static_cast<int>(index.size()));
        if (scale >= 1.0) {
            // Shrinking: the output pixel covers [lo, hi) of the source, edges partly.
            const double lo = i * scale, hi = std::min((i + 1) * scale, static_cast<double>(srcLen));
            for (int j = static_cast<int>(lo); j < srcLen && j < hi; ++j) {
                const double w = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
                if (w <= 1e-9) continue;
                index.push_back(j);
                weights.push_back(static_cast<float>(w / scale));
            }
        } else {
            const double centre = (i + 0.5) * scale - 0.5;
            const int j0 = static_cast<int>(std::floor(centre));
            const float f = static_cast<float>(centre - j0);
            const int a = std::clamp(j0, 0, srcLen - 1), b = std::clamp(j0 + 1, 0, srcLen - 1);
            index.push_back(a);
            if (a == b) {
                weights.push_back(1.f);
            } else {
                weights.push_back(1.f - f);
                index.push_back(b);
                weights.push_back(f);
            }
        }
    }
    start.push_back(static_cast<int>(index.size()));
    Axis axis;
    for (int i = 0; i < dstLen; ++i) axis.taps = std::max(axis.taps, start[i + 1] - start[i]);
    axis.first.resize(static_cast<size_t>(dstLen));
    axis.weight.assign(static_cast<size_t>(dstLen) * axis.taps, 0.f);
    for (int i = 0; i < dstLen; ++i) {
        const int n = start[i + 1] - start[i];
        const int from = n > 0 ? index[start[i]] : 0;
        // Every window lies inside the source: one near the far edge starts
        // earlier and its weights move along.
        const int f = std::min(from, srcLen - axis.taps);
        axis.first[i] = f;
        for (int k = 0; k < n; ++k)
            axis.weight[static_cast<size_t>(i) * axis.taps + (from - f) + k] = weights[start[i] + k];
    }
    axis.loopTaps = axis.taps;
    if (axis.taps > 1) {
        std::vector<int> late;
        for (int i = 0; i < dstLen; ++i)
            if (axis.weight[static_cast<size_t>(i) * axis.taps + axis.taps - 1] != 0.f) late.push_back(i);
        if (late.size() * 4 <= static_cast<size_t>(dstLen)) {
            axis.loopTaps = axis.taps - 1;
            axis.late = std::move(late);
        }
    }
    return axis;
}

// Sixteen bytes as four Float4: byte i lands in lane i % 4 of vector i / 4.
// Interleaving with zeros widens the lanes on SSE2 and NEON alike, where a
// plain conversion would go byte by byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the widening reads lanes as little-endian");
void widen(Byte16 v, Float4* out) {
    const Byte16 z = {};
    const Short8 z16 = {};
    const Short8 lo = reinterpret_cast<Short8>(
        __builtin_shufflevector(v, z, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
    const Short8 hi = reinterpret_cast<Short8>(
        __builtin_shufflevector(v, z, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
    out[0] = __builtin_convertvector(
        reinterpret_cast<Int4>(__builtin_shufflevector(lo, z16, 0, 8, 1, 9, 2, 10, 3, 11)), Float4);
    out[1] = __builtin_convertvector(
        reinterpret_cast<Int4>(__builtin_shufflevector(lo, z16, 4, 12, 5, 13, 6, 14, 7, 15)), Float4);
    out[2] = __builtin_convertvector(
        reinterpret_cast<Int4>(__builtin_shufflevector(hi, z16, 0, 8, 1, 9, 2, 10, 3, 11)), Float4);
    out[3] = __builtin_convertvector(
        reinterpret_cast<Int4>(__builtin_shufflevector(hi, z16, 4, 12, 5, 13, 6, 14, 7, 15)), Float4);
}

// Colour times alpha, alpha kept: colour in 0..255*255 and alpha in 0..255,
// exact, so a faint edge keeps its colour through the averaging.
Float4 premultiplied(Float4 bgra) {
    const Float4 one = {1.f, 1.f, 1.f, 1.f};
    return bgra * __builtin_shufflevector(bgra, one, 3, 3, 3, 7);
}

// Four source pixels (pixelBytes each) from `in` into b, g, r, a lanes: Rgb8
// stays straight (it has no alpha to weigh by), the others are premultiplied.
template <SourcePixels L>
void convertFour(Byte16 in, Float4* out) {
    Float4 f[4];
    widen(in, f);
    if constexpr (L == SourcePixels::Rgb8) {
        const Float4 opaque = {255.f, 255.f, 255.f, 255.f};
        out[0] = __builtin_shufflevector(f[0], opaque, 2, 1, 0, 4);
        const Float4 t1 = __builtin_shufflevector(f[0], f[1], 5, 4, 3, 3);
        out[1] = __builtin_shufflevector(t1, opaque, 0, 1, 2, 4);
        const Float4 t2 = __builtin_shufflevector(f[1], f[2], 4, 3, 2, 2);
        out[2] = __builtin_shufflevector(t2, opaque, 0, 1, 2, 4);
        out[3] = __builtin_shufflevector(f[2], opaque, 3, 2, 1, 4);
    } else {
        for (int i = 0; i < 4; ++i) {
            if constexpr (L == SourcePixels::Rgba8) f[i] = __builtin_shufflevector(f[i], f[i], 2, 1, 0, 3);
            out[i] = premultiplied(f[i]);
        }
    }
}

// One source row converted into out; true when every pixel is opaque.
template <SourcePixels L>
KAVREL_INLINE bool convertRow(const uint8_t* row, int w, Float4* out) {
    constexpr int pixelBytes = L == SourcePixels::Rgb8 ? 3 : 4;
    int x = 0;
    Int4 alphas = {-1, -1, -1, -1};
    // Whole 16-byte loads while they stay inside the row (for Rgb8 that reads
    // a few bytes of the next pixels, unused); the rest through a zeroed copy.
    for (; (x + 4) * pixelBytes + (16 - 4 * pixelBytes) <= w * pixelBytes; x += 4) {
        Byte16 in;
        std::memcpy(&in, row + static_cast<size_t>(x) * pixelBytes, 16);
        convertFour<L>(in, out + x);
        if constexpr (L != SourcePixels::Rgb8) alphas &= reinterpret_cast<Int4>(in);
    }
    for (; x < w; x += 4) {
        Byte16 in = {};
        const int n = std::min(4, w - x);
        std::memcpy(&in, row + static_cast<size_t>(x) * pixelBytes, static_cast<size_t>(n) * pixelBytes);
        Float4 f[4];
        convertFour<L>(in, f);
        if constexpr (L != SourcePixels::Rgb8) {
            Int4 a = reinterpret_cast<Int4>(in);
            for (int i = n; i < 4; ++i) a[i] = -1;
            alphas &= a;
        }
        std::memcpy(out + x, f, sizeof(Float4) * static_cast<size_t>(n));
    }
    if constexpr (L == SourcePixels::Rgb8) return true;
    // Alpha is the top byte of every 32-bit word, whatever the layout.
    const uint32_t all = static_cast<uint32_t>(alphas[0] & alphas[1] & alphas[2] & alphas[3]);
    return (all >> 24) == 0xff;
}

// A premultiplied source row resampled across into out (dstW pixels): the
// first Taps taps of every window in the loop, the axis' few late taps after.
template <int Taps>
KAVREL_INLINE void resampleAcross(const Float4* row, const Axis& across, int dstW, Float4* out) {
    const int taps = Taps > 0 ? Taps : across.loopTaps;
    const size_t stride = static_cast<size_t>(across.taps);
    const float* w = across.weight.data();
    for (int x = 0; x < dstW; ++x, w += stride) {
        const Float4* s = row + across.first[x];
        Float4 acc = s[0] * w[0];
        for (int k = 1; k < taps; ++k) acc += s[k] * w[k];
        out[x] = acc;
    }
    for (const int x : across.late) {
        const size_t k = static_cast<size_t>(across.taps - 1);
        out[x] +=
            row[across.first[x] + static_cast<int>(k)] * across.weight[static_cast<size_t>(x) * stride + k];
    }
}

KAVREL_INLINE void resampleRowAcross(const Float4* row, const Axis& across, int dstW, Float4* out) {
    switch (across.loopTaps) {
        case 1:
            return resampleAcross<1>(row, across, dstW, out);
        case 2:
            return resampleAcross<2>(row, across, dstW, out);
        case 3:
            return resampleAcross<3>(row, across, dstW, out);
        case 4:
            return resampleAcross<4>(row, across, dstW, out);
        case 5:
            return resampleAcross<5>(row, across, dstW, out);
        default:
            return resampleAcross<0>(row, across, dstW, out);
    }
}

// Rounded to whole levels. Weights are never negative and sum to one, so a
// weighted average of levels in 0..255 stays inside 0..255 (a float ulp above
// at worst, which the rounding takes back): no clamp needed.
KAVREL_INLINE Int4 toBytes(Float4 v) { return __builtin_convertvector(v + 0.5f, Int4); }

// Four pixels' rounded lanes (0..255 each) as four ARGB words: the low byte
// of every lane, in order, is the words' bytes. SSE2 narrows in two
// instructions; elsewhere (NEON) the same as shuffles.
KAVREL_INLINE UInt4 packFour(const Int4* p) {
#if defined(__SSE2__)
    const __m128i low = _mm_packs_epi32(reinterpret_cast<__m128i>(p[0]), reinterpret_cast<__m128i>(p[1]));
    const __m128i high = _mm_packs_epi32(reinterpret_cast<__m128i>(p[2]), reinterpret_cast<__m128i>(p[3]));
    return reinterpret_cast<UInt4>(_mm_packus_epi16(low, high));
#else
    const Short8 low = __builtin_shufflevector(reinterpret_cast<Short8>(p[0]), reinterpret_cast<Short8>(p[1]),
                                               0, 2, 4, 6, 8, 10, 12, 14);
    const Short8 high = __builtin_shufflevector(reinterpret_cast<Short8>(p[2]),
                                                reinterpret_cast<Short8>(p[3]), 0, 2, 4, 6, 8, 10, 12, 14);
    return reinterpret_cast<UInt4>(__builtin_shufflevector(reinterpret_cast<Byte16>(low),
                                                           reinterpret_cast<Byte16>(high), 0, 2, 4, 6, 8, 10,
                                                           12, 14, 16, 18, 20, 22, 24, 26, 28, 30));
#endif
}

// Four premultiplied sums back to straight ARGB words with the tint.
// opaqueSources: every source pixel read was opaque, so alpha is 255 and the
// colour needs no divide, only the premultiply's colourUnit (255, or 1 for
// straight colour) taken out.
KAVREL_INLINE UInt4 finishFour(const Float4* sum, bool opaqueSources, float colourUnit, const Float4& tint,
                               float alphaMod) {
    Int4 bytes[4];
    if (opaqueSources) {
        const Float4 scale = {tint[0] / colourUnit, tint[1] / colourUnit, tint[2] / colourUnit, alphaMod};
        for (int i = 0; i < 4; ++i) bytes[i] = toBytes(sum[i] * scale);
        const UInt4 words = packFour(bytes);
        return (words >> 24) == 0 ? UInt4{} : words;
    }
    const Float4 alpha = {sum[0][3], sum[1][3], sum[2][3], sum[3][3]};
    const Float4 one = {1.f, 1.f, 1.f, 1.f};
    const Int4 some = alpha > 1e-3f;
    const Float4 inverse = one / (some ? alpha : one);
    for (int i = 0; i < 4; ++i) {
        Float4 level = sum[i] * inverse[i] * tint;
        level[3] = alpha[i] * alphaMod;
        bytes[i] = toBytes(level);
    }
    const UInt4 words = packFour(bytes);
    // Nothing left to show is transparent black, whatever the colour sums say.
    return some != 0 && (words >> 24) != 0 ? words : UInt4{};
}

// A row of sums into out; true when every pixel came out opaque.
KAVREL_INLINE bool finishRow(const Float4* sum, int w, bool opaqueSources, float colourUnit,
                             const Float4& tint, float alphaMod, uint32_t* out) {
    UInt4 alphas = {0xff, 0xff, 0xff, 0xff};
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        const UInt4 words = finishFour(sum + x, opaqueSources, colourUnit, tint, alphaMod);
        alphas &= words >> 24;
        std::memcpy(out + x, &words, sizeof words);
    }
    if (x < w) {
        const int n = w - x;
        Float4 rest[4] = {};
        std::copy(sum + x, sum + w, rest);
        UInt4 words = finishFour(rest, opaqueSources, colourUnit, tint, alphaMod);
        for (int i = n; i < 4; ++i) words[i] = 0xffffffffu;
        alphas &= words >> 24;
        std::memcpy(out + x, &words, sizeof(uint32_t) * static_cast<size_t>(n));
    }
    return (alphas[0] & alphas[1] & alphas[2] & alphas[3]) == 0xff;
}

// The rows an output row reads (resampled across) weighted down and
// finished in one pass, four pixels at a time, the sums kept in registers.
template <int Taps>
KAVREL_INLINE bool finishDown(const Float4* const* rows, const float* w, int dstW, bool opaqueSources,
                              float colourUnit, const Float4& tint, float alphaMod, uint32_t* out) {
    const auto sumAt = [&](int x) {
        Float4 acc = rows[0][x] * w[0];
        for (int k = 1; k < Taps; ++k) acc += rows[k][x] * w[k];
        return acc;
    };
    UInt4 alphas = {0xff, 0xff, 0xff, 0xff};
    int x = 0;
    for (; x + 4 <= dstW; x += 4) {
        const Float4 sum[4] = {sumAt(x), sumAt(x + 1), sumAt(x + 2), sumAt(x + 3)};
        const UInt4 words = finishFour(sum, opaqueSources, colourUnit, tint, alphaMod);
        alphas &= words >> 24;
        std::memcpy(out + x, &words, sizeof words);
    }
    if (x < dstW) {
        const int n = dstW - x;
        Float4 sum[4] = {};
        for (int i = 0; i < n; ++i) sum[i] = sumAt(x + i);
        UInt4 words = finishFour(sum, opaqueSources, colourUnit, tint, alphaMod);
        for (int i = n; i < 4; ++i) words[i] = 0xffffffffu;
        alphas &= words >> 24;
        std::memcpy(out + x, &words, sizeof(uint32_t) * static_cast<size_t>(n));
    }
    return (alphas[0] & alphas[1] & alphas[2] & alphas[3]) == 0xff;
}

template <SourcePixels L>
KAVREL_INLINE bool scaleFrom(const uint8_t* src, int srcPitch, int srcW, const Axis& across, const Axis& down,
                             uint32_t* dst, int dstPitch, int dstW, int dstH, const Color4B& modulate) {
    // Each source row is premultiplied and resampled across once; the rows an
    // output row reads are consecutive and move forward, so a ring of `taps`
    // resampled rows holds them all.
    const int slots = down.taps;
    const size_t rowW = static_cast<size_t>(dstW);
    std::vector<Float4> source(static_cast<size_t>(srcW));
    std::vector<Float4> ring(rowW * static_cast<size_t>(slots));
    std::vector<int> held(static_cast<size_t>(slots), -1);
    std::vector<char> heldOpaque(static_cast<size_t>(slots), 0);
    std::vector<Float4> sum(slots > 5 ? rowW : 0);
    const Float4 tint = {modulate.b / 255.f, modulate.g / 255.f, modulate.r / 255.f, 1.f};
    const float alphaMod = modulate.a / 255.f;
    bool opaque = true;
    const float* wy = down.weight.data();
    for (int y = 0; y < dstH; ++y, wy += slots) {
        const int from = down.first[y];
        bool opaqueSources = true;
        for (int k = 0; k < slots; ++k) {
            const int sy = from + k;
            const size_t slot = static_cast<size_t>(sy % slots);
            Float4* resampled = ring.data() + slot * rowW;
            if (held[slot] != sy) {
                heldOpaque[slot] =
                    convertRow<L>(src + static_cast<size_t>(sy) * srcPitch, srcW, source.data());
                resampleRowAcross(source.data(), across, dstW, resampled);
                held[slot] = sy;
            }
            if (wy[k] != 0.f) opaqueSources = opaqueSources && heldOpaque[slot];
        }
        // Rgb8 rows are always opaque: its straight colour never reaches the divide.
        const float colourUnit = L == SourcePixels::Rgb8 ? 1.f : 255.f;
        uint32_t* out = dst + static_cast<size_t>(y) * dstPitch;
        const Float4* rows[5];
        for (int k = 0; k < slots && k < 5; ++k)
            rows[k] = ring.data() + static_cast<size_t>((from + k) % slots) * rowW;
        bool rowOpaque = false;
        switch (slots) {
            case 1:
                rowOpaque = finishDown<1>(rows, wy, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
                break;
            case 2:
                rowOpaque = finishDown<2>(rows, wy, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
                break;
            case 3:
                rowOpaque = finishDown<3>(rows, wy, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
                break;
            case 4:
                rowOpaque = finishDown<4>(rows, wy, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
                break;
            case 5:
                rowOpaque = finishDown<5>(rows, wy, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
                break;
            default: {
                // Shrinking by more than 4:1 down: the rows summed one after another.
                Float4* s = sum.data();
                const float w0 = wy[0];
                for (size_t x = 0; x < rowW; ++x) s[x] = rows[0][x] * w0;
                for (int k = 1; k < slots; ++k) {
                    const float w = wy[k];
                    if (w == 0.f) continue;
                    const Float4* r = ring.data() + static_cast<size_t>((from + k) % slots) * rowW;
                    for (size_t x = 0; x < rowW; ++x) s[x] += r[x] * w;
                }
                rowOpaque = finishRow(s, dstW, opaqueSources, colourUnit, tint, alphaMod, out);
            }
        }
        if (!rowOpaque) opaque = false;
    }
    return opaque;
}

}  // namespace

void scaleRegions(const void* src, SourcePixels layout, int srcPitch, int w, int h, float scale,
                  const std::vector<Rect>& regions, Image& out) {
    const int outW = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(h * scale)));
    out = Image(outW, outH, Image::Layout::Argb32);
    scaleRegionsInto(src, layout, srcPitch, w, h, regions, reinterpret_cast<uint32_t*>(out.rgba.data()), outW,
                     outW, outH);
}

bool scaleRegionsInto(const void* src, SourcePixels layout, int srcPitch, int w, int h,
                      const std::vector<Rect>& regions, uint32_t* dst, int dstPitch, int outW, int outH) {
    const auto* pixels = static_cast<const uint8_t*>(src);
    const int bytesPerPixel = layout == SourcePixels::Rgb8 ? 3 : 4;
    if (regions.empty())
        return scalePixels(pixels, layout, srcPitch, w, h, dst, dstPitch, outW, outH, Color4B::WHITE);
    for (int y = 0; y < outH; ++y)
        std::memset(dst + static_cast<size_t>(y) * dstPitch, 0, static_cast<size_t>(outW) * 4);
    for (const Rect& r : regions) {
        const int sx = std::clamp(static_cast<int>(r.getMinX()), 0, w),
                  sy = std::clamp(static_cast<int>(r.getMinY()), 0, h);
        const int sw = std::clamp(static_cast<int>(r.getMaxX()), 0, w) - sx;
        const int sh = std::clamp(static_cast<int>(r.getMaxY()), 0, h) - sy;
        // Edges are rounded, not sizes, so regions that meet on the sheet meet when scaled.
        const int dx = scaledEdge(r.getMinX(), w, outW), dy = scaledEdge(r.getMinY(), h, outH);
        const int dw = scaledEdge(r.getMaxX(), w, outW) - dx, dh = scaledEdge(r.getMaxY(), h, outH) - dy;
        if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
        scalePixels(pixels + static_cast<size_t>(sy) * srcPitch + static_cast<size_t>(sx) * bytesPerPixel,
                    layout, srcPitch, sw, sh, dst + static_cast<size_t>(dy) * dstPitch + dx, dstPitch, dw, dh,
                    Color4B::WHITE);
    }
    // The gaps between the regions are transparent.
    return false;
}

KAVREL_CLONES bool scalePixels(const void* src, SourcePixels layout, int srcPitch, int srcW, int srcH,
                               uint32_t* dst, int dstPitch, int dstW, int dstH, const Color4B& modulate) {
    if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return false;
    const Axis across = buildAxis(srcW, dstW);
    const Axis down = buildAxis(srcH, dstH);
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
