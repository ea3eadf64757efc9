// CPU resampling for pictures kept at their drawn size and for prepared draw
// variants: scales a block of pixels with area averaging (bilinear when
// enlarging) into ARGB8888 and bakes in a tint.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Types.h"
#include "engine/render/Image.h"

namespace engine {

// How the source block is laid out in memory.
enum class SourcePixels {
    Argb32,  // 32-bit 0xAARRGGBB words (the texture format)
    Rgba8,   // bytes r, g, b, a
    Rgb8,    // bytes r, g, b, opaque
};

// src: srcW x srcH pixels, srcPitch bytes per row; dst: dstW x dstH pixels,
// dstPitch 32-bit words per row. Colours are averaged weighted by alpha, so
// transparent texels do not darken edges. modulate multiplies colour and alpha
// the way SDL's colour and alpha mods do. Returns true when every output pixel
// is fully opaque.
bool scalePixels(const void* src, SourcePixels layout, int srcPitch, int srcW, int srcH, uint32_t* dst,
                 int dstPitch, int dstW, int dstH, const Color4B& modulate);

// A w x h picture at `scale` (lround of each side) into out (ARGB8888),
// each region (picture pixels) resampled on its own so neighbours on a sheet
// never bleed into each other; pixels outside every region stay transparent,
// no regions means the whole picture.
void scaleRegions(const void* src, SourcePixels layout, int srcPitch, int w, int h, float scale,
                  const std::vector<Rect>& regions, Image& out);
// The same into outW x outH words the caller holds (dstPitch words a row);
// true when every pixel came out opaque (never with regions: their gaps are
// transparent).
bool scaleRegionsInto(const void* src, SourcePixels layout, int srcPitch, int w, int h,
                      const std::vector<Rect>& regions, uint32_t* dst, int dstPitch, int outW, int outH);

// Where edge v of a full-size picture `full` pixels across lands in a copy
// `scaled` pixels across. Both the picture's resampling and the draws that cut
// frames out of it use this, so they agree to the pixel.
inline int scaledEdge(float v, int full, int scaled) {
    const double at = static_cast<double>(v) * scaled / full;
    return static_cast<int>(at < 0 ? 0 : at > scaled ? scaled : at + 0.5);
}

// A box of a picture's pixels (a part that is wholly opaque, say).
struct PixelBand {
    int x = 0, y = 0, w = 0, h = 0;
};

inline bool scaleArgbPixels(const uint32_t* src, int srcPitch, int srcW, int srcH, uint32_t* dst, int dstW,
                            int dstH, const Color4B& modulate) {
    return scalePixels(src, SourcePixels::Argb32, srcPitch, srcW, srcH, dst, dstW, dstW, dstH, modulate);
}

}  // namespace engine
