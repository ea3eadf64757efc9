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

struct Header {
    ImageInfo info;
    bool progressive = false;  // a JPEG whose decoder keeps every coefficient until the last scan
    int components = 0;
};

// The size a file says it has, read from its header alone.
bool headerSize(const std::string& bytes, Header& header) {
    ImageInfo& info = header.info;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t n = bytes.size();
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (n >= 24 && std::memcmp(p, kPng, 8) == 0 && std::memcmp(p + 12, "IHDR", 4) == 0) {
        info.mime = "image/png";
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
                if (at + 10 > n) return false;
                info.mime = "image/jpeg";
                info.height = (int(p[at + 5]) << 8) | p[at + 6];
                info.width = (int(p[at + 7]) << 8) | p[at + 8];
                header.components = p[at + 9];
                // SOF2, SOF6, SOF10 and SOF14 are the progressive ones.
                header.progressive = (marker & 0x03) == 0x02;
                return true;
            }
            if (length < 2) return false;
            at += 2 + length;
        }
    }
    return false;
}

// What one decode may keep beside its input: the coefficients of a
// progressive JPEG (two bytes each, every component at full size at worst),
// else a few rows and the reduced picture.
int slotsFor(const Header& header, const DecodeGate& gate) {
    size_t bytes = 0;
    if (header.progressive) {
        bytes = size_t(header.info.width) * size_t(header.info.height) *
                size_t(std::max(1, header.components)) * 2;
    }
    int slots = static_cast<int>(bytes / DecodeGate::kSlotBytes) + 1;
    return std::min(slots, gate.slots());
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// The centre of a width x height picture in the proportions of targetW x
// targetH: all of it that a fitted picture shows.
Box centreCrop(int width, int height, int targetW, int targetH) {
    Box box{0, 0, width, height};
    if (int64_t(width) * targetH > int64_t(height) * targetW) {
        box.width = std::max(1, static_cast<int>(int64_t(height) * targetW / targetH));
    } else {
        box.height = std::max(1, static_cast<int>(int64_t(width) * targetH / targetW));
    }
    box.x = (width - box.width) / 2;
    box.y = (height - box.height) / 2;
    return box;
}

// Takes the picture's pixels as they are decoded and keeps only those inside
// `keep`, averaged over boxes of `factor` x `factor`; with no factor it keeps
// nothing (the decode is only a check).
class Reducer {
public:
    Reducer(Box keep, int factor) : keep_(keep), factor_(factor) {
        if (factor_ > 0) {
            outWidth_ = (keep.width + factor - 1) / factor;
            outHeight_ = (keep.height + factor - 1) / factor;
            sums_.assign(size_t(outWidth_) * outHeight_ * 4, 0);
        }
    }

    void put(int x, int y, const uint8_t* rgba) {
        if (factor_ == 0) return;
        x -= keep_.x;
        y -= keep_.y;
        if (x < 0 || y < 0 || x >= keep_.width || y >= keep_.height) return;
        uint32_t* sum = &sums_[(size_t(y / factor_) * outWidth_ + x / factor_) * 4];
        for (int c = 0; c < 4; ++c) sum[c] += rgba[c];
    }

    Rgba result() const {
        Rgba out;
        out.width = outWidth_;
        out.height = outHeight_;
        out.pixels.resize(sums_.size());
        for (int y = 0; y < outHeight_; ++y) {
            int rows = std::min(factor_, keep_.height - y * factor_);
            for (int x = 0; x < outWidth_; ++x) {
                uint32_t count = uint32_t(rows) * uint32_t(std::min(factor_, keep_.width - x * factor_));
                size_t at = (size_t(y) * outWidth_ + x) * 4;
                for (int c = 0; c < 4; ++c) {
                    out.pixels[at + c] = static_cast<uint8_t>((sums_[at + c] + count / 2) / count);
                }
            }
        }
        return out;
    }

private:
    Box keep_;
    int factor_;
    int outWidth_ = 0, outHeight_ = 0;
    std::vector<uint32_t> sums_;
};

struct PngInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
};

void readPngBytes(png_structp png, png_bytep out, png_size_t size) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->size - input->at < size) png_error(png, "the file ends early");
    std::memcpy(out, input->data + input->at, size);
    input->at += size;
}
void pngFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarned(png_structp, png_const_charp) {}

