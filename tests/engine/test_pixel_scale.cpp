// The CPU scaler against a plain double-precision area average (bilinear when
// enlarging) written out here, on sources in every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlPixelScale.h"

namespace {

using engine::Color4B;
using engine::SourcePixels;

enum class Alpha {
    Opaque,  // every pixel 255
    Random,  // anything 0..255
    Blocks,  // 0 or 255 in 3x3 blocks; transparent pixels keep a bright colour
    Faint,   // 0..6: where colour precision runs out first
};

uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// A source block with padding at the end of every row (filled with junk, so
// reading by width instead of pitch shows).
struct Source {
    SourcePixels layout;
    int w, h, pitch;
    std::vector<Color4B> straight;  // what the bytes hold, r g b a
    std::vector<uint8_t> bytes;

    Color4B at(int x, int y) const { return straight[static_cast<size_t>(y) * w + x]; }
};

Source makeSource(SourcePixels layout, int w, int h, Alpha alpha, uint32_t seed) {
    Source s{layout, w, h, 0, {}, {}};
    const int bpp = layout == SourcePixels::Rgb8 ? 3 : 4;
    s.pitch = w * bpp + 8;
    s.bytes.assign(static_cast<size_t>(s.pitch) * h, 0xab);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v = nextRandom(seed);
            Color4B c(static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                      255);
            if (layout != SourcePixels::Rgb8) {
                switch (alpha) {
                    case Alpha::Opaque:
                        break;
                    case Alpha::Random:
                        c.a = static_cast<uint8_t>(nextRandom(seed));
                        break;
                    case Alpha::Blocks:
                        c.a = (x / 3 + y / 3) % 2 ? 255 : 0;
                        break;
                    case Alpha::Faint:
                        c.a = static_cast<uint8_t>(nextRandom(seed) % 7);
                        break;
                }
            }
            s.straight.push_back(c);
            uint8_t* p = s.bytes.data() + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(x) * bpp;
            if (layout == SourcePixels::Argb32) {
                const uint32_t word = static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                                      static_cast<uint32_t>(c.g) << 8 | c.b;
                std::memcpy(p, &word, 4);
            } else {
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
                if (layout == SourcePixels::Rgba8) p[3] = c.a;
            }
        }
    return s;
}

// Which source pixels output pixel i of dstLen reads along one side, and how much.
std::vector<std::pair<int, double>> referenceWeights(int srcLen, int dstLen, int i) {
    std::vector<std::pair<int, double>> taps;
    const double scale = static_cast<double>(srcLen) / dstLen;
    if (scale >= 1.0) {
        const double lo = i * scale, hi = (i + 1) * scale;
        for (int j = 0; j < srcLen; ++j) {
            const double cover = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
            if (cover > 0) taps.emplace_back(j, cover / scale);
        }
    } else {
        const double centre = (i + 0.5) * scale - 0.5;
        const double f = centre - std::floor(centre);
        const int j = static_cast<int>(std::floor(centre));
        taps.emplace_back(std::clamp(j, 0, srcLen - 1), 1.0 - f);
        taps.emplace_back(std::clamp(j + 1, 0, srcLen - 1), f);
    }
    return taps;
}

// Unrounded straight colour and alpha of one output pixel, tint applied.
struct Exact {
    double r = 0, g = 0, b = 0, a = 0;
};

Exact reference(const Source& s, int dstW, int dstH, int x, int y, const Color4B& tint) {
    double cr = 0, cg = 0, cb = 0, alpha = 0;
    for (const auto& [sy, wy] : referenceWeights(s.h, dstH, y))
        for (const auto& [sx, wx] : referenceWeights(s.w, dstW, x)) {
            const Color4B c = s.at(sx, sy);
            const double w = wx * wy * c.a;
            cr += c.r * w;
            cg += c.g * w;
            cb += c.b * w;
            alpha += w;
        }
    Exact e;
    e.a = alpha * tint.a / 255.0;
    if (alpha > 0) {
        e.r = cr / alpha * tint.r / 255.0;
        e.g = cg / alpha * tint.g / 255.0;
        e.b = cb / alpha * tint.b / 255.0;
    }
    return e;
}

Color4B unpack(uint32_t word) {
    return Color4B(static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 24));
}

