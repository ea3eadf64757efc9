/*
 * Checks PNG and JPEG bytes, turns them into RGBA pixels and writes PNGs, either scaled from a
 * picture or drawn from a user's initials. Incoming bytes go through decode, which reads the size
 * from the header, applies the limits and only then calls decodePng or decodeJpeg, and these
 * insist on finding the same size again. Where a new picture is wanted, the pixels go on through
 * fit and resample to encodePng; generatedPicture paints its own and goes straight to encodePng.
 */
#include "server/Picture.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace server {
namespace {

struct Rgba {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // R, G, B, A per pixel, rows top to bottom
};

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The size a file says it has, read from its header alone.
bool headerSize(const std::string& bytes, ImageInfo& info) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // After the 8 signature bytes come the first chunk's length and, at 12, its type, so width
    // sits at 16 and height at 20, and 24 bytes are enough for both.
    if (n >= 24 && std::memcmp(p, kPng, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
        info.mime = "image/png";
        // The field is unsigned; capping it keeps the cast to int from turning negative, and a
        // capped value is still far over kMaxImageSide, so decode refuses it.
        info.width = static_cast<int>(std::min<uint32_t>(bigEndian32(p + 16), 0x7fffffff));
        info.height = static_cast<int>(std::min<uint32_t>(bigEndian32(p + 20), 0x7fffffff));
        return true;
    }
    if (n >= 4 && p[0] == 0xff && p[1] == 0xd8) {
        size_t at = 2;
        while (at + 4 <= n) {
            if (p[at] != 0xff) return false;
            uint8_t marker = p[at + 1];
            if (marker == 0xff) {
                ++at;
                continue;
            }
            size_t length = (size_t(p[at + 2]) << 8) | p[at + 3];
            bool frame =
                marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame) {
                // A frame header needs 9 bytes from here: marker 2, length 2, sample precision 1,
                // then height 2 and width 2. Height bytes 0x02 0x58 give 600.
                if (at + 9 > n) return false;
                info.mime = "image/jpeg";
                info.height = (int(p[at + 5]) << 8) | p[at + 6];
                info.width = (int(p[at + 7]) << 8) | p[at + 8];
                return true;
            }
            // The length counts its own two bytes but not the marker, so less than 2 is malformed
            // and the next segment starts 2 + length further on.
            if (length < 2) return false;
            at += 2 + length;
        }
    }
    return false;
}

bool decodePng(const std::string& bytes, Rgba& out, const ImageInfo& info, std::string& problem) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        problem = "the picture could not be decoded";
        return false;
    }
    // The limits were tested on the size headerSize read, so the buffer may be allocated only once
    // libpng reports the same size.
    if (static_cast<int64_t>(image.width) != info.width ||
        static_cast<int64_t>(image.height) != info.height) {
        png_image_free(&image);
        problem = "the picture's size does not match its header";
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which works out the byte count from it: 4 per
    // pixel for RGBA.
    image.format = PNG_FORMAT_RGBA;
    out.width = info.width;
    out.height = info.height;
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        problem = "the picture could not be decoded";
        return false;
    }
    return true;
}

bool decodeJpeg(const std::string& bytes, Rgba& out, const ImageInfo& info, std::string& problem) {
    tjhandle jpeg = tjInitDecompress();
    if (!jpeg) {
        problem = "the picture could not be decoded";
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    bool ok = tjDecompressHeader3(jpeg, data, bytes.size(), &width, &height, &subsampling, &colourspace) == 0;
    if (ok && (width != info.width || height != info.height)) {
        tjDestroy(jpeg);
        problem = "the picture's size does not match its header";
        return false;
    }
    if (ok) {
        out.width = width;
        out.height = height;
        out.pixels.resize(size_t(width) * height * 4);
        // A progressive file of thousands of tiny scans costs minutes to decode, and a file cut
        // short or with corrupt data decodes to a picture the player never took: both are refused.
        ok = tjDecompress2(jpeg, data, bytes.size(), out.pixels.data(), width, width * 4, height, TJPF_RGBA,
                           TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) == 0;
    }
    tjDestroy(jpeg);
    if (!ok) problem = "the picture could not be decoded";
    return ok;
}

// Fills info before testing the limits, so info can hold the claimed size even when the result is
// false. Each side may be at most 8192 and the area at most 16777216: 8192 x 2048 passes, 8192 x
// 2049 does not. The decoder is chosen from the leading bytes.
bool decode(const std::string& bytes, Rgba& out, ImageInfo& info, std::string& problem) {
    if (!headerSize(bytes, info)) {
        problem = "the file is not a PNG or JPEG picture";
        return false;
    }
    // Checked before anything is decoded or allocated: a small file may claim a huge picture.
    if (info.width < 1 || info.height < 1 || info.width > kMaxImageSide || info.height > kMaxImageSide ||
        int64_t(info.width) * info.height > kMaxImagePixels) {
        problem = "the picture is larger than 4096 x 4096 pixels";
        return false;
    }
    return info.mime == "image/png" ? decodePng(bytes, out, info, problem)
                                    : decodeJpeg(bytes, out, info, problem);
}

void appendBytes(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
// Without a flush function libpng would use its own, which treats the io pointer as a FILE; here
// it is a std::string.
void flushNothing(png_structp) {}

std::string encodePng(const Rgba& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    // With no error handler given, libpng reports a failure by jumping back here, for example when
    // width or height is 0. The half-written out is dropped and an empty string returned, which no
    // real PNG can be, so callers can test for empty.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, appendBytes, flushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(&image.pixels[size_t(y) * image.width * 4]));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Halves while the picture is more than twice the target, then samples
// bilinearly: cheap and free of the sparkle of plain nearest sampling.
Rgba halve(const Rgba& in) {
    Rgba out;
    out.width = std::max(1, in.width / 2);
    out.height = std::max(1, in.height / 2);
    out.pixels.resize(size_t(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx) {
                        // The clamp matters only when a side is 1: x * 2 + 1 would then point past
                        // the single column, so that column is counted twice.
                        int sx = std::min(in.width - 1, x * 2 + dx);
                        int sy = std::min(in.height - 1, y * 2 + dy);
                        sum += in.pixels[(size_t(sy) * in.width + sx) * 4 + c];
                    }
                }
                out.pixels[(size_t(y) * out.width + x) * 4 + c] = static_cast<uint8_t>(sum / 4);
            }
        }
    }
    return out;
}

