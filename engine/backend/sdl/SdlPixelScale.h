// CPU resampling for prepared draw variants: scales a block of ARGB8888 pixels
// with area averaging (bilinear when enlarging) and bakes in a tint.
#pragma once

#include <cstdint>

#include "engine/core/Types.h"

namespace engine {

// src: srcW x srcH pixels, srcPitch bytes per row; dst: dstW x dstH packed rows.
// Colours are averaged weighted by alpha, so transparent texels do not darken
// edges. modulate multiplies colour and alpha the way SDL's colour and alpha
// mods do. Returns true when every output pixel is fully opaque.
bool scaleArgbPixels(const uint32_t* src, int srcPitch, int srcW, int srcH, uint32_t* dst, int dstW, int dstH,
                     const Color4B& modulate);

}  // namespace engine