// Every pixel within one level of the reference: alpha always, colour where
// the pixel shows at all (a pixel with no alpha has no colour). Nothing
// transparent carries colour. Returns whether every reference pixel rounds to
// opaque.
bool expectNearReference(const Source& s, const std::vector<uint32_t>& out, int dstPitch, int dstW, int dstH,
                         const Color4B& tint, const std::string& what) {
    bool opaque = true;
    int reported = 0;
    for (int y = 0; y < dstH; ++y)
        for (int x = 0; x < dstW; ++x) {
            const uint32_t word = out[static_cast<size_t>(y) * dstPitch + x];
            const Color4B got = unpack(word);
            const Exact want = reference(s, dstW, dstH, x, y, tint);
            if (std::lround(want.a) != 255) opaque = false;
            bool ok = std::abs(got.a - want.a) <= 1.0;
            if (got.a == 0) ok = ok && word == 0;
            if (got.a > 0 && std::lround(want.a) > 0)
                ok = ok && std::abs(got.r - want.r) <= 1.0 && std::abs(got.g - want.g) <= 1.0 &&
                     std::abs(got.b - want.b) <= 1.0;
            if (!ok && reported++ < 5)
                ADD_FAILURE() << what << " pixel " << x << "," << y << ": got " << int(got.r) << ","
                              << int(got.g) << "," << int(got.b) << "," << int(got.a) << " want " << want.r
                              << "," << want.g << "," << want.b << "," << want.a;
        }
    return opaque;
}

const char* layoutName(SourcePixels l) {
    return l == SourcePixels::Argb32 ? "Argb32" : l == SourcePixels::Rgba8 ? "Rgba8" : "Rgb8";
}

struct ScaleCase {
    int srcW, srcH, dstW, dstH;
    Alpha alpha;
    Color4B tint;
};

// Shrinks by whole and fractional ratios, extremes down to a single pixel,
// enlargements, one side of each, and 1:1; opaque, random, hard-edged and
// faint alpha; with and without a tint.
TEST(PixelScale, MatchesAPlainAreaAverageInEveryLayout) {
    const Color4B white = Color4B::WHITE, warm(255, 128, 0, 200), dim(10, 20, 30, 255);
    const ScaleCase cases[] = {
        {16, 12, 8, 6, Alpha::Random, white},                    // 2:1
        {15, 9, 5, 3, Alpha::Blocks, white},                     // 3:1
        {12, 12, 8, 8, Alpha::Random, warm},                     // 1.5:1
        {16, 16, 6, 6, Alpha::Opaque, dim},                      // 2.67:1
        {37, 29, 26, 20, Alpha::Blocks, white},                  // 1.42:1, the sheets' ratio
        {32, 30, 30, 28, Alpha::Opaque, white},                  // just under 1:1, the large background's
        {37, 35, 34, 32, Alpha::Random, white},                  // a little under 1:1, no whole ratio
        {40, 33, 7, 5, Alpha::Faint, white},                     // faint pixels averaged a lot
        {1, 40, 1, 3, Alpha::Random, white},                     // one column
        {40, 1, 3, 1, Alpha::Random, warm},                      // one row
        {31, 17, 1, 17, Alpha::Blocks, white},                   // to one column
        {31, 17, 31, 1, Alpha::Random, white},                   // to one row
        {50, 30, 1, 1, Alpha::Random, white},                    // to one pixel
        {1536, 2, 1, 1, Alpha::Opaque, white},                   // a long row to one pixel
        {5, 4, 13, 11, Alpha::Random, white},                    // enlarged
        {6, 5, 12, 10, Alpha::Blocks, warm},                     // enlarged 2x
        {1, 1, 4, 3, Alpha::Random, white},                      // one pixel enlarged
        {20, 4, 7, 9, Alpha::Random, white},                     // shrunk across, enlarged down
        {9, 7, 9, 7, Alpha::Random, warm},                       // 1:1
        {9, 7, 9, 7, Alpha::Opaque, Color4B(255, 255, 255, 0)},  // tinted away
    };
    for (SourcePixels layout : {SourcePixels::Argb32, SourcePixels::Rgba8, SourcePixels::Rgb8})
        for (const ScaleCase& c : cases) {
            const std::string what = std::string(layoutName(layout)) + " " + std::to_string(c.srcW) + "x" +
                                     std::to_string(c.srcH) + " to " + std::to_string(c.dstW) + "x" +
                                     std::to_string(c.dstH);
            const Source s = makeSource(layout, c.srcW, c.srcH, c.alpha, 7u + c.srcW * 31u + c.dstW);
            // Room right of the output: the pitch is kept and nothing beyond dstW is written.
            const int dstPitch = c.dstW + 3;
            std::vector<uint32_t> out(static_cast<size_t>(dstPitch) * c.dstH, 0x12345678u);
            const bool opaque = engine::scalePixels(s.bytes.data(), layout, s.pitch, c.srcW, c.srcH,
                                                    out.data(), dstPitch, c.dstW, c.dstH, c.tint);
            const bool wantOpaque = expectNearReference(s, out, dstPitch, c.dstW, c.dstH, c.tint, what);
            EXPECT_EQ(opaque, wantOpaque) << what;
            for (int y = 0; y < c.dstH; ++y)
                for (int x = c.dstW; x < dstPitch; ++x)
                    ASSERT_EQ(out[static_cast<size_t>(y) * dstPitch + x], 0x12345678u) << what;
        }
}

