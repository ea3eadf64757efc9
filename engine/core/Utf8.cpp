#include "engine/core/Utf8.h"

namespace engine {
namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bounds of the second byte after `lead` (Unicode table 3-7); later bytes are
// plain continuation bytes. These bounds are what rule out overlong forms,
// surrogates and code points past U+10FFFF.
bool secondByteFits(unsigned char lead, unsigned char second) {
    if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
    if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
    if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
    if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
    return isContinuation(second);
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

Utf8Sequence decodeUtf8(std::string_view text, size_t at) {
    Utf8Sequence seq;
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        seq.codePoint = lead;
        seq.valid = true;
        return seq;
    }
    size_t length = 0;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    }
    if (length == 0) return seq;  // a stray continuation byte or a lead that never starts a sequence
    size_t taken = 1;
    while (taken < length && at + taken < text.size()) {
        const unsigned char next = static_cast<unsigned char>(text[at + taken]);
        if (!(taken == 1 ? secondByteFits(lead, next) : isContinuation(next))) break;
        cp = (cp << 6) | (next & 0x3F);
        ++taken;
    }
    // Broken, the prefix counts once; the byte that broke it starts afresh.
    seq.length = taken;
    if (taken == length) {
        seq.codePoint = cp;
        seq.valid = true;
    }
    return seq;
}

}  // namespace engine
