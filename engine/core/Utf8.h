// UTF-8 as the game's strings hold it. Text from outside (a Java string, a
// player's name, a stored file) may be broken; readers decide how much of a
// broken sequence one U+FFFD stands for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Appends a Unicode scalar value (not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

struct Utf8Sequence {
    char32_t codePoint = kReplacementCharacter;  // U+FFFD when broken
    // Well-formed: the whole sequence. Broken: the maximal ill-formed
    // subpart (at least one byte), which the Unicode recommendation, and
    // Java's decoder, replace with one U+FFFD.
    size_t length = 1;
    bool valid = false;
};

// The sequence starting at text[at] (at < text.size()). Overlong forms,
// surrogates, code points past U+10FFFF and cut-off sequences are broken.
Utf8Sequence decodeUtf8(std::string_view text, size_t at);

}  // namespace engine
