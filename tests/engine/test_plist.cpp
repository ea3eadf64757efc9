// Property-list reading and writing without touching the disk.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "engine/files/Plist.h"

using engine::parsePlist;
using engine::serializePlist;
using engine::Value;
using engine::ValueMap;
using engine::ValueVector;

namespace {

// Puts raw XML entries into a complete document. Nothing is escaped or checked, so a malformed
// body stays malformed. The pieces are joined as std::string, so a NUL byte in the body is kept.
std::string wrap(const std::string& dictBody) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody +
           "</dict></plist>\n";
}

// A map of values that are easily changed on the way through text. It must hold no null, which the
// writer leaves out, and no NaN, which is unequal to itself: either would break the comparison
// after a round trip.
ValueMap everyKind() {
    // Empty containers must come back as empty containers, and the dict inside the list takes the
    // reader from dict to array to dict again.
    ValueMap inner{{"empty array", Value(ValueVector{})},
                   {"empty dict", Value(ValueMap{})},
                   {"list", Value(ValueVector{Value(1), Value(2.5), Value("x"), Value(false),
                                              Value(ValueMap{{"deep", Value(true)}})})}};
    // Each number has its own trap. The int64 minimum is one larger in magnitude than the maximum,
    // so it cannot be read as a positive number and then negated. 0.1f as a double is
    // 0.10000000149011612, so printing six digits would give back 0.1. Among the strings, "&amp;"
    // is five literal characters and must not come back as "&", and a carriage return written raw
    // would be read as a newline.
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
        {"utf8", Value("gr\xC3\xB6\xC3\x9F"
                       "e \xE2\x9C\x93 \xF0\x9F\x8E\xB2")},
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

// Writes a map, reads it back and compares the whole, nested containers included. A new entry in
// everyKind() is covered here without further code.
TEST(Plist, RoundTripKeepsValuesAndTheirTypes) {
    const ValueMap original = everyKind();
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(original), back));
    EXPECT_EQ(back, original);

    // Value equality already compares the kind; spelled out for the two that
    // a lazy writer confuses.
    EXPECT_EQ(back["integral real"].getType(), Value::Type::Real);
    EXPECT_EQ(back["zero"].getType(), Value::Type::Integer);
    // -0.0 == 0.0 holds for doubles, so the map comparison above would pass even if the sign were
    // lost.
    EXPECT_TRUE(std::signbit(back["negative zero"].asDouble()));
}

// The same fifty entries go in forwards and backwards, so text that depended on insertion order
// would differ between the two maps.
TEST(Plist, OutputIsDeterministicWithSortedKeys) {
    ValueMap a, b;
    for (int i = 0; i < 50; ++i) a["k" + std::to_string(i)] = Value(i);
    for (int i = 49; i >= 0; --i) b["k" + std::to_string(i)] = Value(i);
    const std::string text = serializePlist(a);
    EXPECT_EQ(text, serializePlist(b));

    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the declaration. XML allows nothing before it, not even a space.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
    EXPECT_NE(text.find("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"),
              std::string::npos);
    // Each key must be found further on than the one before. The order is by bytes and not by
    // number: k10 comes before k2 because '1' is less than '2'. The closing tag in the pattern
    // keeps k1 from matching k10.
    size_t last = 0;
    for (const char* key :
         {"<key>k0</key>", "<key>k1</key>", "<key>k10</key>", "<key>k2</key>", "<key>k49</key>"}) {
        size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, last) << key;
        last = at;
    }
}

TEST(Plist, NullsAreLeftOutAndInvalidTextIsReplaced) {
    // The string is split after \x01 because a hex escape takes every hex digit that follows, and
    // 'b' is one. The length 4 counts a, 0x01, b and 0xFF.
    ValueMap map{{"gone", Value()},
                 {"kept", Value(1)},
                 {"bytes", Value(std::string("a\x01"
                                             "b\xFF",
                                             4))}};
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(map), back));
    // Asked with count(), since operator[] would add the missing key and hide the answer.
    EXPECT_EQ(back.count("gone"), 0u);
    EXPECT_EQ(back["kept"], Value(1));
    // Control characters and broken UTF-8 cannot appear in XML 1.0.
    EXPECT_EQ(back["bytes"], Value("a\xEF\xBF\xBD"
                                   "b\xEF\xBF\xBD"));
}

