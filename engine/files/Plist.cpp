#include "engine/files/Plist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "engine/core/Utf8.h"

namespace engine {
namespace {

// Elements nested deeper than this (counting <plist> itself) are refused
// rather than recursed into. It is about where tinyxml2 stopped when it read
// these files, so what read before still reads.
constexpr int kMaxDepth = 100;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isAllSpace(std::string_view s) {
    for (char c : s) {
        if (!isXmlSpace(c)) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && isXmlSpace(s[b])) ++b;
    while (e > b && isXmlSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool isXmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

bool parseInteger(std::string_view text, int64_t& out) {
    std::string_view s = trimmed(text);
    const char* b = s.data();
    const char* e = b + s.size();
    // A leading '+' is fine; from_chars would take a second sign after it.
    if (b != e && *b == '+' && ++b != e && (*b == '-' || *b == '+')) return false;
    if (b == e) return false;
    auto res = std::from_chars(b, e, out);
    return res.ec == std::errc() && res.ptr == e;
}

bool parseReal(std::string_view text, double& out) {
    std::string_view s = trimmed(text);
    const char* b = s.data();
    const char* e = b + s.size();
    // A leading '+' is fine; from_chars would take a second sign after it.
    if (b != e && *b == '+' && ++b != e && (*b == '-' || *b == '+')) return false;
    if (b == e) return false;
    // from_chars ignores the locale, unlike strtod.
    auto res = std::from_chars(b, e, out);
    return res.ec == std::errc() && res.ptr == e;
}

// ---- reading -------------------------------------------------------------

// Well-formed UTF-8 of characters that XML 1.0 allows (no control
// characters but tab and line ends, no surrogates, no U+FFFE or U+FFFF).
bool isXmlText(const char* p, const char* end) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kSpace = 0x2020202020202020ull;
    while (p < end) {
        // Eight bytes at a time while they are printable ASCII: no high bit,
        // and no byte below 0x20 (subtracting 0x20 sets the high bit of such
        // a byte only). Tabs and line ends take the byte path below.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if ((w & kHigh) != 0 || ((w - kSpace) & ~w & kHigh) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++p;
            continue;
        }
        const Utf8Sequence seq = decodeUtf8(std::string_view(p, static_cast<size_t>(end - p)), 0);
        if (!seq.valid || !isXmlChar(seq.codePoint)) return false;
        p += seq.length;
    }
    return true;
}

// Our own reader, not a general XML library: the result file holds a dict
// per day played, and building and tearing down a library's node tree was
// most of the time it took to load it. This reader walks the text once, in place,
// and knows only what a plist may contain: prolog (declaration, DOCTYPE,
// comments), the plist elements, comments, CDATA, the predefined entities
// and character references. Everything else is refused.
class PlistReader {
public:
    explicit PlistReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool readDocument(ValueMap& out) {
        // What XML forbids is refused once here: it spares every scan below a
        // NUL check, and the writer would have to change such text (it puts
        // U+FFFD in its place), so a value could not be read back as it was.
        if (!isXmlText(p_, end_)) return false;
        static constexpr std::string_view kBom = "\xEF\xBB\xBF";
        if (startsWith(kBom)) p_ += kBom.size();
        if (!skipMisc(true)) return false;
        Kind kind;
        bool empty;
        if (p_ == end_ || *p_ != '<' || !readStartTag(kind, empty) || kind != Kind::Plist || empty)
            return false;
        // Exactly one dict inside <plist>, nothing else but layout.
        if (nextChild() != Next::Element || !readStartTag(kind, empty) || kind != Kind::Dict) return false;
        if (!empty && !readDictBody(out, 2)) return false;
        if (nextChild() != Next::End || !readEndTag(Kind::Plist)) return false;
        return skipMisc(false) && p_ == end_;
    }

private:
    enum class Kind { Plist, Dict, Array, Key, String, Integer, Real, True, False, Date, Data, Unknown };
    enum class Next { Element, End, Bad };

