// CPU resampling at the sizes the start-up screen uses: the background
// (1536x2048, opaque) and the logo sheet (1504x1519, with alpha) shrunk to what
// a 432x768 and a 1080x1920 window draw.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/backend/sdl/SdlPixelScale.h"

namespace {

std::vector<uint8_t> pattern(int w, int h, int bytesPerPixel) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bytesPerPixel);
    uint32_t seed = 12345;
    for (uint8_t& b : px) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return px;
}

void scaleCase(benchmark::State& state, engine::SourcePixels layout, int srcW, int srcH,
               bool opaque = false) {
    const int bpp = layout == engine::SourcePixels::Rgb8 ? 3 : 4;
    std::vector<uint8_t> src = pattern(srcW, srcH, bpp);
    // Alpha is the top byte of an ARGB word: the little-endian fourth.
    if (opaque)
        for (size_t i = 3; i < src.size(); i += 4) src[i] = 255;
    const int dstW = static_cast<int>(state.range(0)), dstH = static_cast<int>(state.range(1));
    std::vector<uint32_t> dst(static_cast<size_t>(dstW) * dstH);
    for (auto _ : state) {
        engine::scalePixels(src.data(), layout, srcW * bpp, srcW, srcH, dst.data(), dstW, dstW, dstH,
                            engine::Color4B::WHITE);
        benchmark::DoNotOptimize(dst.data());
    }
}

void BM_ScaleBackground(benchmark::State& state) { scaleCase(state, engine::SourcePixels::Rgb8, 1536, 2048); }
void BM_ScaleLogoSheet(benchmark::State& state) { scaleCase(state, engine::SourcePixels::Rgba8, 1504, 1519); }
void BM_ScaleTexture(benchmark::State& state) { scaleCase(state, engine::SourcePixels::Argb32, 1504, 1519); }
// A sheet's opaque parts: rows without alpha skip the divide.
void BM_ScaleOpaqueTexture(benchmark::State& state) {
    scaleCase(state, engine::SourcePixels::Argb32, 1504, 1519, true);
}

}  // namespace

BENCHMARK(BM_ScaleBackground)->Args({576, 768})->Args({1440, 1920})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleLogoSheet)->Args({423, 427})->Args({1058, 1068})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleTexture)->Args({1058, 1068})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleOpaqueTexture)->Args({1058, 1068})->Unit(benchmark::kMillisecond);
