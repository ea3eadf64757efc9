// Pictures: checking uploads before they are kept, player pictures scaled to
// the size asked, and a generated picture for players without one.
#pragma once

#include <cstdint>
#include <string>

namespace server {

struct ImageInfo {
    std::string mime;  // image/png or image/jpeg
    int width = 0;
    int height = 0;
};

// Largest side and pixel count an upload may have; bigger ones are refused
// before they are decoded.
constexpr int kMaxImageSide = 8192;
constexpr int64_t kMaxImagePixels = 4096LL * 4096LL;

// Decodes the whole picture; false with a reason when it is not a sound PNG
// or JPEG within the limits.
bool inspectImage(const std::string& bytes, ImageInfo& info, std::string& problem);
// The upload cropped to its centre square and stored as a 256 x 256 PNG.
bool playerPicturePng(const std::string& bytes, std::string& png, std::string& problem);
// A stored picture scaled to width x height.
std::string scaledPng(const std::string& png, int width, int height);
// Initials on a colour taken from the id.
std::string generatedPicture(int64_t userId, const std::string& name, int width, int height);

}  // namespace server