// Everything the decode touches after setjmp lives here, made beforehand.
struct PngDecode {
    PngInput input;
    Reducer* reducer = nullptr;
    std::vector<uint8_t> row;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Row by row in 8-bit RGBA whatever the file holds (16-bit channels are cut
// to 8, palettes and grey expanded), each row handed to the reducer and
// forgotten. Interlaced files come as seven sub-pictures whose pixels go to
// their own places. The file must run to its IEND chunk.
bool readPngRows(PngDecode& d, const ImageInfo& expected) {
    if (setjmp(png_jmpbuf(d.png))) return false;
    png_set_read_fn(d.png, &d.input, readPngBytes);
    png_set_user_limits(d.png, kMaxImageSide, kMaxImageSide);
    // Text and colour-profile chunks are inflated whole; a small file must not
    // claim megabytes through them.
    png_set_chunk_malloc_max(d.png, 1u << 20);
    png_set_chunk_cache_max(d.png, 64);
    png_read_info(d.png, d.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (int64_t(width) != expected.width || int64_t(height) != expected.height) {
        png_error(d.png, "the picture's size does not match its header");
    }
    png_set_strip_16(d.png);
    png_set_packing(d.png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(d.png);
    if (png_get_valid(d.png, d.info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(d.png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
    png_set_filler(d.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(d.png, d.info);
    if (png_get_rowbytes(d.png, d.info) != size_t(width) * 4) png_error(d.png, "unexpected row layout");
    bool adam7 = interlace == PNG_INTERLACE_ADAM7;
    for (int pass = 0; pass < (adam7 ? 7 : 1); ++pass) {
        png_uint_32 cols = adam7 ? PNG_PASS_COLS(width, pass) : width;
        png_uint_32 rows = adam7 ? PNG_PASS_ROWS(height, pass) : height;
        if (cols == 0 || rows == 0) continue;
        for (png_uint_32 r = 0; r < rows; ++r) {
            png_read_row(d.png, d.row.data(), nullptr);
            int y = static_cast<int>(adam7 ? PNG_ROW_FROM_PASS_ROW(r, pass) : r);
            for (png_uint_32 i = 0; i < cols; ++i) {
                int x = static_cast<int>(adam7 ? PNG_COL_FROM_PASS_COL(i, pass) : i);
                d.reducer->put(x, y, &d.row[size_t(i) * 4]);
            }
        }
    }
    png_read_end(d.png, nullptr);
    return true;
}

bool decodePng(const std::string& bytes, const ImageInfo& info, Reducer& reducer, std::string& problem) {
    PngDecode d;
    d.input.data = reinterpret_cast<const uint8_t*>(bytes.data());
    d.input.size = bytes.size();
    d.reducer = &reducer;
    d.row.resize(size_t(info.width) * 4);
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngWarned);
    d.info = d.png ? png_create_info_struct(d.png) : nullptr;
    bool ok = d.info && readPngRows(d, info);
    png_destroy_read_struct(&d.png, d.info ? &d.info : nullptr, nullptr);
    if (!ok) problem = "the picture could not be decoded";
    return ok;
}

// The library decodes straight to 1/2, 1/4 or 1/8 of the size (it still reads
// every bit of the file); the smallest that keeps at least keepW x keepH.
tjscalingfactor jpegScale(int width, int height, int keepW, int keepH) {
    tjscalingfactor best{1, 1};
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor& f = factors[i];
        if (f.num > f.denom) continue;
        if (TJSCALED(width, f) < std::min(width, keepW) || TJSCALED(height, f) < std::min(height, keepH))
            continue;
        if (f.num * best.denom < best.num * f.denom) best = f;
    }
    return best;
}

bool decodeJpeg(const std::string& bytes, const ImageInfo& info, int keepW, int keepH, Rgba& out,
                std::string& problem) {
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
        tjscalingfactor scale = jpegScale(width, height, keepW, keepH);
        out.width = TJSCALED(width, scale);
        out.height = TJSCALED(height, scale);
        out.pixels.resize(size_t(out.width) * out.height * 4);
        // A progressive file of thousands of tiny scans costs minutes to decode, and a file cut
        // short, with corrupt data or without its end marker decodes to a picture the player
        // never took: all are refused.
        ok = tjDecompress2(jpeg, data, bytes.size(), out.pixels.data(), out.width, out.width * 4, out.height,
                           TJPF_RGBA, TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) == 0;
    }
    tjDestroy(jpeg);
    if (!ok) problem = "the picture could not be decoded";
    return ok;
}

bool sizeAllowed(const ImageInfo& info, std::string& problem) {
    // Checked before anything is decoded or allocated: a small file may claim a huge picture.
    if (info.width < 1 || info.height < 1 || info.width > kMaxImageSide || info.height > kMaxImageSide ||
        int64_t(info.width) * info.height > kMaxImagePixels) {
        problem = "the picture is larger than 4096 x 4096 pixels";
        return false;
    }
    return true;
}

// Decodes all of the file. With `out`, keeps what a keepW x keepH picture
// fitted from it shows: for a PNG only that centre, reduced to between once
// and twice keepW x keepH (or left at its own size when smaller), for a JPEG
// the whole at the smallest scale the library offers that is at least twice
// as large. Without `out`, keeps nothing.
bool decode(const std::string& bytes, const Header& header, int keepW, int keepH, Rgba* out,
            std::string& problem) {
    const ImageInfo& info = header.info;
    if (info.mime == "image/jpeg") {
        Rgba scratch;
        return decodeJpeg(bytes, info, out ? 2 * keepW : 1, out ? 2 * keepH : 1, out ? *out : scratch,
                          problem);
    }
    Box keep = out ? centreCrop(info.width, info.height, keepW, keepH) : Box{};
    auto ceilDiv = [](int a, int b) { return (a + b - 1) / b; };
    int factor =
        out ? std::max(1, std::min(ceilDiv(keep.width, 2 * keepW), ceilDiv(keep.height, 2 * keepH))) : 0;
    Reducer reducer(keep, factor);
    if (!decodePng(bytes, info, reducer, problem)) return false;
    if (out) *out = reducer.result();
    return true;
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

DecodeGate& DecodeGate::shared() {
    static DecodeGate gate(4, std::chrono::seconds(3));
    return gate;
}

DecodeGate::Pass::Pass(DecodeGate& gate, int slots) : gate_(gate), slots_(slots), held_(false) {
    std::unique_lock<std::mutex> lock(gate_.mutex_);
    held_ = gate_.freed_.wait_for(lock, gate_.wait_, [&] { return gate_.free_ >= slots_; });
    if (held_) gate_.free_ -= slots_;
}

DecodeGate::Pass::~Pass() {
    if (!held_) return;
    {
        std::lock_guard<std::mutex> lock(gate_.mutex_);
        gate_.free_ += slots_;
    }
    gate_.freed_.notify_all();
}

namespace {

constexpr const char* kGateFull = "the server is decoding too many pictures; try again in a moment";

}  // namespace

ImageVerdict inspectImage(const std::string& bytes, ImageInfo& info, std::string& problem, DecodeGate& gate) {
    Header header;
    if (!headerSize(bytes, header)) {
        problem = "the file is not a PNG or JPEG picture";
        return ImageVerdict::Refused;
    }
    info = header.info;
    if (!sizeAllowed(info, problem)) return ImageVerdict::Refused;
    DecodeGate::Pass pass(gate, slotsFor(header, gate));
    if (!pass.held()) {
        problem = kGateFull;
        return ImageVerdict::Busy;
    }
    return decode(bytes, header, 0, 0, nullptr, problem) ? ImageVerdict::Sound : ImageVerdict::Refused;
}

ImageVerdict playerPicturePng(const std::string& bytes, std::string& png, std::string& problem,
                              DecodeGate& gate) {
    Header header;
    if (!headerSize(bytes, header)) {
        problem = "the file is not a PNG or JPEG picture";
        return ImageVerdict::Refused;
    }
    if (!sizeAllowed(header.info, problem)) return ImageVerdict::Refused;
    DecodeGate::Pass pass(gate, slotsFor(header, gate));
    if (!pass.held()) {
        problem = kGateFull;
        return ImageVerdict::Busy;
    }
    Rgba image;
    if (!decode(bytes, header, 256, 256, &image, problem)) return ImageVerdict::Refused;
    png = encodePng(fit(image, 256, 256));
    if (png.empty()) {
        problem = "the picture could not be stored";
        return ImageVerdict::Refused;
    }
    return ImageVerdict::Sound;
}

std::string scaledPng(const std::string& png, int width, int height) {
    Header header;
    std::string problem;
    Rgba image;
    if (!headerSize(png, header) || !sizeAllowed(header.info, problem) ||
        !decode(png, header, width, height, &image, problem))
        return std::string();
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
