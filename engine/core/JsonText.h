// The one way JSON from outside the program is read: replies from servers and
// files that people edit. RapidJSON's recursive parser runs out of stack on a
// text of a few hundred thousand '[', so this parses iteratively, refuses
// texts above a size and nesting above a depth (code that walks the document
// recursively afterwards stays safe), and checks the UTF-8.
#pragma once

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace engine {

struct JsonLimits {
    size_t maxBytes = 1024 * 1024;
    unsigned maxDepth = 64;  // arrays and objects inside one another
    // Comments and trailing commas, for files written by hand.
    bool relaxed = false;
};

struct JsonError {
    // RapidJSON's code; kParseErrorTermination when a limit was hit.
    rapidjson::ParseErrorCode code = rapidjson::kParseErrorNone;
    size_t offset = 0;
    std::string message;  // for log lines
};

// Fills `doc` and answers true, or answers false with `error` filled (when
// given) and `doc` left a null value.
bool parseJson(const char* data, size_t size, rapidjson::Document& doc, const JsonLimits& limits = {},
               JsonError* error = nullptr);
inline bool parseJson(const std::string& text, rapidjson::Document& doc, const JsonLimits& limits = {},
                      JsonError* error = nullptr) {
    return parseJson(text.data(), text.size(), doc, limits, error);
}

}  // namespace engine