// One document with the variations other programs use: a doctype, comments between entries, CDATA,
// character references, a plus sign, exponents and a repeated key.
TEST(Plist, ReadsWhatOtherWritersProduce) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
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
    // Value has no kind for dates or binary data here: a date stays the text it was, and data
    // stays base64, undecoded, with the line breaks and tabs removed.
    EXPECT_EQ(map["when"], Value("2024-05-01T12:00:00Z"));
    EXPECT_EQ(map["blob"], Value("AAECAw=="));
    EXPECT_EQ(map["cdata"], Value("a < b & c"));
    // U+263A becomes the three UTF-8 bytes E2 98 BA, and reference 65 is the letter A.
    EXPECT_EQ(map["refs"], Value("\xE2\x98\xBA"
                                 "A\"'"));
    EXPECT_EQ(map["plus"], Value(12));
    EXPECT_EQ(map["inf"], Value(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(map["exp"], Value(1000.0));
    EXPECT_EQ(map["empty"], Value(""));
    // A repeated key is not an error; the later value replaces the earlier one.
    EXPECT_EQ(map["dup"], Value(2));
}

// The caller gets false and an empty map, even where good entries came before the error, so a
// half-read file can't be taken for a whole one.
TEST(Plist, MalformedInputIsRejectedAndLeavesOutputEmpty) {
    // A hundred thousand arrays, none of them closed. The document is invalid in any case, but a
    // reader that recursed once per level without a limit could run out of stack before finding
    // that out.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "<array>";
        return wrap("<key>a</key>" + s);
    }();
    struct Case {
        const char* what;
        std::string text;
    };
    // The binary case passes its length, 12, because its ninth byte is NUL and a plain literal
    // would end there. The overflowing integer is exactly one above the int64 maximum.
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
        // Starts with an entry in it, so a reader that returned false without clearing its output
        // would be caught.
        ValueMap out{{"stale", Value(1)}};
        EXPECT_FALSE(parsePlist(c.text, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

// Cuts fall inside tags, keys, references and multi-byte characters alike. Every cut copies and
// parses the text again, so the time grows with the square of its length: keep everyKind() small.
TEST(Plist, EveryTruncationOfAValidDocumentIsRejected) {
    const std::string text = serializePlist(everyKind());
    // A prefix that reaches this point holds a complete plist and would be accepted, so the cuts
    // stay below it.
    const size_t end = text.rfind("</plist>") + std::string("</plist>").size();
    for (size_t n = 0; n + 1 < end; ++n) {
        ValueMap out;
        EXPECT_FALSE(parsePlist(text.substr(0, n), out)) << "cut after " << n << " bytes";
    }
}

// Twenty thousand entries, and one string of 4 << 20 = 4194304 plain characters with two that need
// escaping at its very end, after the long run.
TEST(Plist, LargeDocumentsRoundTrip) {
    ValueMap map;
    for (int i = 0; i < 20000; ++i) map["entry" + std::to_string(i)] = Value(i * 7);
    map["long"] = Value(std::string(4 << 20, 'z') + "&<");
    ValueMap back;
    ASSERT_TRUE(parsePlist(serializePlist(map), back));
    EXPECT_EQ(back, map);
}

// ---- tinyxml2 as an independent reader --------------------------------------
//
// Production reads plists by hand for speed; tinyxml2 stays here as a second
// opinion. This is the plist layer we had on top of it: anything it and our
// reader disagree on is a fault in one of them.
namespace {

// The four characters XML counts as white space. std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool oracleSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An empty string counts as blank too.
bool oracleSpace(const char* s) {
    for (; *s; ++s) {
        if (!oracleSpace(*s)) return false;
    }
    return true;
}

// Blank text gives an empty string. That case has to return early, because substr() throws when it
// is given npos as its start. For " +12 " the first kept character is at 1 and the last at 3, so
// the length is 3 - 1 + 1 = 3.
std::string oracleTrim(const std::string& s) {
    const char* ws = " \t\n\r";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Joins the text and CDATA pieces of an element and skips comments, so v<!--f-->w reads as "vw".
// Any other child makes it fail, and out may then hold the part read so far. No children at all
// gives empty text and success.
bool oracleText(const tinyxml2::XMLElement* e, std::string& out) {
    out.clear();
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToComment()) continue;
        if (!n->ToText()) return false;
        out += n->Value();
    }
    return true;
}

// Hands each child element to fn in document order and stops at the first one fn refuses. Between
// elements only comments and blank text may stand; CDATA is refused even when it holds nothing but
// spaces.
template <typename Fn>
bool oracleChildren(const tinyxml2::XMLNode* parent, Fn&& fn) {
    for (const tinyxml2::XMLNode* n = parent->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToComment()) continue;
        if (const tinyxml2::XMLText* t = n->ToText()) {
            if (!t->CData() && oracleSpace(t->Value())) continue;
            return false;
        }
        // Null for the remaining node kinds, such as a processing instruction, which is how one
        // inside a dict gets refused.
        const tinyxml2::XMLElement* e = n->ToElement();
        if (!e || !fn(e)) return false;
    }
    return true;
}

// Reads a whole text as an int64_t or a double. from_chars skips no leading space and takes no
// plus sign, so both are removed first. It also stops quietly at the first character it can't use:
// for "12abc" it succeeds after "12", and only the check that it reached the end refuses the text.
// A number too large for T comes back as an error code.
template <typename T>
bool oracleNumber(const std::string& text, T& out) {
    std::string s = oracleTrim(text);
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto res = std::from_chars(b, e, out);
    return res.ec == std::errc() && res.ptr == e;
}

// Declared ahead because dicts and values call each other.
bool oracleValue(const tinyxml2::XMLElement* e, Value& out);

// Expects key, value, key, value. haveKey is true between a key and its value, so a second key in
// a row and a value without a key are both refused on the spot. A failure may leave earlier
// entries in out; oracleParse keeps those from its caller.
bool oracleDict(const tinyxml2::XMLElement* e, ValueMap& out) {
    std::string key;
    bool haveKey = false;
    bool ok = oracleChildren(e, [&](const tinyxml2::XMLElement* child) {
        if (std::strcmp(child->Name(), "key") == 0) {
            if (haveKey) return false;
            haveKey = oracleText(child, key);
            return haveKey;
        }
        Value v;
        if (!haveKey || !oracleValue(child, v)) return false;
        // Assigned rather than inserted, so the last of several equal keys wins, as in our reader.
        out[key] = std::move(v);
        haveKey = false;
        return true;
    });
    // A key still waiting here was the last thing in the dict and never got its value.
    return ok && !haveKey;
}

// Chooses by element name, case included. Containers recurse; everything else must hold text only.
// A name not listed falls through to the final false, which is also what refuses a key inside an
// array. The recursion goes no deeper than tinyxml2's own nesting limit lets a document be.
bool oracleValue(const tinyxml2::XMLElement* e, Value& out) {
    const std::string name = e->Name();
    if (name == "dict") {
        ValueMap m;
        if (!oracleDict(e, m)) return false;
        out = Value(std::move(m));
        return true;
    }
    if (name == "array") {
        ValueVector items;
        bool ok = oracleChildren(e, [&](const tinyxml2::XMLElement* child) {
            // The element is added first and filled in place. The reference stays good during the
            // recursion, since deeper calls fill vectors of their own.
            items.emplace_back();
            return oracleValue(child, items.back());
        });
        out = Value(std::move(items));
        return ok;
    }
    std::string text;
    if (!oracleText(e, text)) return false;
    // Blank text between the tags is allowed, so <true> </true> is still true; anything else there
    // is refused.
    if (name == "true" || name == "false") {
        out = Value(name == "true");
        return oracleTrim(text).empty();
    }
    if (name == "string" || name == "date") {
        out = Value(text);
        return true;
    }
    if (name == "data") {
        // The lambda is needed because oracleSpace is overloaded, and a bare name would not tell
        // remove_if which one to use.
        text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return oracleSpace(c); }),
                   text.end());
        out = Value(text);
        return true;
    }
    if (name == "integer") {
        int64_t i = 0;
        if (!oracleNumber(text, i)) return false;
        out = Value(i);
        return true;
    }
    if (name == "real") {
        double d = 0;
        if (!oracleNumber(text, d)) return false;
        out = Value(d);
        return true;
    }
    return false;
}

