#include "engine/backend/sdl/SdlImageIo.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// Takes over `loaded`, null included, so callers pass a decoder's result straight in and need no
// check or free of their own. On failure `out` keeps what it had.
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
    // Rows are copied one at a time because a surface's pitch may be wider than its w * 4 bytes of
    // pixels.
    for (int y = 0; y < rgba->h; ++y)
        std::memcpy(out.pixel(0, y), src + static_cast<size_t>(y) * rgba->pitch, row);
    SDL_FreeSurface(rgba);
    return true;
}

// A surface viewing the image's pixels; valid while the image lives.
SDL_Surface* viewOf(const Image& image) {
    // The size test keeps SDL from reading past the buffer: a 10 x 10 image needs 400 bytes, and a
    // shorter one answers null.
    if (image.empty() || image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4)
        return nullptr;
    // SDL neither copies nor owns these pixels, so freeing the view leaves the image intact. The
    // const_cast holds only as long as users of the view just read.
    return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                              image.height, 32, image.width * 4, SDL_PIXELFORMAT_RGBA32);
}

// Only the text after the last dot counts, with ASCII case folded: "a.b.JPG" is a JPEG, while
// "dir.x/file" yields "x/file" and is not.
bool isJpegPath(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "jpg" || ext == "jpeg";
}

// Built from shifts, so neither the machine's byte order nor the pointer's alignment matters: 00
// 00 02 1c gives 2 * 256 + 28 = 540.
uint32_t bigEndian32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

#ifdef KAVREL_HAVE_TURBOJPEG
// At most `limit` bytes from the start of the file (all of it by default).
std::vector<unsigned char> readFile(const std::string& path, size_t limit = SIZE_MAX) {
    // Opening at the end makes tellg the file's size; seekg then returns to the start. An empty
    // result stands for a missing, empty or unreadable file alike.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    if (size <= 0) return {};
    std::vector<unsigned char> bytes(std::min(static_cast<size_t>(size), limit));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return {};
    return bytes;
}

