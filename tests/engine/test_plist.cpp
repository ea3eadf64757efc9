// Property-list reading and writing without touching the disk.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/files/Plist.h"

using engine::parsePlist;
using engine::serializePlist;
using engine::Value;
using engine::ValueMap;
using engine::ValueVector;

namespace {

std::string wrap(const std::string& dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody +
           "</dict></plist>\n";
}

ValueMap everyKind() {
    ValueMap inner{{"empty array", Value(ValueVector{})},
                   {"empty dict", Value(ValueMap{})},
                   {"list", Value(ValueVector{Value(1), Value(2.5), Value("x"), Value(false),
                                              Value(ValueMap{{"deep", Value(true)}})})}};
    return ValueMap{
        {"yes", Value(true)},
        {"no", Value(false)},
        {"zero", Value(0)},
        {"negative", Value(-17)},
        {"int64 max", Value(std::numeric_limits<int64_t>::max())},
        {"int64 min", Value(std::numeric_limits<int64_t>::min())},
        {"integral real", Value(3.0)},
        {"negative zero", Value(-0.0)},
        {"tenth", Value(0.1)},
        {"float widened", Value(0.1f)},
        {"tiny", Value(std::numeric_limits<double>::denorm_min())},
        {"huge", Value(DBL_MAX)},
        {"big real", Value(1e21)},
        {"markup", Value("<tag attr=\"v\" other='w'> & </tag> ]]> &amp;")},
        {"utf8", Value("gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93 \xF0\x9F\x8E\xB2")},
        {"line ends", Value("a\r\nb\rc\n\td ")},
        {"only spaces", Value("   ")},
        {"only newline", Value("\n")},
        {"padded", Value("  x  ")},
        {"empty", Value("")},
        {"digits string", Value("42")},
        {"<&key> \"quoted\" \xC3\xA9", Value("value")},
        {"", Value("empty key")},
        {"nested", Value(inner)},
    };
}

}  // namespace

TEST(Plist, RoundTripKeepsValuesAndTheirTypes) {
    const ValueMap original = everyKind();
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(original), back));
    EXPECT_EQ(back, original);

    // Value equality already compares the kind; spelled out for the two that
    // a lazy writer confuses.
    EXPECT_EQ(back["integral real"].getType(), Value::Type::Real);
    EXPECT_EQ(back["zero"].getType(), Value::Type::Integer);
    EXPECT_TRUE(std::signbit(back["negative zero"].asDouble()));
}

TEST(Plist, OutputIsDeterministicWithSortedKeys) {
    ValueMap a, b;
    for (int i = 0; i < 50; ++i) a["k" + std::to_string(i)] = Value(i);
    for (int i = 49; i >= 0; --i) b["k" + std::to_string(i)] = Value(i);
    const std::string text = serializePlist(a);
    EXPECT_EQ(text, serializePlist(b));

    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
              std::string::npos);
    size_t last = 0;
    for (const char* key : {"<key>k0</key>", "<key>k1</key>", "<key>k10</key>", "<key>k2</key>", "<key>k49</key>"}) {
        size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST(Plist, NullsAreLeftOutAndInvalidTextIsReplaced) {
    ValueMap map{{"gone", Value()}, {"kept", Value(1)}, {"bytes", Value(std::string("a\x01" "b\xFF", 4))}};
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(map), back));
    EXPECT_EQ(back.count("gone"), 0u);
    EXPECT_EQ(back["kept"], Value(1));
    // Control characters and broken UTF-8 cannot appear in XML 1.0.
    EXPECT_EQ(back["bytes"], Value("a\xEF\xBF\xBD" "b\xEF\xBF\xBD"));
}

