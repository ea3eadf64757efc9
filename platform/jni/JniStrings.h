// Text between the game (UTF-8 in std::string) and Java (UTF-16 strings).
// JNI's own ...StringUTF functions speak "modified UTF-8": they write U+0000
// as two bytes, split supplementary characters into surrogate halves of three
// bytes each and do not accept broken input. Converting through UTF-16 with
// NewString/GetStringChars keeps embedded NULs, supplementary characters and
// broken bytes safe in both directions.
#pragma once

#include <jni.h>

#include <string>

namespace platform {

// Invalid UTF-8 becomes U+FFFD, one per maximal ill-formed subpart (the
// Unicode recommendation, which is also what Java's own decoder does).
std::u16string utf8ToUtf16(const std::string& text);
// Unpaired surrogates become U+FFFD; U+0000 stays a zero byte.
std::string utf16ToUtf8(const char16_t* text, size_t length);

// A new local reference, or null (with nothing pending) when the VM is out of
// memory.
jstring newJavaString(JNIEnv* env, const std::string& utf8);
// The text of `text`; `null` (false when absent) says whether it was a
// Java null, which answers an empty string.
std::string fromJavaString(JNIEnv* env, jstring text, bool* wasNull = nullptr);

}  // namespace platform