// The crop window is in source pixels, so it has to shrink each time the picture is halved. A 4096
// x 4096 crop for a 256 x 256 result is halved three times, to 512, where 512 > 512 ends the loop
// and leaves the bilinear step two source pixels per result pixel.
Rgba resample(Rgba in, double cropX, double cropY, double cropW, double cropH, int width, int height) {
    while (cropW > 2.0 * width && cropH > 2.0 * height && in.width > 1 && in.height > 1) {
        in = halve(in);
        cropX /= 2;
        cropY /= 2;
        cropW /= 2;
        cropH /= 2;
    }
    Rgba out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        // The two 0.5 terms line up pixel centres. With 512 rows cropped from 0 and a height of
        // 256, row 0 samples at 0.5, midway between source rows 0 and 1. When enlarging 128 rows
        // to 256 it would be -0.25, hence the clamp.
        double sy = std::clamp(cropY + (y + 0.5) * cropH / height - 0.5, 0.0, in.height - 1.0);
        int y0 = static_cast<int>(sy);
        int y1 = std::min(in.height - 1, y0 + 1);
        double fy = sy - y0;
        for (int x = 0; x < width; ++x) {
            double sx = std::clamp(cropX + (x + 0.5) * cropW / width - 0.5, 0.0, in.width - 1.0);
            int x0 = static_cast<int>(sx);
            int x1 = std::min(in.width - 1, x0 + 1);
            double fx = sx - x0;
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int px, int py) { return in.pixels[(size_t(py) * in.width + px) * 4 + c]; };
                double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                out.pixels[(size_t(y) * width + x) * 4 + c] =
                    static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return out;
}

// Centre crop to the target's proportions, then scale.
Rgba fit(const Rgba& in, int width, int height) {
    double target = double(width) / height;
    double cropW = in.width, cropH = in.height;
    // A picture wider than the target loses equal strips left and right, otherwise top and bottom.
    // For 400 x 300 to a square, cropW becomes 300 and the crop starts at x = 50.
    if (cropW / cropH > target) {
        cropW = cropH * target;
    } else {
        cropH = cropW / target;
    }
    return resample(in, (in.width - cropW) / 2, (in.height - cropH) / 2, cropW, cropH, width, height);
}

// 5 x 7 capitals and digits for the generated pictures.
const char* glyph(char ch) {
    // Each string is seven rows of five cells, top row first, with '1' for a painted cell.
    // generatedPicture reads cell row * 5 + col, so an entry must keep its 35 characters.
    static const char* const kLetters[26] = {
        "01110100011000111111100011000110001", "11110100011000111110100011000111110",
        "01110100011000010000100001000101110", "11100100101000110001100011001011100",
        "11111100001000011110100001000011111", "11111100001000011110100001000010000",
        "01110100011000010111100011000101111", "10001100011000111111100011000110001",
        "01110001000010000100001000010001110", "00111000100001000010000101001001100",
        "10001100101010011000101001001010001", "10000100001000010000100001000011111",
        "10001110111010110101100011000110001", "10001100011100110101100111000110001",
        "01110100011000110001100011000101110", "11110100011000111110100001000010000",
        "01110100011000110001101011001001101", "11110100011000111110101001001010001",
        "01111100001000001110000010000111110", "11111001000010000100001000010000100",
        "10001100011000110001100011000101110", "10001100011000110001100010101000100",
        "10001100011000110101101011010101010", "10001100010101000100010101000110001",
        "10001100010101000100001000010000100", "11111000010001000100010001000011111"};
    static const char* const kDigits[10] = {
        "01110100011001110101110011000101110", "00100011000010000100001000010001110",
        "01110100010000100010001000100011111", "11111000100010000010000011000101110",
        "00010001100101010010111110001000010", "11111100001111000001000011000101110",
        "00110010001000011110100011000101110", "11111000010001000100010000100001000",
        "01110100011000101110100011000101110", "01110100011000101111000010001001100"};
    if (ch >= 'A' && ch <= 'Z') return kLetters[ch - 'A'];
    if (ch >= '0' && ch <= '9') return kDigits[ch - '0'];
    return "01110100010000100010001000000000100";  // '?'
}