// Reads a document through tinyxml2 under the same contract as parsePlist: on failure out is
// empty.
bool oracleParse(const std::string& xml, ValueMap& out) {
    out.clear();
    // The first argument has entities turned into characters; the second keeps runs of white space
    // inside text instead of collapsing them to one space.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;
    const tinyxml2::XMLElement* root = nullptr;
    // Checks what stands at the top level: one element, with blank text, comments, the declaration
    // and the doctype allowed around it. Stray text or a second element is refused.
    for (const tinyxml2::XMLNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* t = n->ToText()) {
            if (t->CData() || !oracleSpace(t->Value())) return false;
        }
        if (const tinyxml2::XMLElement* e = n->ToElement()) {
            if (root) return false;
            root = e;
        }
    }
    if (!root || std::strcmp(root->Name(), "plist") != 0) return false;
    const tinyxml2::XMLElement* top = nullptr;
    // Takes the first element and fails on a second one, so the plist must hold exactly one; that
    // it is a dict is checked after.
    bool ok = oracleChildren(root, [&](const tinyxml2::XMLElement* e) {
        if (top) return false;
        top = e;
        return true;
    });
    if (!ok || !top || std::strcmp(top->Name(), "dict") != 0) return false;
    // Filled apart from out, so that a dict that fails halfway leaves nothing behind.
    ValueMap result;
    if (!oracleDict(top, result)) return false;
    out = std::move(result);
    return true;
}

