// The UTF-8 reader and writer the JNI strings and the property lists share:
// where each encoded length begins, and how much of a broken sequence one
// replacement stands for.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Utf8.h"

using namespace engine;

namespace {

TEST(Utf8Test, WritesEachCodePointAtTheLengthItNeeds) {
    struct Case {
        char32_t codePoint;
        std::string bytes;
    };
    const Case cases[] = {
        {0x00, std::string(1, '\0')},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F3B2, "\xF0\x9F\x8E\xB2"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.codePoint));
        std::string out = "x";
        appendUtf8(out, c.codePoint);
        EXPECT_EQ(out, "x" + c.bytes);
        // and reads back whole
        const Utf8Sequence seq = decodeUtf8(c.bytes, 0);
        EXPECT_TRUE(seq.valid);
        EXPECT_EQ(seq.codePoint, c.codePoint);
        EXPECT_EQ(seq.length, c.bytes.size());
    }
}

TEST(Utf8Test, ABrokenSequenceEndsWhereItStopsFitting) {
    struct Case {
        const char* name;
        std::string text;
        size_t length;  // of the maximal ill-formed subpart
    };
    const Case cases[] = {
        {"lone continuation byte", "\x80", 1},
        {"byte that never starts a sequence", "\xFF", 1},
        {"overlong two-byte lead", "\xC0\xAF", 1},
        {"lead past U+10FFFF", "\xF5\x80\x80\x80", 1},
        {"overlong three bytes", "\xE0\x80\x80", 1},
        {"encoded surrogate", "\xED\xA0\x80", 1},
        {"past U+10FFFF from F4", "\xF4\x90\x80\x80", 1},
        {"cut at the end", "\xE2\x82", 2},
        {"cut by plain text", "\xE2\x82x", 2},
        {"four bytes cut after three", "\xF0\x9F\x8E", 3},
        {"two-byte lead before ASCII", "\xC3(", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Utf8Sequence seq = decodeUtf8(c.text, 0);
        EXPECT_FALSE(seq.valid);
        EXPECT_EQ(seq.codePoint, kReplacementCharacter);
        EXPECT_EQ(seq.length, c.length);
    }
}

TEST(Utf8Test, ReadsAtTheOffsetGivenAndNotPastTheEnd) {
    const std::string text = "a\xC3\xA9\xE2";
    EXPECT_EQ(decodeUtf8(text, 1).codePoint, U'\u00E9');
    EXPECT_EQ(decodeUtf8(text, 1).length, 2u);
    // The last byte promises two more that are not there.
    EXPECT_FALSE(decodeUtf8(std::string_view(text).substr(0, 2), 1).valid);
    EXPECT_EQ(decodeUtf8(text, 3).length, 1u);
}

}  // namespace