// Takes the first character of the first two words, in upper case because glyph knows only
// capitals. Whatever is not an ASCII letter or digit ends a word, even the bytes of an accented
// letter: "ann-marie lee" gives AM and "Renée" gives RE. A name with nothing usable gives "?".
std::string initialsOf(const std::string& name) {
    std::string out;
    bool wordStart = true;
    for (char ch : name) {
        bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (alnum && wordStart) {
            out += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
            if (out.size() == 2) break;
        }
        wordStart = !alnum;
    }
    if (out.empty()) out = "?";
    return out;
}

// Expects h from 0 to below 360, and s and v from 0 to 1. c is the spread between the strongest
// and weakest channel and m the amount added to all three. With h 120, s 0.45 and v 0.72, c is
// 0.324, x 0 and m 0.396, which gives 101, 184, 101.
void hsvToRgb(double h, double s, double v, uint8_t rgb[3]) {
    double c = v * s;
    double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
    double m = v - c;
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = c;
        g = x;
    } else if (h < 120) {
        r = x;
        g = c;
    } else if (h < 180) {
        g = c;
        b = x;
    } else if (h < 240) {
        g = x;
        b = c;
    } else if (h < 300) {
        r = x;
        b = c;
    } else {
        r = c;
        b = x;
    }
    rgb[0] = static_cast<uint8_t>(std::lround((r + m) * 255));
    rgb[1] = static_cast<uint8_t>(std::lround((g + m) * 255));
    rgb[2] = static_cast<uint8_t>(std::lround((b + m) * 255));
}

}  // namespace

// The decoded pixels are thrown away; decoding them is what uncovers a file with a good header but
// broken data.
bool inspectImage(const std::string& bytes, ImageInfo& info, std::string& problem) {
    Rgba image;
    return decode(bytes, image, info, problem);
}

bool playerPicturePng(const std::string& bytes, std::string& png, std::string& problem) {
    Rgba image;
    ImageInfo info;
    if (!decode(bytes, image, info, problem)) return false;
    png = encodePng(fit(image, 256, 256));
    if (png.empty()) problem = "the picture could not be stored";
    return !png.empty();
}

std::string scaledPng(const std::string& png, int width, int height) {
    Rgba image;
    ImageInfo info;
    std::string problem;
    if (!decode(png, image, info, problem)) return std::string();
    return encodePng(fit(image, width, height));
}

std::string generatedPicture(int64_t userId, const std::string& name, int width, int height) {
    Rgba image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    uint8_t colour[3];
    // Unsigned arithmetic lets the product wrap, and the hue comes from its upper 32 bits, so an
    // id keeps its colour: id 0 gives hue 0, id 1 hue 249.
    uint64_t mixed = static_cast<uint64_t>(userId) * 0x9E3779B97F4A7C15ULL;
    hsvToRgb(double((mixed >> 32) % 360), 0.45, 0.72, colour);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = colour[0];
        image.pixels[i + 1] = colour[1];
        image.pixels[i + 2] = colour[2];
        image.pixels[i + 3] = 255;
    }
    std::string initials = initialsOf(name);
    // A letter takes 5 cells and 1 of gap, with no gap after the last, so two letters need 11. At
    // 256 x 256 the scale is then min(153 / 11, 128 / 7) = min(13, 18) = 13, with left 56 and top
    // 82.
    int cells = int(initials.size()) * 6 - 1;
    int scale = std::max(1, std::min(width * 6 / 10 / cells, height / 2 / 7));
    int left = (width - cells * scale) / 2;
    int top = (height - 7 * scale) / 2;
    for (size_t g = 0; g < initials.size(); ++g) {
        const char* bits = glyph(initials[g]);
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (bits[row * 5 + col] != '1') continue;
                for (int dy = 0; dy < scale; ++dy) {
                    for (int dx = 0; dx < scale; ++dx) {
                        int x = left + (int(g) * 6 + col) * scale + dx;
                        int y = top + row * scale + dy;
                        // A scale of at least 1 can make the text wider than a tiny picture: at
                        // width 8, two letters need 11 pixels and left is -1, so pixels outside
                        // are skipped.
                        if (x < 0 || y < 0 || x >= width || y >= height) continue;
                        uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
                        p[0] = p[1] = p[2] = 255;
                    }
                }
            }
        }
    }
    return encodePng(image);
}

}  // namespace server
