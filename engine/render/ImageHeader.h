// A picture's size read from the first bytes of its file, before anything is
// decoded: PNG (IHDR), GIF (logical screen) and JPEG (the first frame
// header). A picture whose size cannot be told this way is not sized here.
#pragma once

#include <string>

namespace engine {

bool imageSizeFromHeader(const std::string& bytes, int& width, int& height);

}  // namespace engine
