// CPU-side picture (straight alpha, rows top to bottom).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace engine {

// What a saved PNG keeps of a picture.
enum class PngChannels { Rgba, Rgb };

struct Image {
    // Rgba8: bytes r, g, b, a (what the engine draws text into and saves).
    // Argb32: native 32-bit 0xAARRGGBB words, the backend's texture format, so
    // decoded pictures go to the texture without another conversion.
    enum class Layout { Rgba8, Argb32 };

    int width = 0;
    int height = 0;
    Layout layout = Layout::Rgba8;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel in either layout

    Image() = default;
    Image(int w, int h, Layout l = Layout::Rgba8)
        : width(w), height(h), layout(l), rgba(static_cast<size_t>(w) * h * 4, 0) {}
    bool empty() const { return width <= 0 || height <= 0; }
    uint8_t* pixel(int x, int y) { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
    uint8_t alphaAt(size_t index) const {
        if (layout == Layout::Rgba8) return rgba[index * 4 + 3];
        uint32_t word;
        std::memcpy(&word, rgba.data() + index * 4, 4);
        return static_cast<uint8_t>(word >> 24);
    }
    // True when every pixel is fully opaque, so it can be drawn without blending.
    bool isOpaque() const {
        const size_t n = rgba.size() / 4;
        for (size_t i = 0; i < n; ++i)
            if (alphaAt(i) != 255) return false;
        return true;
    }
};

}  // namespace engine
