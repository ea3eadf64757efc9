#include "engine/render/ImageHeader.h"

#include <cstdint>

namespace engine {
namespace {

uint32_t bigEndian(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

bool jpegSize(const std::string& b, int& width, int& height) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        unsigned char marker = static_cast<unsigned char>(b[at + 1]);
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        uint32_t length = bigEndian(b, at + 2, 2);
        if (length < 2) return false;
        // Start of frame (baseline, progressive, ...); C4, C8 and CC are other tables.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size()) return false;
            height = static_cast<int>(bigEndian(b, at + 5, 2));
            width = static_cast<int>(bigEndian(b, at + 7, 2));
            return true;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // image data before any frame header
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool imageSizeFromHeader(const std::string& b, int& width, int& height) {
    bool known = false;
    if (b.size() >= 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && b.compare(12, 4, "IHDR") == 0) {
        uint32_t w = bigEndian(b, 16, 4), h = bigEndian(b, 20, 4);
        if (w > 0x7fffffffu || h > 0x7fffffffu) return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        known = true;
    } else if (b.size() >= 10 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) {
        width = static_cast<unsigned char>(b[6]) | (static_cast<unsigned char>(b[7]) << 8);
        height = static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8);
        known = true;
    } else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
               static_cast<unsigned char>(b[1]) == 0xD8) {
        known = jpegSize(b, width, height);
    }
    return known && width > 0 && height > 0;
}

}  // namespace engine
