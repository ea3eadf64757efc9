#include "engine/backend/sdl/SdlFontFace.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/core/Log.h"

namespace engine {
namespace {

std::mutex ttfMutex;
int ttfUsers = 0;

bool acquireTtf() {
    std::lock_guard<std::mutex> lock(ttfMutex);
    // The count rises only once the library is running, so a failed start needs no releaseTtf().
    if (ttfUsers == 0 && TTF_Init() != 0) {
        logWarning("font: TTF_Init failed: %s", TTF_GetError());
        return false;
    }
    ++ttfUsers;
    return true;
}

void releaseTtf() {
    std::lock_guard<std::mutex> lock(ttfMutex);
    if (--ttfUsers == 0) TTF_Quit();
}

class SdlFontFace : public FontFace {
public:
    explicit SdlFontFace(TTF_Font* font)
        : font_(font), height_(TTF_FontHeight(font)), ascent_(TTF_FontAscent(font)) {}
    ~SdlFontFace() override {
        // The font closes first, because releaseTtf() may shut the library down.
        TTF_CloseFont(font_);
        releaseTtf();
    }

    int lineHeight() const override { return height_; }
    int ascent() const override { return ascent_; }

    bool hasGlyph(char32_t codePoint) const override {
        return TTF_GlyphIsProvided32(font_, static_cast<Uint32>(codePoint)) != 0;
    }

    int measure(const std::string& utf8) const override {
        int w = 0;
        if (utf8.empty() || TTF_SizeUTF8(font_, utf8.c_str(), &w, nullptr) != 0) return 0;
        return w;
    }

    bool render(const std::string& utf8, Image& out) const override {
        if (utf8.empty()) {
            // Empty text succeeds with a zero-width image that still has the line height.
            out = Image(0, height_);
            return true;
        }
        SDL_Surface* text = TTF_RenderUTF8_Blended(font_, utf8.c_str(), SDL_Color{255, 255, 255, 255});
        if (!text) {
            logWarning("font: cannot render text: %s", TTF_GetError());
            return false;
        }
        // RGBA32 means bytes in R, G, B, A order on any machine, four per pixel, as the row copy
        // below expects.
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(text, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(text);
        if (!rgba) {
            logWarning("font: cannot convert text: %s", SDL_GetError());
            return false;
        }
        // Blended output is the colour with coverage in alpha: already straight alpha.
        out = Image(rgba->w, height_);
        // The image is exactly one line high, so rows of a taller surface are cut off. Rows are
        // copied singly because the surface's pitch may be wider than its pixels.
        const int rows = std::min(rgba->h, height_);
        const auto* src = static_cast<const uint8_t*>(rgba->pixels);
        for (int y = 0; y < rows; ++y)
            std::memcpy(out.pixel(0, y), src + static_cast<size_t>(y) * rgba->pitch,
                        static_cast<size_t>(rgba->w) * 4);
        SDL_FreeSurface(rgba);
        return true;
    }

private:
    TTF_Font* font_;
    int height_;
    int ascent_;
};

}  // namespace

std::unique_ptr<FontFace> openSdlFont(const std::string& path, int pixelSize) {
    if (pixelSize <= 0) {
        log("font: bad pixel size %d for %s", pixelSize, path.c_str());
        return nullptr;
    }
    if (!acquireTtf()) return nullptr;
    TTF_Font* font = TTF_OpenFont(path.c_str(), pixelSize);
    if (!font) {
        logWarning("font: cannot open %s: %s", path.c_str(), TTF_GetError());
        // No face exists to give this use back later.
        releaseTtf();
        return nullptr;
    }
    return std::make_unique<SdlFontFace>(font);
}

}  // namespace engine
