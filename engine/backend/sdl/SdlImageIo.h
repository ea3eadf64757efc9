// Image files through SDL_image, as straight-alpha RGBA engine::Image. Used by
// the render backend and by the asset tool, which has no renderer.
#pragma once

#include <cstddef>
#include <string>

#include "engine/render/Image.h"

namespace engine {

// PNG, JPEG and whatever else SDL_image was built with.
bool sdlLoadImage(const std::string& path, Image& out);
bool sdlDecodeImage(const void* data, size_t size, Image& out);
bool sdlSavePng(const Image& image, const std::string& path);
// quality 0..100; alpha is dropped.
bool sdlSaveJpg(const Image& image, const std::string& path, int quality);

}  // namespace engine