// A JPEG as TurboJPEG reads it. Its scaled inverse DCT decodes at n/8 of
// the picture's size for a fraction of a full decode, and straight into RGB.
class JpegFile {
public:
    JpegFile() = default;
    // A copy would destroy the same decoder handle twice.
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;
    ~JpegFile() {
        if (tj_) tjDestroy(tj_);
    }
    // headerOnly: enough of the file for its size, usually its first bytes.
    bool open(const std::string& path, bool headerOnly = false) {
        constexpr size_t kHeadBytes = 64 << 10;
        file_ = readFile(path, headerOnly ? kHeadBytes : SIZE_MAX);
        if (file_.empty() || !(tj_ = tjInitDecompress())) return false;
        if (readHeader()) return true;
        // The size may come after a long preamble (a large embedded thumbnail).
        if (!headerOnly || file_.size() < kHeadBytes) return false;
        // A file shorter than kHeadBytes (65536) was already read whole, so only a longer one gets
        // this second try. The decoder handle is reused.
        file_ = readFile(path);
        return readHeader();
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // At the smallest of the decoder's sizes still at least wantW x wantH.
    bool decodeAtLeast(int wantW, int wantH, std::vector<unsigned char>& rgb, int& w, int& h) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        // Starting from the full size covers the case where no factor fits, such as a request
        // larger than the picture, and rules out the enlarging factors.
        w = width_;
        h = height_;
        for (int i = 0; factors && i < count; ++i) {
            const int sw = TJSCALED(width_, factors[i]), sh = TJSCALED(height_, factors[i]);
            // Both sides must still cover the request, so the scaler afterwards only ever shrinks
            // a reduced decode. For 1000 x 800 wanted at 300 x 240, 3/8 gives 375 x 300 and is
            // kept; 2/8 gives 250 x 200 and is too small.
            if (sw >= wantW && sh >= wantH && sw <= w && sh <= h) {
                w = sw;
                h = sh;
            }
        }
        rgb.resize(static_cast<size_t>(w) * h * 3);
        // Accurate DCT: the fast one is visibly blockier on the gradients.
        return tjDecompress2(tj_, file_.data(), static_cast<unsigned long>(file_.size()), rgb.data(), w,
                             w * 3, h, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
    }

private:
    bool readHeader() {
        int subsampling = 0, colourspace = 0;
        return tjDecompressHeader3(tj_, file_.data(), static_cast<unsigned long>(file_.size()), &width_,
                                   &height_, &subsampling, &colourspace) == 0 &&
               width_ > 0 && height_ > 0;
    }

    // The compressed bytes, which decodeAtLeast reads again. After a header-only open they may be
    // just the file's start, enough for the size but not for decoding.
    std::vector<unsigned char> file_;
    tjhandle tj_ = nullptr;
    int width_ = 0, height_ = 0;
};

// A whole JPEG shrunk: decoded at the nearest of the decoder's sizes and area
// averaged from there. False when the file is not one TurboJPEG reads, so
// the caller decodes it as any other picture.
bool loadJpegScaled(const std::string& path, float scale, Image& out, int* fullWidth, int* fullHeight) {
    JpegFile jpeg;
    if (!jpeg.open(path)) return false;
    // A side never rounds down to nothing: 100 pixels at 0.001 would be 0 and becomes 1.
    const int outW = std::max(1, static_cast<int>(std::lround(jpeg.width() * scale)));
    const int outH = std::max(1, static_cast<int>(std::lround(jpeg.height() * scale)));
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!jpeg.decodeAtLeast(outW, outH, rgb, w, h)) return false;
    // Assigned only once decoding has succeeded, so a failure leaves `out` and the full sizes
    // untouched for the fallback decoder.
    out = Image(outW, outH, Image::Layout::Argb32);
    // The source pitch is in bytes (w * 3), the destination's in 32-bit words (outW).
    scalePixels(rgb.data(), SourcePixels::Rgb8, w * 3, w, h, reinterpret_cast<uint32_t*>(out.rgba.data()),
                outW, outW, outH, Color4B::WHITE);
    if (fullWidth) *fullWidth = jpeg.width();
    if (fullHeight) *fullHeight = jpeg.height();
    return true;
}
#endif

// The picture as SDL_image decodes it, in a layout the scaler reads.
SDL_Surface* loadForScaling(const std::string& path, SourcePixels& layout) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        log("image: cannot load %s: %s", path.c_str(), IMG_GetError());
        return nullptr;
    }
    // The three layouts the scaler reads pass through unconverted. The caller owns the surface
    // returned and must free it.
    switch (loaded->format->format) {
        case SDL_PIXELFORMAT_ARGB8888:
            layout = SourcePixels::Argb32;
            return loaded;
        case SDL_PIXELFORMAT_RGBA32:
            layout = SourcePixels::Rgba8;
            return loaded;
        case SDL_PIXELFORMAT_RGB24:
            layout = SourcePixels::Rgb8;
            return loaded;
        default: {
            // Palettes, colour keys and rarer layouts: one conversion first.
            SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(loaded);
            if (!argb) log("image: cannot convert %s: %s", path.c_str(), SDL_GetError());
            layout = SourcePixels::Argb32;
            return argb;
        }
    }
}

}  // namespace

bool sdlLoadImageScaled(const std::string& path, float scale, const std::vector<Rect>& regions, Image& out,
                        int* fullWidth, int* fullHeight) {
#ifdef KAVREL_HAVE_TURBOJPEG
    // Only a whole picture being shrunk gains from the reduced decode. If it fails, control falls
    // through to SDL_image below.
    if (regions.empty() && scale < 1.f && isJpegPath(path) &&
        loadJpegScaled(path, std::max(scale, 1e-3f), out, fullWidth, fullHeight))
        return true;
#endif
    SourcePixels layout = SourcePixels::Argb32;
    SDL_Surface* loaded = loadForScaling(path, layout);
    if (!loaded) return false;
    const int w = loaded->w, h = loaded->h;
    if (fullWidth) *fullWidth = w;
    if (fullHeight) *fullHeight = h;
    scale = std::clamp(scale, 1e-3f, 1.f);
    const auto* pixels = static_cast<const uint8_t*>(loaded->pixels);
    // At full size nothing is resampled; the pixels only change format, from the surface's pitch
    // to packed rows of w * 4 bytes.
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
    // `pixels` points into the surface, so it is freed only after scaling.
    scaleRegions(pixels, layout, loaded->pitch, w, h, scale, regions, out);
    SDL_FreeSurface(loaded);
    return true;
}