// Random maps built from the pieces that trip writers and readers up.
class RandomMaps {
public:
    explicit RandomMaps(unsigned seed) : rng_(seed) {}

    // Holds 0 to 11 entries at the top and 0 to 4 further down, or fewer when two random keys are
    // equal. In C++17 the right side of the assignment runs first, so the value is drawn before
    // its key; changing that order changes every map that follows.
    ValueMap map(int depth) {
        ValueMap m;
        for (int n = pick(depth == 0 ? 12 : 5); n > 0; --n) m[text()] = value(depth + 1);
        return m;
    }

private:
    // Gives 0 to n - 1. n must be above zero, or this divides by zero.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

    // Strings of up to five pieces with nothing between them, so that neighbours can combine: "\r"
    // before "\n" makes a line end, "&" before "<!--" puts two characters to escape side by side.
    // Some pieces, such as \x01, \xFF and U+FFFE, can't stand in XML at all.
    std::string text() {
        static const char* const pieces[] = {"a",
                                             "Z9",
                                             " ",
                                             "\t",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "&",
                                             "<",
                                             ">",
                                             "]]>",
                                             "\"",
                                             "'",
                                             "&amp;",
                                             "<!--",
                                             "\xC3\xA9",
                                             "\xF0\x9F\x8E\xB2",
                                             "\x01",
                                             "\xFF",
                                             "\xEF\xBF\xBE",
                                             "\x7F",
                                             "\xE2\x80\xA8"};
        std::string s;
        for (int n = pick(6); n > 0; --n) s += pieces[pick(static_cast<int>(std::size(pieces)))];
        // One string in eight gets a NUL inside it. The NUL is built separately because a literal
        // starting with \0 would be appended as an empty string.
        if (pick(8) == 0) s += std::string(1, '\0') + "after nul";
        return s;
    }