TEST(Plist, ReadsWhatOtherWritersProduce) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<!-- written by hand -->\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "  <key>when</key> <date>2024-05-01T12:00:00Z</date>\n"
        "  <key>blob</key>\n  <data>\n\tAAEC\n\tAw==\n  </data>\n"
        "  <!-- a comment between entries -->\n"
        "  <key>cdata</key><string><![CDATA[a < b & c]]></string>\n"
        "  <key>refs</key><string>&#x263A;&#65;&quot;&apos;</string>\n"
        "  <key>plus</key><integer> +12 </integer>\n"
        "  <key>inf</key><real>+infinity</real>\n"
        "  <key>exp</key><real>1E3</real>\n"
        "  <key>empty</key><string/>\n"
        "  <key>dup</key><integer>1</integer><key>dup</key><integer>2</integer>\n"
        "</dict>\n</plist>\n";
    ValueMap map;
    ASSERT_TRUE(parsePlist(doc, map));
    EXPECT_EQ(map["when"], Value("2024-05-01T12:00:00Z"));
    EXPECT_EQ(map["blob"], Value("AAECAw=="));
    EXPECT_EQ(map["cdata"], Value("a < b & c"));
    EXPECT_EQ(map["refs"], Value("\xE2\x98\xBA" "A\"'"));
    EXPECT_EQ(map["plus"], Value(12));
    EXPECT_EQ(map["inf"], Value(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(map["exp"], Value(1000.0));
    EXPECT_EQ(map["empty"], Value(""));
    EXPECT_EQ(map["dup"], Value(2));
}

TEST(Plist, MalformedInputIsRejectedAndLeavesOutputEmpty) {
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "<array>";
        return wrap("<key>a</key>" + s);
    }();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"empty input", ""},
        {"not xml", "settings: on"},
        {"binary noise", std::string("bplist00\x00\xD1\x01\x02", 12)},
        {"root is not plist", "<dict><key>a</key><true/></dict>"},
        {"plist root is an array", "<plist version=\"1.0\"><array/></plist>"},
        {"empty plist", "<plist version=\"1.0\"/>"},
        {"two dicts", "<plist><dict/><dict/></plist>"},
        {"two top-level elements", "<plist><dict/></plist><plist><dict/></plist>"},
        {"text beside the dict", "<plist>hello<dict/></plist>"},
        {"unknown element", wrap("<key>a</key><color>red</color>")},
        {"key without value", wrap("<key>a</key>")},
        {"two keys in a row", wrap("<key>a</key><key>b</key><true/>")},
        {"value without key", wrap("<true/>")},
        {"element inside string", wrap("<key>a</key><string>x<b/>y</string>")},
        {"element inside key", wrap("<key>a<b/></key><true/>")},
        {"text inside true", wrap("<key>a</key><true>yes</true>")},
        {"stray text in dict", wrap("<key>a</key><true/>oops")},
        {"integer with letters", wrap("<key>a</key><integer>12abc</integer>")},
        {"integer overflow", wrap("<key>a</key><integer>9223372036854775808</integer>")},
        {"empty integer", wrap("<key>a</key><integer></integer>")},
        {"real that is text", wrap("<key>a</key><real>fast</real>")},
        {"mismatched tags", "<plist><dict><key>a</key><string>x</key></dict></plist>"},
        {"unclosed dict", "<plist><dict><key>a</key><true/></plist>"},
        {"nesting far too deep", deep},
    };
    for (const auto& c : cases) {
        ValueMap out{{"stale", Value(1)}};
        EXPECT_FALSE(parsePlist(c.text, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(Plist, EveryTruncationOfAValidDocumentIsRejected) {
    const std::string text = serializePlist(everyKind());
    const size_t end = text.rfind("</plist>") + std::string("</plist>").size();
    for (size_t n = 0; n + 1 < end; ++n) {
        ValueMap out;
        EXPECT_FALSE(parsePlist(text.substr(0, n), out)) << "cut after " << n << " bytes";
    }
}

TEST(Plist, LargeDocumentsRoundTrip) {
    ValueMap map;
    for (int i = 0; i < 20000; ++i) map["entry" + std::to_string(i)] = Value(i * 7);
    map["long"] = Value(std::string(4 << 20, 'z') + "&<");
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(map), back));
    EXPECT_EQ(back, map);
}