    static constexpr std::string_view kNames[] = {"plist", "dict", "array", "key",  "string", "integer",
                                                  "real",  "true", "false", "date", "data"};

    static Kind kindOf(std::string_view name) {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (kNames[i] == name) return static_cast<Kind>(i);
        }
        return Kind::Unknown;
    }

    static bool isNameStart(char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
    }
    static bool isNameChar(char c) {
        return isNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }

    bool startsWith(std::string_view s) const {
        return static_cast<size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
    }

    // Returns whether any whitespace was skipped.
    bool skipSpace() {
        const char* from = p_;
        while (p_ < end_ && isXmlSpace(*p_)) ++p_;
        return p_ != from;
    }

    // Moves past the next occurrence of `terminator`; false if there is none.
    bool skipPast(std::string_view terminator) {
        std::string_view rest(p_, static_cast<size_t>(end_ - p_));
        size_t at = rest.find(terminator);
        if (at == std::string_view::npos) return false;
        p_ += at + terminator.size();
        return true;
    }

    std::string_view readName() {
        const char* from = p_;
        if (p_ < end_ && isNameStart(*p_)) {
            ++p_;
            while (p_ < end_ && isNameChar(*p_)) ++p_;
        }
        return std::string_view(from, static_cast<size_t>(p_ - from));
    }

    // <!DOCTYPE ...>, stepping over quoted ids and an internal subset.
    bool skipDoctype() {
        bool inSubset = false;
        while (p_ < end_) {
            char c = *p_++;
            if (c == '"' || c == '\'') {
                const char* close =
                    static_cast<const char*>(std::memchr(p_, c, static_cast<size_t>(end_ - p_)));
                if (!close) return false;
                p_ = close + 1;
            } else if (c == '[') {
                inSubset = true;
            } else if (c == ']') {
                inSubset = false;
            } else if (c == '>' && !inSubset) {
                return true;
            }
        }
        return false;
    }

    // Whitespace and comments around the root; before it also the XML
    // declaration (or another processing instruction) and one DOCTYPE.
    bool skipMisc(bool beforeRoot) {
        bool doctypeSeen = false;
        for (;;) {
            skipSpace();
            if (beforeRoot && startsWith("<?")) {
                p_ += 2;
                if (!skipPast("?>")) return false;
            } else if (startsWith("<!--")) {
                p_ += 4;
                if (!skipPast("-->")) return false;
            } else if (beforeRoot && !doctypeSeen && startsWith("<!DOCTYPE")) {
                p_ += 9;
                doctypeSeen = true;
                if (!skipDoctype()) return false;
            } else {
                return true;
            }
        }
    }

    // At '<' of a start tag: reads the name and the attributes (checked for
    // form, otherwise ignored). Unknown elements fail here.
    bool readStartTag(Kind& kind, bool& empty) {
        ++p_;
        kind = kindOf(readName());
        if (kind == Kind::Unknown) return false;
        std::vector<std::string_view> seen;
        for (;;) {
            bool spaced = skipSpace();
            if (p_ == end_) return false;
            if (*p_ == '>') {
                ++p_;
                empty = false;
                return true;
            }
            if (*p_ == '/') {
                if (end_ - p_ < 2 || p_[1] != '>') return false;
                p_ += 2;
                empty = true;
                return true;
            }
            if (!spaced) return false;
            std::string_view name = readName();
            if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
            seen.push_back(name);
            skipSpace();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            skipSpace();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            while (p_ < end_ && *p_ != quote) {
                if (*p_ == '<') return false;
                ++p_;
            }
            if (p_ == end_) return false;
            ++p_;
        }
    }

