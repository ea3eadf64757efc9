// Fonts as the backend provides them: one TrueType font at one pixel size,
// and the source that opens them.
#pragma once

#include <memory>
#include <string>

#include "engine/render/Image.h"

namespace engine {

class FontFace {
public:
    virtual ~FontFace() = default;
    virtual int lineHeight() const = 0;
    virtual int ascent() const = 0;
    // Advance width in pixels of a UTF-8 run on one line.
    virtual int measure(const std::string& utf8) const = 0;
    // Draws one line of UTF-8 text in white with coverage in alpha, lineHeight() tall.
    virtual bool render(const std::string& utf8, Image& out) const = 0;
    // Whether the font draws this character itself rather than its
    // placeholder box. Backends that cannot tell answer true.
    virtual bool hasGlyph(char32_t /*codePoint*/) const { return true; }
};

class FontSource {
public:
    virtual ~FontSource() = default;
    virtual std::unique_ptr<FontFace> openFont(const std::string& path, int pixelSize) = 0;
};

}  // namespace engine
