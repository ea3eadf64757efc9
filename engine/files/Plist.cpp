#include "engine/files/Plist.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include <tinyxml2.h>

namespace engine {
namespace {

// tinyxml2 refuses documents nested deeper than its own limit (100 elements
// in the version we ship), so this only guards against a future tinyxml2
// that lets more through before our recursion eats the stack.
constexpr int kMaxDepth = 256;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isAllSpace(const char* s) {
    for (; s && *s; ++s) {
        if (!isXmlSpace(*s)) return false;
    }
    return true;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isXmlSpace(s[b])) ++b;
    while (e > b && isXmlSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// ---- reading -------------------------------------------------------------

// Text content of a leaf element (string, key, integer...). Comments are
// ignored; any child element makes the document malformed.
bool leafText(const tinyxml2::XMLElement* e, std::string& out) {
    out.clear();
    for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToComment()) continue;
        const tinyxml2::XMLText* t = n->ToText();
        if (!t) return false;
        out += t->Value();
    }
    return true;
}

// Children of a container element, skipping comments and layout whitespace.
// Returns false when something other than elements is in there.
template <typename Fn>
bool forEachChildElement(const tinyxml2::XMLNode* parent, Fn&& fn) {
    for (const tinyxml2::XMLNode* n = parent->FirstChild(); n; n = n->NextSibling()) {
        if (n->ToComment()) continue;
        if (const tinyxml2::XMLText* t = n->ToText()) {
            if (!t->CData() && isAllSpace(t->Value())) continue;
            return false;
        }
        const tinyxml2::XMLElement* e = n->ToElement();
        if (!e || !fn(e)) return false;
    }
    return true;
}

bool parseInteger(const std::string& text, int64_t& out) {
    std::string s = trimmed(text);
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    auto res = std::from_chars(b, e, out);
    return res.ec == std::errc() && res.ptr == e;
}

bool parseReal(const std::string& text, double& out) {
    std::string s = trimmed(text);
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    if (b == e) return false;
    // from_chars ignores the locale, unlike strtod.
    auto res = std::from_chars(b, e, out);
    return res.ec == std::errc() && res.ptr == e;
}

bool parseValue(const tinyxml2::XMLElement* e, Value& out, int depth);

bool parseDict(const tinyxml2::XMLElement* e, ValueMap& out, int depth) {
    std::string pendingKey;
    bool haveKey = false;
    bool ok = forEachChildElement(e, [&](const tinyxml2::XMLElement* child) {
        if (std::strcmp(child->Name(), "key") == 0) {
            if (haveKey) return false;  // two keys in a row
            haveKey = leafText(child, pendingKey);
            return haveKey;
        }
        if (!haveKey) return false;  // value without a key
        Value v;
        if (!parseValue(child, v, depth + 1)) return false;
        out[pendingKey] = std::move(v);
        haveKey = false;
        return true;
    });
    return ok && !haveKey;
}

bool parseValue(const tinyxml2::XMLElement* e, Value& out, int depth) {
    if (depth > kMaxDepth) return false;
    const char* name = e->Name();
    if (std::strcmp(name, "dict") == 0) {
        ValueMap m;
        if (!parseDict(e, m, depth)) return false;
        out = Value(std::move(m));
        return true;
    }
    if (std::strcmp(name, "array") == 0) {
        ValueVector items;
        bool ok = forEachChildElement(e, [&](const tinyxml2::XMLElement* child) {
            Value v;
            if (!parseValue(child, v, depth + 1)) return false;
            items.push_back(std::move(v));
            return true;
        });
        if (!ok) return false;
        out = Value(std::move(items));
        return true;
    }
    if (std::strcmp(name, "true") == 0 || std::strcmp(name, "false") == 0) {
        std::string text;
        if (!leafText(e, text) || !trimmed(text).empty()) return false;
        out = Value(name[0] == 't');
        return true;
    }
    std::string text;
    if (!leafText(e, text)) return false;
    if (std::strcmp(name, "string") == 0 || std::strcmp(name, "date") == 0) {
        out = Value(std::move(text));
        return true;
    }
    if (std::strcmp(name, "data") == 0) {
        // Kept as base64; the layout whitespace inside is not part of it.
        text.erase(std::remove_if(text.begin(), text.end(), isXmlSpace), text.end());
        out = Value(std::move(text));
        return true;
    }
    if (std::strcmp(name, "integer") == 0) {
        int64_t i = 0;
        if (!parseInteger(text, i)) return false;
        out = Value(i);
        return true;
    }
    if (std::strcmp(name, "real") == 0) {
        double d = 0;
        if (!parseReal(text, d)) return false;
        out = Value(d);
        return true;
    }
    return false;
}

// ---- writing -------------------------------------------------------------

void appendUtf8(std::string& out, uint32_t cp) {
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

// Decodes one UTF-8 sequence at s[i]; answers the code point and its length,
// or length 0 for a malformed sequence.
uint32_t decodeUtf8(const std::string& s, size_t i, size_t& len) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    len = 0;
    uint32_t cp;
    size_t need;
    if (c < 0x80) {
        len = 1;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        need = 1;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        need = 2;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        need = 3;
    } else {
        return 0;
    }
    if (i + need >= s.size()) return 0;
    for (size_t k = 1; k <= need; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    len = need + 1;
    return cp;
}

bool isXmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
           (cp >= 0xE000 && cp <= 0xFFFD) || cp >= 0x10000;
}

// Text content as XML 1.0 accepts it. Bytes that are not valid UTF-8 or not
// allowed in XML at all become U+FFFD, so the document stays readable by
// strict parsers rather than carrying the damage along.
void appendEscaped(std::string& out, const std::string& s) {
    // tinyxml2 drops text that is only whitespace; a character reference in
    // front keeps such strings intact.
    bool onlySpace = !s.empty() && isAllSpace(s.c_str()) && s.size() == std::strlen(s.c_str());
    for (size_t i = 0; i < s.size();) {
        size_t len = 0;
        uint32_t cp = decodeUtf8(s, i, len);
        if (len == 0) {
            appendUtf8(out, 0xFFFD);
            ++i;
            continue;
        }
        if (i == 0 && onlySpace) {
            out += "&#" + std::to_string(cp) + ";";
        } else if (cp == '&') {
            out += "&amp;";
        } else if (cp == '<') {
            out += "&lt;";
        } else if (cp == '>') {
            out += "&gt;";
        } else if (cp == '\r') {
            out += "&#13;";  // a raw CR is folded into LF by every reader
        } else if (!isXmlChar(cp)) {
            appendUtf8(out, 0xFFFD);
        } else {
            out.append(s, i, len);
        }
        i += len;
    }
}

std::string formatReal(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    // Shortest text that reads back to the same double.
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, res.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

void writeValue(std::string& out, const Value& v, int indent);

void writeIndent(std::string& out, int indent) { out.append(static_cast<size_t>(indent), '\t'); }

void writeLeaf(std::string& out, const char* tag, const std::string& text, int indent) {
    writeIndent(out, indent);
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

void writeDict(std::string& out, const ValueMap& map, int indent) {
    std::vector<const ValueMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& kv : map) {
        // A plist has no null; such entries are simply not written.
        if (!kv.second.isNull()) entries.push_back(&kv);
    }
    writeIndent(out, indent);
    if (entries.empty()) {
        out += "<dict/>\n";
        return;
    }
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
    out += "<dict>\n";
    for (const auto* kv : entries) {
        writeLeaf(out, "key", kv->first, indent + 1);
        writeValue(out, kv->second, indent + 1);
    }
    writeIndent(out, indent);
    out += "</dict>\n";
}

void writeValue(std::string& out, const Value& v, int indent) {
    switch (v.getType()) {
        case Value::Type::Null:
            return;
        case Value::Type::Boolean:
            writeIndent(out, indent);
            out += v.asBool() ? "<true/>\n" : "<false/>\n";
            return;
        case Value::Type::Integer:
            writeLeaf(out, "integer", std::to_string(v.asInt64()), indent);
            return;
        case Value::Type::Real:
            writeLeaf(out, "real", formatReal(v.asDouble()), indent);
            return;
        case Value::Type::String:
            writeLeaf(out, "string", v.asString(), indent);
            return;
        case Value::Type::Vector: {
            const ValueVector& items = v.asValueVector();
            writeIndent(out, indent);
            bool any = std::any_of(items.begin(), items.end(), [](const Value& x) { return !x.isNull(); });
            if (!any) {
                out += "<array/>\n";
                return;
            }
            out += "<array>\n";
            for (const Value& item : items) writeValue(out, item, indent + 1);
            writeIndent(out, indent);
            out += "</array>\n";
            return;
        }
        case Value::Type::Map:
            writeDict(out, v.asValueMap(), indent);
            return;
    }
}

}  // namespace

bool parsePlist(const std::string& xml, ValueMap& out) {
    out.clear();
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) return false;

    // tinyxml2 tolerates several top-level elements; a plist has exactly one.
    const tinyxml2::XMLElement* root = nullptr;
    for (const tinyxml2::XMLNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        if (const tinyxml2::XMLText* t = n->ToText()) {
            if (t->CData() || !isAllSpace(t->Value())) return false;
        }
        if (const tinyxml2::XMLElement* e = n->ToElement()) {
            if (root) return false;
            root = e;
        }
    }
    if (!root || std::strcmp(root->Name(), "plist") != 0) return false;

    const tinyxml2::XMLElement* top = nullptr;
    bool ok = forEachChildElement(root, [&](const tinyxml2::XMLElement* e) {
        if (top) return false;
        top = e;
        return true;
    });
    if (!ok || !top || std::strcmp(top->Name(), "dict") != 0) return false;

    ValueMap result;
    if (!parseDict(top, result, 1)) return false;
    out = std::move(result);
    return true;
}

std::string serializePlist(const ValueMap& map) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeDict(out, map, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace engine
