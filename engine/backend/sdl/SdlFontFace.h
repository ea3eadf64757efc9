// TrueType faces through SDL_ttf. TTF is initialised with the first open face
// and shut down with the last one.
#pragma once

#include <memory>
#include <string>

#include "engine/render/FontFace.h"

namespace engine {

// null (and one log line) when the file cannot be opened.
std::unique_ptr<FontFace> openSdlFont(const std::string& path, int pixelSize);

}  // namespace engine
