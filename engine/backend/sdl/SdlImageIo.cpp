#include "engine/backend/sdl/SdlImageIo.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#ifdef KAVREL_HAVE_TURBOJPEG
#include <turbojpeg.h>
#endif

#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

bool surfaceToImage(SDL_Surface* loaded, const std::string& what, Image& out) {
    if (!loaded) {
        logWarning("image: cannot load %s: %s", what.c_str(), IMG_GetError());
        return false;
    }
    // Converting also turns a palette colour key into transparent alpha.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        logWarning("image: cannot convert %s: %s", what.c_str(), SDL_GetError());
        return false;
    }
    out = Image(rgba->w, rgba->h);
    const size_t row = static_cast<size_t>(rgba->w) * 4;
    const auto* src = static_cast<const uint8_t*>(rgba->pixels);
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(out.pixel(0, y), src + static_cast<size_t>(y) * rgba->pitch, row);
    SDL_FreeSurface(rgba);
    return true;
}

// A surface viewing the image's pixels; valid while the image lives.
SDL_Surface* viewOf(const Image& image) {
    if (image.empty() || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4)
        return nullptr;
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                              image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
}

bool isJpegPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "jpg" || ext == "jpeg";
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t bigEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

#ifdef KAVREL_HAVE_TURBOJPEG

// A whole JPEG shrunk: the decoder's own scaled inverse DCT gives the smallest
// of its sizes (n/8 of the picture) still at least as large as wanted, which
// costs a fraction of a full decode, and area averaging does the rest. False
// when the file is not one TurboJPEG reads or no smaller size fits, so the
// caller decodes it as any other picture.
bool loadJpegScaled(const std::string& path, float scale, Image& out, int* fullWidth, int* fullHeight) {
    const std::vector<unsigned char> file = readFile(path);
    if (file.empty()) return false;
    tjhandle tj = tjInitDecompress();
    if (!tj) return false;
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(tj, file.data(), static_cast<unsigned long>(file.size()), &w, &h,
                                  &subsampling, &colourspace) == 0 &&
              w > 0 && h > 0;
    if (ok) {
        const int outW = std::max(1, static_cast<int>(std::lround(w * scale)));
        const int outH = std::max(1, static_cast<int>(std::lround(h * scale)));
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        int bestW = w, bestH = h;
        for (int i = 0; factors && i < count; ++i) {
            const int sw = TJSCALED(w, factors[i]), sh = TJSCALED(h, factors[i]);
            if (sw >= outW && sh >= outH && sw <= bestW && sh <= bestH) {
                bestW = sw;
                bestH = sh;
            }
        }
        // No smaller size fits: SDL_image's full decode is as good and no slower.
        if (bestW == w && bestH == h) ok = false;
        std::vector<unsigned char> rgb(ok ? static_cast<size_t>(bestW) * bestH * 3 : 0);
        // Accurate DCT: the fast one is visibly blockier on the gradients.
        ok = ok && tjDecompress2(tj, file.data(), static_cast<unsigned long>(file.size()), rgb.data(), bestW,
                                 bestW * 3, bestH, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
        if (ok) {
            out = Image(outW, outH, Image::Layout::Argb32);
            scalePixels(rgb.data(), SourcePixels::Rgb8, bestW * 3, bestW, bestH,
                        reinterpret_cast<uint32_t*>(out.rgba.data()), outW, outW, outH, Color4B::WHITE);
            if (fullWidth) *fullWidth = w;
            if (fullHeight) *fullHeight = h;
        }
    }
    tjDestroy(tj);
    return ok;
}
#endif

}  // namespace