    // The last two choices are the containers, and they drop out once depth passes 4. That is what
    // ends the recursion: a container at depth 4 still has children, but those at depth 5 are
    // plain values.
    Value value(int depth) {
        switch (pick(depth > 4 ? 6 : 8)) {
            case 0:
                return Value(pick(2) == 0);
            case 1:
                return Value(static_cast<int64_t>(rng_()));
            case 2: {
                // Any bit pattern but NaN, which never equals itself.
                double d = std::numeric_limits<double>::quiet_NaN();
                // d starts as NaN so that at least one draw is made. Infinities, denormals and
                // -0.0 are all let through. Only patterns with every exponent bit set can be NaN,
                // one in 2048, so a second draw is rare.
                while (std::isnan(d)) {
                    uint64_t bits = rng_();
                    std::memcpy(&d, &bits, sizeof d);
                }
                return Value(d);
            }
            case 3:
                return Value(text());
            case 4:
                return Value();  // not written at all
            case 5:
                // Whole numbers stored as reals, which must not come back as integers.
                return Value(static_cast<double>(pick(100)));
            case 6: {
                ValueVector items;
                for (int n = pick(4); n > 0; --n) items.push_back(value(depth + 1));
                return Value(std::move(items));
            }
            default:
                // Passes depth as it is, because map() adds the one itself; the array above adds
                // it in its own loop. Either way the children are one level down.
                return Value(map(depth));
        }
    }

    // The standard fixes this generator's output for a given seed, and pick() uses a plain
    // remainder instead of a library distribution, whose results may differ between platforms. So
    // a failing round comes back everywhere. All rounds share one generator: an extra draw
    // anywhere changes every later map.
    std::mt19937_64 rng_;
};

}  // namespace

// Compares the two readings with each other, not with the random map, which the writer may change:
// nulls are left out and forbidden characters become U+FFFD. Keys "\x01" and "\xFF" even turn into
// the same key, and then both readers have to settle on the same value.
TEST(PlistOracle, RandomMapsReadTheSameByBothReaders) {
    RandomMaps maps(2048);
    for (int round = 0; round < 300; ++round) {
        const std::string text = serializePlist(maps.map(0));
        ValueMap ours, theirs;
        ASSERT_TRUE(parsePlist(text, ours)) << text;
        ASSERT_TRUE(oracleParse(text, theirs)) << text;
        ASSERT_EQ(ours, theirs) << text;
        // Once through the writer, a map comes back unchanged every time.
        ValueMap again;
        // By now the nulls and forbidden characters are gone, so a second trip has nothing left to
        // change.
        ASSERT_TRUE(parsePlist(serializePlist(ours), again));
        ASSERT_EQ(again, ours);
    }
}

