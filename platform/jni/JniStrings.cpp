/*
 * Converts by way of code points in both directions; the JNI functions at the end pass explicit
 * lengths, so a zero character does not cut a text short.
 */
#include "platform/jni/JniStrings.h"

#include "engine/core/Utf8.h"
#include "platform/jni/JniEnv.h"

namespace platform {
namespace {

// Above U+FFFF the code point is split into a surrogate pair. U+1F600 leaves 0xF600: its top ten
// bits, 0x3D, give 0xD83D and its low ten, 0x200, give 0xDE00.
void appendCodePoint(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
        return;
    }
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

}  // namespace

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    // A UTF-8 sequence never needs more UTF-16 units than it has bytes, so this is enough room.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const engine::Utf8Sequence seq = engine::decodeUtf8(text, i);
        appendCodePoint(out, seq.codePoint);
        i += seq.length;
    }
    return out;
}

std::string utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t unit = text[i];
        // A high surrogate counts only with a low one right behind it; the bound check keeps a
        // high surrogate at the end from reading past the text. 0xD83D 0xDE00 becomes 0x1F600
        // again.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            char32_t low = text[++i];
            engine::appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            engine::appendUtf8(out, engine::kReplacementCharacter);
        } else {
            engine::appendUtf8(out, unit);
        }
    }
    return out;
}

jstring newJavaString(JNIEnv* env, const std::string& utf8) {
    std::u16string units = utf8ToUtf16(utf8);
    static_assert(sizeof(jchar) == sizeof(char16_t), "jchar is a UTF-16 code unit");
    jstring text =
        env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (clearPendingException(env)) return nullptr;
    return text;
}

std::string fromJavaString(JNIEnv* env, jstring text, bool* wasNull) {
    if (wasNull) *wasNull = text == nullptr;
    if (!text) return {};
    jsize length = env->GetStringLength(text);
    const jchar* units = env->GetStringChars(text, nullptr);
    // After a failed copy there is nothing to release, and the exception must be cleared before
    // the caller's next JNI call.
    if (clearPendingException(env) || !units) return {};
    std::string out = utf16ToUtf8(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(length));
    env->ReleaseStringChars(text, units);
    return out;
}

}  // namespace platform
