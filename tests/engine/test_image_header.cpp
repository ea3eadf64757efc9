// A picture's size from the first bytes of its file, for the formats the
// game downloads, and nothing made up for anything else.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/render/ImageHeader.h"

namespace {

std::string bigEndian(uint32_t v, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

std::string png(uint32_t w, uint32_t h) {
    return std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13, 4) + "IHDR" + bigEndian(w, 4) +
           bigEndian(h, 4) + std::string("\x08\x06\x00\x00\x00", 5) + bigEndian(0, 4);
}

// An APP0 segment first, then a baseline (C0) or progressive (C2) frame header.
std::string jpeg(unsigned char frame, uint32_t w, uint32_t h) {
    std::string app0 =
        std::string("\xFF\xE0", 2) + bigEndian(16, 2) + std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);
    // A Huffman table (C4) before the frame must not be taken for it.
    std::string dht = std::string("\xFF\xC4", 2) + bigEndian(5, 2) + std::string(3, '\0');
    std::string sof = std::string("\xFF", 1) + static_cast<char>(frame) + bigEndian(17, 2) + "\x08" +
                      bigEndian(h, 2) + bigEndian(w, 2) + std::string(10, '\x01');
    return std::string("\xFF\xD8", 2) + app0 + dht + sof;
}

TEST(ImageHeader, SizeComesFromTheHeaderAlone) {
    struct Case {
        const char* name;
        std::string bytes;
        bool known;
        int width, height;
    };
    const Case cases[] = {
        {"png", png(200, 150), true, 200, 150},
        // A tiny file that claims a huge picture is sized as it claims, unread.
        {"png claiming 16000 x 16000", png(16000, 16000) + std::string(50, '\0'), true, 16000, 16000},
        {"png of 0 x 5", png(0, 5), false, 0, 0},
        {"png cut short", png(200, 150).substr(0, 20), false, 0, 0},
        {"png with width past int", png(0x80000000u, 1), false, 0, 0},
        {"gif", std::string("GIF89a\x40\x01\xF0\x00", 10), true, 320, 240},
        {"baseline jpeg", jpeg(0xC0, 640, 480), true, 640, 480},
        {"progressive jpeg", jpeg(0xC2, 1, 9000), true, 1, 9000},
        {"jpeg cut before its frame", jpeg(0xC0, 640, 480).substr(0, 30), false, 0, 0},
        {"bmp", std::string("BM\x36\x00\x0C\x00", 6) + std::string(60, '\0'), false, 0, 0},
        {"text", "<html>not a picture</html>", false, 0, 0},
        {"empty", "", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = -1, h = -1;
        ASSERT_EQ(engine::imageSizeFromHeader(c.bytes, w, h), c.known);
        if (!c.known) continue;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
    }
}

}  // namespace
