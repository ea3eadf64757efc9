// Small pieces of HTTP every route shares: forms, cookies, escaping, bodies
// read under a byte limit, JSON replies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "server/Http.h"

namespace server {

using Form = std::multimap<std::string, std::string>;

// What every text that comes in must be before anything looks at it: UTF-8
// (shortest forms, no surrogates, nothing past U+10FFFF) without NUL, which
// no text column of PostgreSQL can hold.
bool validText(const std::string& text);
// The path and every query parameter of a request are text.
bool requestTextValid(const http::Request& req);
// Answers 400 (in the route's own error shape) for a request whose path or
// query is not text; true when it did. Runs before any route.
bool refusedAsNotText(const http::Request& req, http::Response& res);
// `text` with every byte that is not part of valid UTF-8 replaced by U+FFFD,
// for writing out what may have been stored before it was checked.
std::string validUtf8(const std::string& text);

std::string urlDecode(const std::string& text, bool plusIsSpace);
std::string urlEncode(const std::string& text);
// application/x-www-form-urlencoded (also a query string); false on a
// malformed escape or a name or value that is not valid text.
bool parseForm(const std::string& text, Form& out);
// The single value of `name`; empty when absent. `repeated` is set when the
// name appears more than once.
std::string formValue(const Form& form, const std::string& name, bool* repeated = nullptr);
std::optional<std::string> cookie(const http::Request& req, const std::string& name);

std::string htmlEscape(const std::string& text);

enum class BodyRead { Ok, TooLarge, Broken };
// The body the listener read, or TooLarge when more than `limit` bytes
// came (or the listener stopped at the route's limit), declared or chunked
// alike.
BodyRead readBody(const http::Request& req, size_t limit, std::string& out);

struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};
// multipart/form-data, at most `maxParts` parts and `limit` bytes of content.
BodyRead readMultipart(const http::Request& req, size_t limit, size_t maxParts,
                       std::multimap<std::string, Part>& out);

// A whole number from 0 to `max` written plainly: digits only, no sign,
// blanks, exponent or leading zeros.
bool parsePlainCount(const std::string& text, int64_t max, int64_t& value);

std::string jsonString(const std::string& text);  // quoted and escaped, always UTF-8
void sendJson(http::Response& res, int status, const std::string& json);
// {"error": {"message", "type", "code"}}
void sendGraphError(http::Response& res, int status, const std::string& message, const std::string& type,
                    int code);

// The bearer token of an Authorization header, or empty.
std::string bearerToken(const http::Request& req);

}  // namespace server