TEST(PlistOracle, HandWrittenDocumentsAreAcceptedOrRefusedByBoth) {
    // Closes every array it opens, so depth is the only thing that can get one of these refused:
    // fifty levels must pass and a thousand must not.
    const auto nested = [](int levels) {
        std::string open, close;
        for (int i = 0; i < levels; ++i) {
            open += "<array>";
            close += "</array>";
        }
        return wrap("<key>a</key>" + open + close);
    };
    // valid is the verdict expected of both readers. A document they rightly disagree on belongs
    // in the tests further down.
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"no declaration, one line", "<plist><dict><key>a</key><true/></dict></plist>", true},
        {"byte order mark", "\xEF\xBB\xBF<plist><dict/></plist>", true},
        {"comments everywhere",
         "<!--a--><plist><!--b--><dict><!--c--><key>k<!--d-->ey</key><!--e-->"
         "<string>v<!--f-->w</string></dict><!--g--></plist><!--h-->",
         true},
        {"processing instruction before the root",
         "<?xml version=\"1.0\"?>\n<?app hint?><plist><dict/></plist>", true},
        {"processing instruction after the root", "<plist><dict/></plist><?done?>\n", false},
        {"processing instruction inside a dict", wrap("<?x?><key>a</key><true/>"), false},
        {"attributes in both quotes",
         "<plist version='1.0' x=\"y\"><dict><key a = 'b'>k</key><true/></dict></plist>", true},
        {"spaces inside tags", "<plist ><dict\n><key\t>k</key ><integer >5</integer\n></dict ></plist >",
         true},
        {"empty-element forms",
         wrap("<key/><string/><key>d</key><dict/><key>a</key><array/>"
              "<key>t</key><true/><key>f</key><false/><key>b</key><data/><key>w</key><date/>"),
         true},
        {"crlf and cr inside text", wrap("<key>a</key><string>x\r\ny\rz</string>"), true},
        {"cdata beside text", wrap("<key>a</key><string>1<![CDATA[<2>&amp;]]>3</string>"), true},
        {"cdata in a key", wrap("<key><![CDATA[k&]]></key><integer>1</integer>"), true},
        {"references of every kind",
         wrap("<key>a</key><string>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;</string>"), true},
        {"hex digits in both cases", wrap("<key>a</key><string>&#x263a;&#x263A;&#10;&#x1F3B2;</string>"),
         true},
        {"spaces around numbers",
         wrap("<key>a</key><integer>\n -3 \t</integer><key>b</key><real> 2.5e-3 </real>"), true},
        {"array of everything",
         wrap("<key>a</key><array><true/><integer>1</integer><real>2</real>"
              "<string>s</string><array/><dict><key>x</key><false/></dict></array>"),
         true},
        {"nested fifty deep", nested(50), true},
        {"nested a thousand deep", nested(1000), false},
        {"trailing text after the plist", "<plist><dict/></plist>x", false},
        {"trailing element after the plist", "<plist><dict/></plist><dict/>", false},
        {"cdata between entries", wrap("<![CDATA[ ]]><key>a</key><true/>"), false},
        {"cdata beside the dict", "<plist><![CDATA[x]]><dict/></plist>", false},
        {"key inside an array", wrap("<key>a</key><array><key>b</key></array>"), false},
        {"plist inside a dict", wrap("<key>a</key><plist><dict/></plist>"), false},
        {"unquoted attribute", "<plist version=1.0><dict/></plist>", false},
        {"attribute twice", "<plist a='1' a='2'><dict/></plist>", false},
        {"attribute without a value", "<plist version><dict/></plist>", false},
        {"space before a self-closing slash end", "<plist><dict/ ></plist>", false},
        {"unclosed comment", "<plist><dict/></plist><!-- ", false},
        {"unclosed cdata", wrap("<key>a</key><string><![CDATA[x</string>"), false},
        {"end tag of another kind", wrap("<key>a</key><integer>1</real>"), false},
        {"name that only starts like one", wrap("<key>a</key><stringy>x</stringy>"), false},
        {"upper-case element", wrap("<key>a</key><TRUE/>"), false},
        {"integer with a fraction", wrap("<key>a</key><integer>1.5</integer>"), false},
        {"real with trailing junk", wrap("<key>a</key><real>1.5x</real>"), false},
    };
    for (const auto& c : cases) {
        ValueMap ours, theirs;
        const bool oursOk = parsePlist(c.text, ours);
        const bool theirsOk = oracleParse(c.text, theirs);
        // Each reader is held to the expected verdict separately, since comparing only the two
        // would miss a mistake they share.
        EXPECT_EQ(oursOk, c.valid) << c.what;
        EXPECT_EQ(theirsOk, c.valid) << c.what;
        if (oursOk && theirsOk) {
            EXPECT_EQ(ours, theirs) << c.what;
        }
    }
}

// Where tinyxml2 is lenient, we follow XML (and python's plistlib) instead.
TEST(Plist, RefusesWhatXmlForbidsEvenWhereTinyxmlLetsItThrough) {
    using namespace std::string_literals;
    // body is only the value; the loop puts a key in front, so that the value is the one thing
    // wrong with the document.
    struct Case {
        const char* what;
        std::string body;
    };
    // The bodies with a NUL need the s suffix: without it the text would end at the NUL and be
    // refused merely for its unclosed tag. 0x110000 is one past the last Unicode character, and
    // D800 is the first surrogate.
    const Case cases[] = {
        {"bare ampersand", "<string>a & b</string>"},
        {"unknown entity", "<string>&nbsp;</string>"},
        {"unterminated reference", "<string>&amp</string>"},
        {"reference to NUL", "<string>&#0;</string>"},
        {"reference to a control character", "<string>&#x1;</string>"},
        {"reference to a surrogate", "<string>&#xD800;</string>"},
        {"reference beyond Unicode", "<string>&#x110000;</string>"},
        {"reference too long to fit", "<string>&#99999999999999999999;</string>"},
        {"upper-case hex marker", "<string>&#X41;</string>"},
        {"reference without digits", "<string>&#;</string>"},
        {"decimal reference with a letter", "<string>&#12a;</string>"},
        {"raw NUL in text", "<string>a\0b</string>"s},
        {"NUL in an attribute value", "<string x='\0'>a</string>"s},
        {"markup in an attribute value", "<string x='<'>a</string>"},
        {"sign after the plus", "<integer>+-1</integer>"},
        {"two plus signs", "<real>++1</real>"},
    };
    for (const auto& c : cases) {
        ValueMap out;
        EXPECT_FALSE(parsePlist(wrap("<key>a</key>" + c.body), out)) << c.what;
    }
    ValueMap out;
    // With the suffix the NUL is part of the string, one byte after a document that is valid
    // without it.
    EXPECT_FALSE(parsePlist("<plist><dict/></plist>\0"s, out)) << "NUL after the end";
}