    // At "</": the end tag must close `kind`.
    bool readEndTag(Kind kind) {
        p_ += 2;
        if (kindOf(readName()) != kind) return false;
        skipSpace();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    // Inside a container: steps over layout whitespace and comments to the
    // next child's '<' or to the container's "</". Text, CDATA and anything
    // else are out of place there.
    Next nextChild() {
        for (;;) {
            skipSpace();
            if (end_ - p_ < 2 || *p_ != '<') return Next::Bad;
            if (p_[1] == '/') return Next::End;
            if (isNameStart(p_[1])) return Next::Element;
            if (!startsWith("<!--")) return Next::Bad;
            p_ += 4;
            if (!skipPast("-->")) return Next::Bad;
        }
    }

    // After "&": one of the five predefined entities or a character reference.
    bool readReference(std::string& out) {
        const char* semi = static_cast<const char*>(std::memchr(p_, ';', static_cast<size_t>(end_ - p_)));
        if (!semi) return false;
        std::string_view ref(p_, static_cast<size_t>(semi - p_));
        p_ = semi + 1;
        static constexpr struct {
            std::string_view name;
            char c;
        } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& e : kEntities) {
            if (ref == e.name) {
                out += e.c;
                return true;
            }
        }
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        uint32_t cp = 0;
        for (char c : digits) {
            uint32_t d;
            if (c >= '0' && c <= '9') {
                d = static_cast<uint32_t>(c - '0');
            } else if (hex && c >= 'a' && c <= 'f') {
                d = static_cast<uint32_t>(c - 'a' + 10);
            } else if (hex && c >= 'A' && c <= 'F') {
                d = static_cast<uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
            cp = cp * (hex ? 16 : 10) + d;
            if (cp > 0x10FFFF) return false;
        }
        if (!isXmlChar(cp)) return false;
        appendUtf8(out, cp);
        return true;
    }

    // Appends raw text with its line ends folded to LF, as every XML reader does.
    static void appendText(std::string& out, const char* b, const char* e) {
        while (b < e) {
            const char* cr = static_cast<const char*>(std::memchr(b, '\r', static_cast<size_t>(e - b)));
            if (!cr) {
                out.append(b, e);
                return;
            }
            out.append(b, cr);
            out += '\n';
            b = cr + 1;
            if (b < e && *b == '\n') ++b;
        }
    }

    static bool isPlainText(char c) { return c != '<' && c != '&' && c != '\r'; }

    // Character data of a leaf up to and including its end tag. The answer
    // points into the document when nothing needed decoding, otherwise into
    // scratch_, so it is only good until the next call.
    bool readLeaf(Kind kind, std::string_view& text) {
        const char* start = p_;
        while (p_ < end_ && isPlainText(*p_)) ++p_;
        if (startsWith("</")) {
            text = std::string_view(start, static_cast<size_t>(p_ - start));
            return readEndTag(kind);
        }
        scratch_.assign(start, p_);
        while (p_ < end_) {
            const char c = *p_;
            if (c == '<') {
                if (startsWith("</")) {
                    text = scratch_;
                    return readEndTag(kind);
                }
                if (startsWith("<!--")) {
                    p_ += 4;
                    if (!skipPast("-->")) return false;
                } else if (startsWith("<![CDATA[")) {
                    p_ += 9;
                    const char* from = p_;
                    if (!skipPast("]]>")) return false;
                    appendText(scratch_, from, p_ - 3);
                } else {
                    return false;  // an element (or worse) inside a leaf
                }
            } else if (c == '&') {
                ++p_;
                if (!readReference(scratch_)) return false;
            } else if (c == '\r') {
                scratch_ += '\n';
                ++p_;
                if (p_ < end_ && *p_ == '\n') ++p_;
            } else {
                const char* from = p_;
                while (p_ < end_ && isPlainText(*p_)) ++p_;
                scratch_.append(from, p_);
            }
        }
        return false;
    }

    bool readDictBody(ValueMap& out, int depth) {
        std::string key;
        bool haveKey = false;
        for (;;) {
            Next next = nextChild();
            if (next == Next::Bad) return false;
            if (next == Next::End) return !haveKey && readEndTag(Kind::Dict);
            Kind kind;
            bool empty;
            if (!readStartTag(kind, empty)) return false;
            if (kind == Kind::Key) {
                if (haveKey || depth + 1 > kMaxDepth) return false;
                std::string_view text;
                if (!empty && !readLeaf(kind, text)) return false;
                key.assign(text.data(), text.size());
                haveKey = true;
                continue;
            }
            if (!haveKey) return false;
            Value v;
            if (!readValue(kind, empty, v, depth + 1)) return false;
            out.insert_or_assign(key, std::move(v));  // a repeated key: the last one wins
            haveKey = false;
        }
    }

    bool readValue(Kind kind, bool empty, Value& out, int depth) {
        if (depth > kMaxDepth) return false;
        switch (kind) {
            case Kind::Dict: {
                ValueMap map;
                if (!empty && !readDictBody(map, depth)) return false;
                out = Value(std::move(map));
                return true;
            }
            case Kind::Array: {
                ValueVector items;
                while (!empty) {
                    Next next = nextChild();
                    if (next == Next::Bad) return false;
                    if (next == Next::End) {
                        if (!readEndTag(Kind::Array)) return false;
                        break;
                    }
                    Kind childKind;
                    bool childEmpty;
                    if (!readStartTag(childKind, childEmpty)) return false;
                    Value v;
                    if (!readValue(childKind, childEmpty, v, depth + 1)) return false;
                    items.push_back(std::move(v));
                }
                out = Value(std::move(items));
                return true;
            }
            case Kind::Key:
            case Kind::Plist:
            case Kind::Unknown:
                return false;
            default:
                break;
        }
        std::string_view text;
        if (!empty && !readLeaf(kind, text)) return false;
        switch (kind) {
            case Kind::True:
            case Kind::False:
                if (!isAllSpace(text)) return false;
                out = Value(kind == Kind::True);
                return true;
            case Kind::String:
            case Kind::Date:
                out = Value(std::string(text));
                return true;
            case Kind::Data: {
                // Kept as base64; the layout whitespace inside is not part of it.
                std::string packed;
                packed.reserve(text.size());
                for (char c : text) {
                    if (!isXmlSpace(c)) packed += c;
                }
                out = Value(std::move(packed));
                return true;
            }
            case Kind::Integer: {
                int64_t i = 0;
                if (!parseInteger(text, i)) return false;
                out = Value(i);
                return true;
            }
            case Kind::Real: {
                double d = 0;
                if (!parseReal(text, d)) return false;
                out = Value(d);
                return true;
            }
            default:
                return false;
        }
    }

    const char* p_;
    const char* end_;
    std::string scratch_;
};

// ---- writing -------------------------------------------------------------

// ASCII that goes out as it is.
bool isPlainAscii(unsigned char c) {
    return (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') || c == '\t' || c == '\n';
}

void appendDecimal(std::string& out, int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

// Text content as XML 1.0 accepts it. Bytes that are not valid UTF-8 or not
// allowed in XML at all become U+FFFD, so the document stays readable by
// strict parsers rather than carrying the damage along.
void appendEscaped(std::string& out, const std::string& s) {
    size_t i = 0;
    // Readers that drop whitespace-only text (tinyxml2 does) would lose such
    // strings; a character reference in front keeps them intact.
    if (!s.empty() && isAllSpace(s)) {
        out += "&#";
        appendDecimal(out, static_cast<unsigned char>(s[0]));
        out += ';';
        i = 1;
    }
    while (i < s.size()) {
        size_t run = i;
        while (run < s.size() && isPlainAscii(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s, i, run - i);
        i = run;
        if (i == s.size()) break;
        const Utf8Sequence seq = decodeUtf8(s, i);
        if (!seq.valid) {
            // One replacement per byte: nothing of a broken sequence is guessed at.
            appendUtf8(out, kReplacementCharacter);
            ++i;
            continue;
        }
        const char32_t cp = seq.codePoint;
        const size_t len = seq.length;
        if (cp == '&') {
            out += "&amp;";
        } else if (cp == '<') {
            out += "&lt;";
        } else if (cp == '>') {
            out += "&gt;";
        } else if (cp == '\r') {
            out += "&#13;";  // a raw CR is folded into LF by every reader
        } else if (!isXmlChar(cp)) {
            appendUtf8(out, kReplacementCharacter);
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
}

void appendReal(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "nan";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "inf" : "-inf";
        return;
    }
    char buf[64];
    // Shortest text that reads back to the same double.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    out += s;
    if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

class PlistWriter {
public:
    explicit PlistWriter(std::string& out) : out_(out) {}

    void writeDict(const ValueMap& map, int indent) {
        // One stack of entries for all dicts: each sorts its own slice on
        // top and drops it when done, so nested dicts allocate nothing.
        const size_t base = entries_.size();
        for (const auto& kv : map) {
            // A plist has no null; such entries are simply not written.
            if (!kv.second.isNull()) entries_.push_back(&kv);
        }
        writeIndent(indent);
        const size_t end = entries_.size();
        if (end == base) {
            out_ += "<dict/>\n";
            return;
        }
        std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(base), entries_.end(),
                  [](auto* a, auto* b) { return a->first < b->first; });
        out_ += "<dict>\n";
        for (size_t i = base; i < end; ++i) {
            const ValueMap::value_type* kv = entries_[i];
            writeIndent(indent + 1);
            out_ += "<key>";
            appendEscaped(out_, kv->first);
            out_ += "</key>\n";
            writeValue(kv->second, indent + 1);
        }
        entries_.resize(base);
        writeIndent(indent);
        out_ += "</dict>\n";
    }

private:
    void writeIndent(int indent) { out_.append(static_cast<size_t>(indent), '\t'); }

    void writeValue(const Value& v, int indent) {
        switch (v.getType()) {
            case Value::Type::Null:
                return;
            case Value::Type::Boolean:
                writeIndent(indent);
                out_ += v.asBool() ? "<true/>\n" : "<false/>\n";
                return;
            case Value::Type::Integer:
                writeIndent(indent);
                out_ += "<integer>";
                appendDecimal(out_, v.asInt64());
                out_ += "</integer>\n";
                return;
            case Value::Type::Real:
                writeIndent(indent);
                out_ += "<real>";
                appendReal(out_, v.asDouble());
                out_ += "</real>\n";
                return;
            case Value::Type::String:
                writeIndent(indent);
                out_ += "<string>";
                appendEscaped(out_, v.asString());
                out_ += "</string>\n";
                return;
            case Value::Type::Vector: {
                const ValueVector& items = v.asValueVector();
                writeIndent(indent);
                bool any =
                    std::any_of(items.begin(), items.end(), [](const Value& x) { return !x.isNull(); });
                if (!any) {
                    out_ += "<array/>\n";
                    return;
                }
                out_ += "<array>\n";
                for (const Value& item : items) writeValue(item, indent + 1);
                writeIndent(indent);
                out_ += "</array>\n";
                return;
            }
            case Value::Type::Map:
                writeDict(v.asValueMap(), indent);
                return;
        }
    }

    std::string& out_;
    std::vector<const ValueMap::value_type*> entries_;
};

}  // namespace

bool parsePlist(const std::string& xml, ValueMap& out) {
    out.clear();
    ValueMap result;
    if (!PlistReader(xml).readDocument(result)) return false;
    out = std::move(result);
    return true;
}

std::string serializePlist(const ValueMap& map) {
    std::string out;
    // A guess that saves most of the regrowing for maps of small dicts,
    // which is what our files hold.
    out.reserve(256 + map.size() * 128);
    out +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    PlistWriter(out).writeDict(map, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace engine