bool sdlLoadImageInto(const std::string& path, int width, int height, const std::vector<Rect>& regions,
                      const std::function<PixelBlock()>& where, bool* opaque) {
    if (width <= 0 || height <= 0) return false;
    // The common last step of both decoders. `where` is asked only after a successful decode, and
    // `opaque` is written only on success; with regions given it is false, even if they cover the
    // whole picture.
    auto into = [&](const void* src, SourcePixels layout, int pitch, int w, int h) {
        const PixelBlock block = where();
        // pitchWords counts 32-bit words and may exceed the width, but a smaller one would make
        // rows overlap.
        if (!block.pixels || block.width != width || block.height != height || block.pitchWords < width)
            return false;
        const bool solid = scaleRegionsInto(src, layout, pitch, w, h, regions, block.pixels, block.pitchWords,
                                            width, height);
        if (opaque) *opaque = solid;
        return true;
    };
#ifdef KAVREL_HAVE_TURBOJPEG
    if (regions.empty() && isJpegPath(path)) {
        JpegFile jpeg;
        std::vector<unsigned char> rgb;
        int w = 0, h = 0;
        // Once the JPEG is decoded, the answer of `into` is final: a refused block does not lead
        // to a second decode.
        if (jpeg.open(path) && jpeg.decodeAtLeast(width, height, rgb, w, h))
            return into(rgb.data(), SourcePixels::Rgb8, w * 3, w, h);
    }
#endif
    SourcePixels layout = SourcePixels::Argb32;
    SDL_Surface* loaded = loadForScaling(path, layout);
    if (!loaded) return false;
    const bool ok = into(loaded->pixels, layout, loaded->pitch, loaded->w, loaded->h);
    SDL_FreeSurface(loaded);
    return ok;
}

bool sdlReadImageSize(const std::string& path, int& width, int& height) {
    if (isJpegPath(path)) {
#ifdef KAVREL_HAVE_TURBOJPEG
        JpegFile jpeg;
        if (!jpeg.open(path, true)) return false;
        width = jpeg.width();
        height = jpeg.height();
        return true;
#else
        return false;
#endif
    }
    // A PNG opens with its signature and then the IHDR chunk: width, height.
    unsigned char head[24];
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return false;
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The 24 bytes are signature (0 to 7), chunk length (8 to 11), "IHDR" (12 to 15), width (16 to
    // 19) and height (20 to 23).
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
    // The 1 has SDL_image close `rw` itself, on failure too, so it must not be closed here.
    return surfaceToImage(IMG_Load_RW(rw, 1), "image data", out);
}

bool sdlSavePng(const Image& image, const std::string& path, bool withAlpha) {
    SDL_Surface* view = viewOf(image);
    if (!view) {
        logWarning("image: cannot save %s: empty image", path.c_str());
        return false;
    }
    if (!withAlpha) {
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(view, SDL_PIXELFORMAT_RGB24, 0);
        SDL_FreeSurface(view);
        view = rgb;
        if (!view) {
            logWarning("image: cannot save %s: %s", path.c_str(), SDL_GetError());
            return false;
        }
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
    // The converted surface has its own pixels, so the view can go before the save.
    SDL_FreeSurface(view);
    bool ok = rgb && IMG_SaveJPG(rgb, path.c_str(), quality) == 0;
    if (!ok) logWarning("image: cannot save %s: %s", path.c_str(), IMG_GetError());
    // SDL_FreeSurface accepts null, which covers a failed conversion.
    SDL_FreeSurface(rgb);
    return ok;
}

}  // namespace engine