// Anything the reader accepts, the writer must give back as it was read: a
// value the writer has to change would differ after the next save.
TEST(Plist, RawCharactersXmlForbidsAreRefusedSoWhatIsReadRoundTrips) {
    using namespace std::string_literals;
    // Here body holds the whole dict content, key included, because some cases put the bad byte in
    // a key or a comment. ok says whether the reader must accept it.
    const struct {
        const char* what;
        std::string body;
        bool ok;
    } cases[] = {
        // Found by fuzzing the reader: read as "\x01", written back as U+FFFD.
        {"raw control character in a string", "<key>a</key><string>x\x01y</string>", false},
        {"raw control character in a key", "<key>\x1f</key><string>x</string>", false},
        {"raw control character in a comment", "<!-- \x0b --><key>a</key><true/>", false},
        {"raw escape character", "<key>a</key><string>\x1b[31m</string>", false},
        {"broken UTF-8", "<key>a</key><string>\xC3\x28</string>", false},
        {"lone continuation byte", "<key>a</key><string>\x80</string>", false},
        {"overlong slash", "<key>a</key><string>\xC0\xAF</string>", false},
        {"encoded surrogate", "<key>a</key><string>\xED\xA0\x80</string>", false},
        {"U+FFFE", "<key>a</key><string>\xEF\xBF\xBE</string>", false},
        {"beyond Unicode", "<key>a</key><string>\xF4\x90\x80\x80</string>", false},
        {"cut-off sequence at the end of a string", "<key>a</key><string>\xE2\x82</string>", false},
        {"tab, line ends and DEL", "<key>a</key><string>\t\r\n\x7f</string>", true},
        {"the largest characters", "<key>a</key><string>\xEF\xBF\xBD\xF4\x8F\xBF\xBF</string>", true},
        {"references to what may not stand raw", "<key>a</key><string>&#13;&#9;&#xFFFD;</string>", true},
    };
    // Accepted cases are compared between two readings and not with the source text, since reading
    // may already change it: a raw "\r\n" becomes "\n". The reference 13 gives a real carriage
    // return, which the writer has to write as a reference again to keep.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ValueMap first;
        ASSERT_EQ(parsePlist(wrap(c.body), first), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(first.empty());
            continue;
        }
        ValueMap second;
        ASSERT_TRUE(parsePlist(serializePlist(first), second));
        EXPECT_EQ(second, first);
    }
}

// tinyxml2 drops whitespace-only text; a plist string of spaces is still a
// string of spaces to every other reader.
TEST(Plist, WhitespaceInsideStringsAndKeysIsKept) {
    // Text on both sides of a CDATA section or a comment is joined with its spaces kept: " ", "x"
    // and " " become " x ", and the tab and newline around the comment become "\t\n".
    ValueMap map;
    ASSERT_TRUE(parsePlist(wrap("<key> </key><string>  </string>"
                                "<key>cdata</key><string> <![CDATA[x]]> </string>"
                                "<key>comment</key><string>\t<!-- -->\n</string>"),
                           map));
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(map, (ValueMap{{" ", Value("  ")}, {"cdata", Value(" x ")}, {"comment", Value("\t\n")}}));
}
