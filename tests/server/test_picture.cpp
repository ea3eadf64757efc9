// Upload decoding: every kind of PNG comes out as the colours it holds, files
// cut before their end marker are refused, a large picture is never held in
// memory whole, and the decode gate lets only a few decodes in at once.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "server/Picture.h"

namespace {

using namespace server;

struct Colour {
    int r, g, b, a;
};

void appendTo(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), size);
}
void noFlush(png_structp) {}

// A PNG of any colour type and depth, written row by row; `sample(x, y, channel)`
// gives each sample at the file's own depth.
std::string writePng(int width, int height, int colourType, int depth, bool interlaced,
                     const std::function<int(int, int, int)>& sample,
                     const std::vector<png_color>& palette = {}, const std::vector<png_byte>& alphas = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    png_set_write_fn(png, &out, appendTo, noFlush);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!alphas.empty()) png_set_tRNS(png, info, alphas.data(), int(alphas.size()), nullptr);
    png_write_info(png, info);
    int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                   : colourType == PNG_COLOR_TYPE_RGB        ? 3
                   : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                             : 1;
    size_t rowBytes = (size_t(width) * channels * depth + 7) / 8;
    std::vector<png_byte> row(rowBytes);
    int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < height; ++y) {
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < width; ++x) {
                for (int c = 0; c < channels; ++c) {
                    int v = sample(x, y, c);
                    size_t bit = (size_t(x) * channels + c) * depth;
                    if (depth == 16) {
                        row[bit / 8] = png_byte(v >> 8);
                        row[bit / 8 + 1] = png_byte(v & 0xff);
                    } else if (depth == 8) {
                        row[bit / 8] = png_byte(v);
                    } else {
                        row[bit / 8] |= png_byte(v << (8 - depth - bit % 8));
                    }
                }
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string writeJpeg(int width, int height, bool progressive) {
    std::vector<unsigned char> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = 200;
        pixels[i + 1] = 40;
        pixels[i + 2] = 90;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(handle, pixels.data(), width, width * 3, height, TJPF_RGB, &out, &size, TJSAMP_444,
                         80, progressive ? TJFLAG_PROGRESSIVE : 0);
    std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

// The centre pixel of a PNG we made.
Colour centreOf(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {-1, -1, -1, -1};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {-1, -1, -1, -1};
    const uint8_t* p = &pixels[(size_t(image.height / 2) * image.width + image.width / 2) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// The file without its last chunk (IEND is twelve bytes: length, type, CRC).
std::string withoutIend(const std::string& png) { return png.substr(0, png.size() - 12); }

TEST(PictureDecode, EveryKindOfPngDecodesToTheColoursItHolds) {
    const std::vector<png_color> palette = {{10, 20, 30}, {220, 120, 20}};
    struct Case {
        const char* name;
        int colourType;
        int depth;
        bool interlaced;
        std::function<int(int, int, int)> sample;
        Colour expected;
        std::vector<png_color> palette = {};
        std::vector<png_byte> alphas = {};
    };
    const Case cases[] = {
        {"8-bit RGB",
         PNG_COLOR_TYPE_RGB,
         8,
         false,
         [](int, int, int c) { return c == 0 ? 200 : 40; },
         {200, 40, 40, 255}},
        {"16-bit RGBA",
         PNG_COLOR_TYPE_RGB_ALPHA,
         16,
         false,
         [](int, int, int c) { return c == 3   ? 65535
                                      : c == 1 ? 0x8080
                                               : 0x1010; },
         {16, 128, 16, 255}},
        {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false, [](int, int, int) { return 1; }, {255, 255, 255, 255}},
        {"4-bit grey", PNG_COLOR_TYPE_GRAY, 4, false, [](int, int, int) { return 5; }, {85, 85, 85, 255}},
        {"16-bit grey and alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         16,
         false,
         [](int, int, int c) { return c == 0 ? 0x6464 : 0xffff; },
         {100, 100, 100, 255}},
        {"2-bit palette with transparency",
         PNG_COLOR_TYPE_PALETTE,
         2,
         false,
         [](int, int, int) { return 1; },
         {220, 120, 20, 128},
         palette,
         {255, 128}},
        {"interlaced 8-bit RGB",
         PNG_COLOR_TYPE_RGB,
         8,
         true,
         [](int, int, int c) { return c == 2 ? 250 : 30; },
         {30, 30, 250, 255}},
        {"interlaced 16-bit grey",
         PNG_COLOR_TYPE_GRAY,
         16,
         true,
         [](int, int, int) { return 0xc8c8; },
         {200, 200, 200, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file =
            writePng(300, 300, c.colourType, c.depth, c.interlaced, c.sample, c.palette, c.alphas);
        ASSERT_FALSE(file.empty());
        ImageInfo info;
        std::string problem;
        EXPECT_EQ(inspectImage(file, info, problem), ImageVerdict::Sound) << problem;
        EXPECT_EQ(info.width, 300);
        std::string png;
        ASSERT_EQ(playerPicturePng(file, png, problem), ImageVerdict::Sound) << problem;
        Colour got = centreOf(png);
        EXPECT_NEAR(got.r, c.expected.r, 3);
        EXPECT_NEAR(got.g, c.expected.g, 3);
        EXPECT_NEAR(got.b, c.expected.b, 3);
        EXPECT_NEAR(got.a, c.expected.a, 3);
    }
}

TEST(PictureDecode, AReducedLargePictureKeepsItsLayoutInterlacedOrNot) {
    // Quadrants of four colours on a picture large enough to be reduced while it is read.
    static const int kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    auto sample = [](int x, int y, int c) { return kColours[(x >= 1500) + 2 * (y >= 1000)][c]; };
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "plain");
        std::string file = writePng(3000, 2000, PNG_COLOR_TYPE_RGB, 8, interlaced, sample);
        std::string png, problem;
        ASSERT_EQ(playerPicturePng(file, png, problem), ImageVerdict::Sound) << problem;
        std::string small = scaledPng(png, 64, 64);
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&image, small.data(), small.size()));
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
        ASSERT_EQ(image.width, 64u);
        const int corners[4][2] = {{8, 8}, {56, 8}, {8, 56}, {56, 56}};
        for (int i = 0; i < 4; ++i) {
            const uint8_t* p = &pixels[(size_t(corners[i][1]) * 64 + corners[i][0]) * 3];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], kColours[i][c], 4) << "quadrant " << i;
        }
    }
}