bool sdlLoadImageScaled(const std::string& path, float scale, const std::vector<Rect>& regions, Image& out,
                        int* fullWidth, int* fullHeight) {
#ifdef KAVREL_HAVE_TURBOJPEG
    if (regions.empty() && scale < 1.f && isJpegPath(path) &&
        loadJpegScaled(path, std::max(scale, 1e-3f), out, fullWidth, fullHeight))
        return true;
#endif
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        log("image: cannot load %s: %s", path.c_str(), IMG_GetError());
        return false;
    }
    SourcePixels layout;
    switch (loaded->format->format) {
        case SDL_PIXELFORMAT_ARGB8888:
            layout = SourcePixels::Argb32;
            break;
        case SDL_PIXELFORMAT_RGBA32:
            layout = SourcePixels::Rgba8;
            break;
        case SDL_PIXELFORMAT_RGB24:
            layout = SourcePixels::Rgb8;
            break;
        default: {
            // Palettes, colour keys and rarer layouts: one conversion first.
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(loaded);
            if (!argb) {
                log("image: cannot convert %s: %s", path.c_str(), SDL_GetError());
                return false;
            }
            loaded = argb;
            layout = SourcePixels::Argb32;
        }
    }
    const int w = loaded->w, h = loaded->h;
    if (fullWidth) *fullWidth = w;
    if (fullHeight) *fullHeight = h;
    scale = std::clamp(scale, 1e-3f, 1.f);
    const auto* pixels = static_cast<const uint8_t*>(loaded->pixels);
    if (scale >= 1.f) {
        out = Image();
        out.width = w;
        out.height = h;
        out.layout = Image::Layout::Argb32;
        out.rgba.resize(static_cast<size_t>(w) * h * 4);
        SDL_ConvertPixels(w, h, loaded->format->format, loaded->pixels, loaded->pitch,
                          SDL_PIXELFORMAT_ARGB8888, out.rgba.data(), w * 4);
        SDL_FreeSurface(loaded);
        return true;
    }
    scaleRegions(pixels, layout, loaded->pitch, w, h, scale, regions, out);
    SDL_FreeSurface(loaded);
    return true;
}

bool sdlReadImageSize(const std::string& path, int& width, int& height) {
    if (isJpegPath(path)) {
#ifdef KAVREL_HAVE_TURBOJPEG
        const std::vector<unsigned char> file = readFile(path);
        tjhandle tj = file.empty() ? nullptr : tjInitDecompress();
        if (!tj) return false;
        int subsampling = 0, colourspace = 0;
        const bool ok = tjDecompressHeader3(tj, file.data(), static_cast<unsigned long>(file.size()), &width,
                                            &height, &subsampling, &colourspace) == 0 &&
                        width > 0 && height > 0;
        tjDestroy(tj);
        return ok;
#else
        return false;
#endif
    }
    // A PNG opens with its signature and then the IHDR chunk: width, height.
    unsigned char head[24];
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) return false;
    const uint32_t w = bigEndian32(head + 16), h = bigEndian32(head + 20);
    // The format allows up to 2^31 - 1 a side.
    if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool sdlLoadImage(const std::string& path, Image& out) {
    return surfaceToImage(IMG_Load(path.c_str()), path, out);
}

bool sdlDecodeImage(const void* data, size_t size, Image& out) {
    SDL_RWops* rw = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!rw) return false;
    return surfaceToImage(IMG_Load_RW(rw, 1), "image data", out);
}

bool sdlSavePng(const Image& image, const std::string& path) {
    SDL_Surface* view = viewOf(image);
    if (!view) {
        logWarning("image: cannot save %s: empty image", path.c_str());
        return false;
    }
    bool ok = IMG_SavePNG(view, path.c_str()) == 0;
    if (!ok) logWarning("image: cannot save %s: %s", path.c_str(), IMG_GetError());
    SDL_FreeSurface(view);
    return ok;
}

bool sdlSaveJpg(const Image& image, const std::string& path, int quality) {
    SDL_Surface* view = viewOf(image);
    if (!view) {
        logWarning("image: cannot save %s: empty image", path.c_str());
        return false;
    }
    SDL_Surface* rgb = SDL_ConvertSurfaceFormat(view, SDL_PIXELFORMAT_RGB24, 0);
    SDL_FreeSurface(view);
    bool ok = rgb && IMG_SaveJPG(rgb, path.c_str(), quality) == 0;
    if (!ok) logWarning("image: cannot save %s: %s", path.c_str(), IMG_GetError());
    SDL_FreeSurface(rgb);
    return ok;
}

}  // namespace engine