// An opaque pixel next to a transparent one keeps its own colour wherever the
// two are averaged or blended: the transparent one's colour (black here, or
// bright green) must not leak in.
TEST(PixelScale, TransparentNeighboursDoNotDarkenOrTintAnEdge) {
    for (SourcePixels layout : {SourcePixels::Argb32, SourcePixels::Rgba8})
        for (const uint8_t hidden : {uint8_t{0}, uint8_t{255}})
            for (const int dstW : {1, 2, 3, 5, 8}) {
                // Four pixels: transparent, red, red, transparent.
                const Color4B px[4] = {Color4B(0, hidden, 0, 0), Color4B(255, 0, 0, 255),
                                       Color4B(255, 0, 0, 255), Color4B(0, hidden, 0, 0)};
                uint8_t bytes[16];
                for (int i = 0; i < 4; ++i) {
                    const Color4B& c = px[i];
                    if (layout == SourcePixels::Argb32) {
                        const uint32_t word = static_cast<uint32_t>(c.a) << 24 |
                                              static_cast<uint32_t>(c.r) << 16 |
                                              static_cast<uint32_t>(c.g) << 8 | c.b;
                        std::memcpy(bytes + i * 4, &word, 4);
                    } else {
                        const uint8_t b[4] = {c.r, c.g, c.b, c.a};
                        std::memcpy(bytes + i * 4, b, 4);
                    }
                }
                std::vector<uint32_t> out(static_cast<size_t>(dstW));
                EXPECT_FALSE(
                    engine::scalePixels(bytes, layout, 16, 4, 1, out.data(), dstW, dstW, 1, Color4B::WHITE));
                for (int x = 0; x < dstW; ++x) {
                    const Color4B got = unpack(out[static_cast<size_t>(x)]);
                    if (got.a == 0) continue;
                    EXPECT_EQ(got.r, 255) << layoutName(layout) << " to " << dstW << " pixel " << x;
                    EXPECT_EQ(got.g, 0) << layoutName(layout) << " to " << dstW << " pixel " << x;
                }
            }
}

// Frames on a sheet, each a gradient next to contrasting ones, resampled by
// scaleRegions: each frame's part of the result is that frame scaled on its
// own (as if cut out first), and the gap between frames stays transparent.
TEST(PixelScale, RegionsAreEachScaledOnTheirOwn) {
    const int w = 40, h = 12;
    const std::vector<engine::Rect> frames{engine::Rect(0, 0, 13, 12), engine::Rect(13, 0, 14, 12),
                                           engine::Rect(30, 2, 10, 8)};
    for (SourcePixels layout : {SourcePixels::Argb32, SourcePixels::Rgb8})
        for (const float scale : {1.f, 0.5f, 0.37f, 0.71f, 1.6f}) {
            const std::string what = std::string(layoutName(layout)) + " at " + std::to_string(scale);
            const Source sheet = makeSource(layout, w, h, Alpha::Opaque, 99u);
            engine::Image out;
            engine::scaleRegions(sheet.bytes.data(), layout, sheet.pitch, w, h, scale, frames, out);
            ASSERT_EQ(out.width, std::max(1, static_cast<int>(std::lround(w * scale)))) << what;
            ASSERT_EQ(out.height, std::max(1, static_cast<int>(std::lround(h * scale)))) << what;
            std::vector<uint32_t> words(static_cast<size_t>(out.width) * out.height);
            std::memcpy(words.data(), out.rgba.data(), words.size() * 4);
            std::vector<char> covered(words.size(), 0);
            for (const engine::Rect& f : frames) {
                const int fx = static_cast<int>(f.getMinX()), fy = static_cast<int>(f.getMinY());
                const int fw = static_cast<int>(f.size.width), fh = static_cast<int>(f.size.height);
                Source cut{layout, fw, fh, sheet.pitch, {}, sheet.bytes};
                for (int y = 0; y < fh; ++y)
                    for (int x = 0; x < fw; ++x) cut.straight.push_back(sheet.at(fx + x, fy + y));
                const int dx = engine::scaledEdge(f.getMinX(), w, out.width);
                const int dy = engine::scaledEdge(f.getMinY(), h, out.height);
                const int dw = engine::scaledEdge(f.getMaxX(), w, out.width) - dx;
                const int dh = engine::scaledEdge(f.getMaxY(), h, out.height) - dy;
                std::vector<uint32_t> part(static_cast<size_t>(dw) * dh);
                for (int y = 0; y < dh; ++y)
                    for (int x = 0; x < dw; ++x) {
                        const size_t at = static_cast<size_t>(dy + y) * out.width + dx + x;
                        part[static_cast<size_t>(y) * dw + x] = words[at];
                        covered[at] = 1;
                    }
                EXPECT_TRUE(expectNearReference(cut, part, dw, dw, dh, Color4B::WHITE, what));
            }
            for (size_t i = 0; i < words.size(); ++i)
                if (!covered[i]) {
                    EXPECT_EQ(words[i], 0u) << what << " pixel " << i;
                }
        }
}

}  // namespace