TEST(PictureDecode, FilesWithoutTheirEndMarkerAreRefusedAsPhotosAndAsPictures) {
    std::string png = writePng(64, 48, PNG_COLOR_TYPE_RGB, 8, false, [](int x, int, int) { return x; });
    std::string jpeg = writeJpeg(64, 48, false);
    ASSERT_GT(png.size(), 12u);
    ASSERT_GT(jpeg.size(), 2u);
    ASSERT_EQ(png.substr(png.size() - 8, 4), "IEND");
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");
    struct Case {
        const char* name;
        std::string file;
        ImageVerdict expected;
    };
    const Case cases[] = {
        {"png whole", png, ImageVerdict::Sound},
        {"png with bytes after IEND", png + "trailing", ImageVerdict::Sound},
        {"png without IEND", withoutIend(png), ImageVerdict::Refused},
        {"png cut inside IEND", png.substr(0, png.size() - 4), ImageVerdict::Refused},
        {"jpeg whole", jpeg, ImageVerdict::Sound},
        {"jpeg without its end marker", jpeg.substr(0, jpeg.size() - 2), ImageVerdict::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageInfo info;
        std::string problem, stored;
        EXPECT_EQ(inspectImage(c.file, info, problem), c.expected) << problem;
        EXPECT_EQ(playerPicturePng(c.file, stored, problem), c.expected) << problem;
    }
}

long statusKib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, std::strlen(field), field) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

// How much a process grows while `work` runs, in KiB; measured in a child,
// whose peak resident size starts at what it has when forked, so the growth
// is the work's alone. Negative when the work failed.
long growthKib(const std::function<bool()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -3;
    pid_t child = fork();
    if (child < 0) return -3;
    if (child == 0) {
        close(fds[0]);
        long before = statusKib("VmRSS:");
        long result = work() ? statusKib("VmHWM:") - before : -1;
        ssize_t written = write(fds[1], &result, sizeof(result));
        _exit(written == sizeof(result) ? 0 : 1);
    }
    close(fds[1]);
    long grew = -2;
    if (read(fds[0], &grew, sizeof(grew)) != ssize_t(sizeof(grew))) grew = -2;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return grew;
}

