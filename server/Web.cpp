#include "server/Web.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cstdlib>
#include <vector>

namespace server {
namespace {

// Returns -1 for a character that is no hex digit, so callers can tell it from the digit 0.
int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Fails at the first bad escape, where urlDecode() would keep it; out then holds what was decoded
// before it.
bool decodeStrict(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '+') {
            out += ' ';
        } else if (ch == '%') {
            // Both digits must lie inside the text: in "a%4" the sign is at 1, and 1 + 2 reaches
            // the size 3, so it is refused.
            if (i + 2 >= text.size()) return false;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += ch;
        }
    }
    return true;
}

// The length of the UTF-8 sequence at `at`, or 0 when it is not a valid one.
size_t sequenceAt(const std::string& text, size_t at) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    uint32_t low = 0;
    uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        low = 0x80;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = 0x800;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = 0x10000;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    if (code < low || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

}  // namespace

bool validText(const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\0') return false;
        size_t length = sequenceAt(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool requestTextValid(const http::Request& req) {
    if (!validText(req.path)) return false;
    for (const auto& param : req.params) {
        if (!validText(param.first) || !validText(param.second)) return false;
    }
    return true;
}

bool refusedAsNotText(const http::Request& req, http::Response& res) {
    if (requestTextValid(req)) return false;
    const std::string message = "The path or query is not valid UTF-8 text.";
    if (req.path.compare(0, 7, "/graph/") == 0) {
        sendGraphError(res, 400, message, "OAuthException", 100);
    } else if (req.path.compare(0, 7, "/games/") == 0) {
        sendGraphError(res, 400, message, "InvalidArgument", 400);
    } else {
        sendJson(res, 400, "{\"error\":" + jsonString(message) + "}");
    }
    return true;
}

std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceAt(text, at);
        if (length == 0) {
            out += "\xef\xbf\xbd";
            ++at;
        } else {
            out.append(text, at, length);
            at += length;
        }
    }
    return out;
}

// Cannot fail: a percent sign without two hex digits after it is copied as it stands, so "100%"
// stays "100%" while "%41" becomes "A".
std::string urlDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '+' && plusIsSpace) {
            out += ' ';
        } else if (ch == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += ch;
        }
    }
    return out;
}

std::string urlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The byte is taken as unsigned because a negative char would give a negative index into hex.
    // A blank, 0x20, becomes "%20".
    for (unsigned char ch : text) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                     ch == '-' || ch == '_' || ch == '.' || ch == '~';
        if (plain) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

bool parseForm(const std::string& text, Form& out) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            size_t eq = pair.find('=');
            std::string key, value;
            if (!decodeStrict(pair.substr(0, eq), key) || !validText(key)) return false;
            if (eq != std::string::npos && (!decodeStrict(pair.substr(eq + 1), value) || !validText(value)))
                return false;
            out.emplace(key, value);
        }
        start = end + 1;
    }
    return true;
}

// Of several values the first one added is returned, since a multimap keeps equal keys in
// insertion order.
std::string formValue(const Form& form, const std::string& name, bool* repeated) {
    auto range = form.equal_range(name);
    // The test for an empty range comes first, because std::next must not step past its end.
    if (repeated) *repeated = range.first != range.second && std::next(range.first) != range.second;
    return range.first == range.second ? std::string() : range.first->second;
}

std::optional<std::string> cookie(const http::Request& req, const std::string& name) {
    auto range = req.headers.equal_range("Cookie");
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& header = it->second;
        size_t start = 0;
        while (start < header.size()) {
            size_t end = header.find(';', start);
            if (end == std::string::npos) end = header.size();
            std::string pair = header.substr(start, end - start);
            size_t first = pair.find_first_not_of(' ');
            if (first != std::string::npos) pair = pair.substr(first);
            size_t eq = pair.find('=');
            if (eq != std::string::npos && pair.compare(0, eq, name) == 0 && eq == name.size()) {
                return pair.substr(eq + 1);
            }
            start = end + 1;
        }
    }
    return std::nullopt;
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : validUtf8(text)) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += ch;
        }
    }
    return out;
}

