// Image files through SDL_image, as straight-alpha RGBA engine::Image. Used by
// the render backend and by the asset tool, which has no renderer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Types.h"
#include "engine/render/Image.h"
#include "engine/render/RenderBackend.h"

namespace engine {

// PNG, JPEG and whatever else SDL_image was built with.
bool sdlLoadImage(const std::string& path, Image& out);
// Decodes straight into ARGB8888 (Image::Layout::Argb32) at `scale` of the
// picture's size (at most 1), with no full-size copy beyond the decoder's own.
// Each region (picture pixels, y down) is resampled on its own into its
// rounded place, so neighbours on a sprite sheet never bleed into each other;
// pixels outside every region stay transparent. No regions: the whole picture.
// fullWidth/fullHeight receive the picture's own size.
bool sdlLoadImageScaled(const std::string& path, float scale, const std::vector<Rect>& regions, Image& out,
                        int* fullWidth, int* fullHeight);
// A picture scaled to width x height into the block `where` hands out once
// the picture is decoded, each region on its own as sdlLoadImageScaled does;
// *opaque tells whether every pixel came out opaque. False when the block is
// not that size or the file cannot be read.
bool sdlLoadImageInto(const std::string& path, int width, int height, const std::vector<Rect>& regions,
                      const std::function<PixelBlock()>& where, bool* opaque);
// The picture's size from its header alone (PNG, and JPEG with TurboJPEG);
// false for other files, or when the header cannot be read.
bool sdlReadImageSize(const std::string& path, int& width, int& height);
bool sdlDecodeImage(const void* data, size_t size, Image& out);
bool sdlSavePng(const Image& image, const std::string& path, bool withAlpha);
// quality 0..100; alpha is dropped.
bool sdlSaveJpg(const Image& image, const std::string& path, int quality);

}  // namespace engine
