// Outside JSON read within limits and without recursion.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/core/JsonText.h"

using engine::JsonError;
using engine::JsonLimits;
using engine::parseJson;

namespace {

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Opens and closes the same number of arrays, so the text is valid JSON of 2 * depth bytes:
// nested(64) is 128 bytes.
std::string nested(unsigned depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, AcceptsAndRefusesByTheLimits) {
    JsonLimits strict;
    JsonLimits relaxed;
    relaxed.relaxed = true;
    JsonLimits small;
    // The limit is inclusive: with eight digits in the string the text is exactly 16 bytes and
    // passes, with nine it is 17 and is refused.
    small.maxBytes = 16;
    // Limits are held by reference, so the three objects above must outlive the table. In "objects
    // count too" 40 arrays plus 30 objects make 70 levels; the text is also never closed, yet the
    // depth has to be the reported error, so it must be checked while containers open. "truncated"
    // is five bytes long, hence offset 5, the end of the text.
    const struct {
        const char* what;
        std::string text;
        const JsonLimits& limits;
        bool ok;
        const char* messagePart;  // in the error, when refused
    } cases[] = {
        {"plain object", R"({"country":"Norway","n":[1,2.5,true,null]})", strict, true, ""},
        {"as deep as allowed", nested(64), strict, true, ""},
        {"one level deeper", nested(65), strict, false, "nested deeper than 64"},
        {"objects count too", std::string(40, '[') + repeat("{\"a\":", 30), strict, false, "nested deeper"},
        {"one byte over the size limit", R"({"a":"123456789"})", small, false, "more than the 16"},
        {"within the size limit", R"({"a":"12345678"})", small, true, ""},
        {"comment in a reply", "{\"a\":1 /* x */}", strict, false, ""},
        {"comment in a hand-written file", "{\"a\":1, /* x */}", relaxed, true, ""},
        {"NaN literal", R"({"a":NaN})", strict, false, ""},
        {"broken UTF-8 in a string", "{\"a\":\"\xC3\x28\"}", strict, false, "encoding"},
        {"truncated", R"({"a":)", strict, false, "offset 5"},
        {"empty", "", strict, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rapidjson::Document doc;
        // Starting from an object makes the IsNull checks below mean something, since a fresh
        // Document is already null.
        doc.SetObject();
        JsonError error;
        EXPECT_EQ(parseJson(c.text, doc, c.limits, &error), c.ok) << error.message;
        if (c.ok) {
            EXPECT_EQ(error.code, rapidjson::kParseErrorNone);
            EXPECT_FALSE(doc.IsNull());
        } else {
            EXPECT_NE(error.code, rapidjson::kParseErrorNone);
            EXPECT_TRUE(doc.IsNull()) << "a refused text leaves nothing behind";
            // An empty messagePart is found in any string, so those cases check only the code and
            // the cleared document.
            EXPECT_NE(error.message.find(c.messagePart), std::string::npos) << error.message;
        }
    }
}

TEST(JsonText, MegabytesOfOpenBracketsDoNotExhaustTheStack) {
    // Without a depth limit only the iterative parse keeps this off the stack.
    JsonLimits unbounded;
    // Room for the 2 MiB texts below, so the size limit cannot be what refuses them.
    unbounded.maxBytes = 8u << 20;
    unbounded.maxDepth = UINT_MAX;
    const std::string open(2u << 20, '[');
    rapidjson::Document doc;
    EXPECT_FALSE(parseJson(open, doc, unbounded));
    const std::string closed = nested(1u << 20);
    ASSERT_TRUE(parseJson(closed, doc, unbounded));
    EXPECT_TRUE(doc.IsArray());
    // The default limits refuse both long before.
    JsonError error;
    EXPECT_FALSE(parseJson(open, doc, JsonLimits(), &error));
    // Termination is RapidJSON's code for a parse stopped on purpose, so the brackets were not
    // read to their end and reported as a syntax error.
    EXPECT_EQ(error.code, rapidjson::kParseErrorTermination);
}

}  // namespace