namespace {

bool declaredTooLarge(const http::Request& req, size_t limit) {
    if (!req.has_header("Content-Length")) return false;
    const std::string value = req.get_header_value("Content-Length");
    char* end = nullptr;
    unsigned long long declared = std::strtoull(value.c_str(), &end, 10);
    return end != value.c_str() && declared > limit;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A parameter of a header value such as `form-data; name="a"`; quotes
// around the value are taken off.
std::string headerParameter(const std::string& value, const std::string& name) {
    size_t start = value.find(';');
    while (start != std::string::npos) {
        size_t end = value.find(';', start + 1);
        std::string item = trimmed(value.substr(start + 1, end == std::string::npos ? end : end - start - 1));
        size_t eq = item.find('=');
        if (eq != std::string::npos) {
            std::string key = trimmed(item.substr(0, eq));
            bool same = key.size() == name.size();
            for (size_t i = 0; same && i < key.size(); ++i)
                same = std::tolower(static_cast<unsigned char>(key[i])) == name[i];
            if (same) {
                std::string v = trimmed(item.substr(eq + 1));
                if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
                return v;
            }
        }
        start = end;
    }
    return std::string();
}

}  // namespace

BodyRead readBody(const http::Request& req, size_t limit, std::string& out) {
    out.clear();
    if (req.bodyTooLarge || declaredTooLarge(req, limit) || req.body.size() > limit)
        return BodyRead::TooLarge;
    out = req.body;
    return BodyRead::Ok;
}

BodyRead readMultipart(const http::Request& req, size_t limit, size_t maxParts,
                       std::multimap<std::string, Part>& out) {
    out.clear();
    if (req.bodyTooLarge || declaredTooLarge(req, limit + 64 * 1024)) return BodyRead::TooLarge;
    if (!req.is_multipart_form_data()) return BodyRead::Broken;
    const std::string boundary = headerParameter(req.get_header_value("Content-Type"), "boundary");
    if (boundary.empty() || boundary.size() > 200) return BodyRead::Broken;
    const std::string& body = req.body;
    const std::string delimiter = "--" + boundary;
    // The first delimiter starts the body or a line after a preamble.
    size_t at = body.compare(0, delimiter.size(), delimiter) == 0 ? 0 : body.find("\r\n" + delimiter);
    if (at == std::string::npos) return BodyRead::Broken;
    at += at == 0 ? delimiter.size() : delimiter.size() + 2;
    std::vector<Part> parts;
    size_t total = 0;
    for (;;) {
        if (body.compare(at, 2, "--") == 0) break;  // the closing delimiter
        if (body.compare(at, 2, "\r\n") != 0) return BodyRead::Broken;
        at += 2;
        size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string::npos) return BodyRead::Broken;
        Part part;
        bool formData = false;
        for (size_t line = at; line < headersEnd + 2;) {
            size_t lineEnd = body.find("\r\n", line);
            std::string header = body.substr(line, lineEnd - line);
            line = lineEnd + 2;
            size_t colon = header.find(':');
            if (colon == std::string::npos) return BodyRead::Broken;
            std::string name = trimmed(header.substr(0, colon));
            std::string value = trimmed(header.substr(colon + 1));
            for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            if (name == "content-disposition") {
                formData = value.compare(0, 9, "form-data") == 0;
                part.name = headerParameter(value, "name");
                part.filename = headerParameter(value, "filename");
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        if (!formData) return BodyRead::Broken;
        size_t contentStart = headersEnd + 4;
        size_t contentEnd = body.find("\r\n" + delimiter, contentStart);
        if (contentEnd == std::string::npos) return BodyRead::Broken;
        total += contentEnd - contentStart;
        if (total > limit) return BodyRead::TooLarge;
        if (parts.size() >= maxParts) return BodyRead::Broken;
        part.content = body.substr(contentStart, contentEnd - contentStart);
        parts.push_back(std::move(part));
        at = contentEnd + 2 + delimiter.size();
    }
    for (Part& p : parts) out.emplace(p.name, std::move(p));
    return BodyRead::Ok;
}

// May change value even when it returns false: "12x" leaves 12 behind.
bool parsePlainCount(const std::string& text, int64_t max, int64_t& value) {
    // Twelve digits stay below 10^12, so the sum cannot overflow. "0" passes, "07" does not.
    if (text.empty() || text.size() > 12 || (text.size() > 1 && text[0] == '0')) return false;
    value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + (ch - '0');
    }
    return value <= max;
}

std::string jsonString(const std::string& text) {
    std::string valid = validUtf8(text);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(valid.c_str(), static_cast<rapidjson::SizeType>(valid.size()));
    return buffer.GetString();
}

void sendJson(http::Response& res, int status, const std::string& json) {
    res.status = status;
    // Every 401 names how to authenticate (RFC 9110 15.5.2); routes with a
    // scheme of their own set it before this.
    if (status == 401 && !res.has_header("WWW-Authenticate"))
        res.set_header("WWW-Authenticate", "Bearer realm=\"kavrel2048\"");
    res.set_header("Cache-Control", "no-store");
    res.set_content(json, "application/json");
}

void sendGraphError(http::Response& res, int status, const std::string& message, const std::string& type,
                    int code) {
    sendJson(res, status,
             "{\"error\":{\"message\":" + jsonString(message) + ",\"type\":" + jsonString(type) +
                 ",\"code\":" + std::to_string(code) + "}}");
}

std::string bearerToken(const http::Request& req) {
    if (!req.has_header("Authorization")) return std::string();
    const std::string& value = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (value.size() <= prefix.size()) return std::string();
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(value[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return std::string();
    }
    return value.substr(prefix.size());
}

}  // namespace server