TEST(PictureDecode, LargeUploadsAreDecodedInAFractionOfTheirFullSize) {
    const int side = 4096;
    const long full16Kib = long(side) * side * 8 / 1024;  // 16-bit RGBA: 128 MiB
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"4096 x 4096 16-bit RGBA PNG",
         writePng(side, side, PNG_COLOR_TYPE_RGB_ALPHA, 16, false,
                  [](int x, int y, int c) { return c == 3 ? 65535 : ((x + c * y) & 0xff) << 8; })},
        {"4096 x 4096 baseline JPEG", writeJpeg(side, side, false)},
        // Long and thin: only its centre square is kept, not a strip of its full length.
        {"8192 x 1000 PNG", writePng(8192, 1000, PNG_COLOR_TYPE_RGB, 8, false,
                                     [](int x, int, int c) { return (x >> 4) * (c + 1); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        long grewKib = growthKib([&] {
            ImageInfo info;
            std::string problem, png;
            return inspectImage(c.file, info, problem) == ImageVerdict::Sound &&
                   playerPicturePng(c.file, png, problem) == ImageVerdict::Sound && !png.empty();
        });
        ASSERT_GE(grewKib, 0) << "the picture was not decoded";
        std::printf(
            "decoding a %s grew the process by %ld KiB (a 4096 x 4096 16-bit RGBA picture is %ld KiB)\n",
            c.name, grewKib, full16Kib);
        EXPECT_LT(grewKib, full16Kib / 8);
    }
}

TEST(PictureDecode, TheGateRefusesWhenFullAndLetsAWaiterInWhenASlotIsFreed) {
    std::string png = writePng(32, 32, PNG_COLOR_TYPE_RGB, 8, false, [](int, int, int) { return 90; });
    // A progressive 4096 x 4096 JPEG keeps 96 MiB of coefficients: three slots and one more.
    std::string progressive = writeJpeg(4096, 4096, true);
    ASSERT_FALSE(progressive.empty());
    ImageInfo info;
    std::string problem, stored;

    DecodeGate quick(4, std::chrono::milliseconds(0));
    {
        DecodeGate::Pass one(quick, 1);
        ASSERT_TRUE(one.held());
        EXPECT_EQ(inspectImage(png, info, problem, quick), ImageVerdict::Sound) << problem;
        EXPECT_EQ(inspectImage(progressive, info, problem, quick), ImageVerdict::Busy);
        DecodeGate::Pass rest(quick, 3);
        ASSERT_TRUE(rest.held());
        EXPECT_EQ(inspectImage(png, info, problem, quick), ImageVerdict::Busy);
        EXPECT_EQ(playerPicturePng(png, stored, problem, quick), ImageVerdict::Busy);
        EXPECT_FALSE(problem.empty());
    }
    EXPECT_EQ(inspectImage(progressive, info, problem, quick), ImageVerdict::Sound) << problem;
    // A picture refused on its header never waits for the gate.
    std::string vast = png;  // the header claims 30000 x 30000 pixels
    const unsigned char side[8] = {0, 0, 0x75, 0x30, 0, 0, 0x75, 0x30};
    vast.replace(16, 8, reinterpret_cast<const char*>(side), 8);
    {
        DecodeGate::Pass all(quick, 4);
        EXPECT_EQ(inspectImage("not a picture", info, problem, quick), ImageVerdict::Refused);
        EXPECT_EQ(inspectImage(vast, info, problem, quick), ImageVerdict::Refused);
        EXPECT_EQ(playerPicturePng(vast, stored, problem, quick), ImageVerdict::Refused);
    }

    DecodeGate patient(1, std::chrono::seconds(60));
    ImageVerdict waited = ImageVerdict::Refused;
    std::thread waiter;
    {
        DecodeGate::Pass held(patient, 1);
        ASSERT_TRUE(held.held());
        waiter = std::thread([&] { waited = playerPicturePng(png, stored, problem, patient); });
    }
    waiter.join();
    EXPECT_EQ(waited, ImageVerdict::Sound);
}

}  // namespace
