// Typed reads of a layout node's keys for the reader and the type factories:
// an absent key leaves the value alone, a key of the wrong shape records the
// first error.
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "engine/core/Types.h"

namespace engine {
namespace layout {

class Keys {
public:
    Keys(const rapidjson::Value& json, std::string& error) : json_(json), error_(error) {}

    // Each answers true when the key is there and well formed (and then sets `out`).
    // With `quiet`, a key of another shape answers false without an error.
    bool number(const char* key, float& out, bool quiet = false);
    bool integer(const char* key, int& out);
    bool boolean(const char* key, bool& out);
    bool string(const char* key, std::string& out);
    bool pair(const char* key, Vec2& out);
    bool size(const char* key, Size& out);
    bool byte(const char* key, uint8_t& out);
    bool color3(const char* key, Color3B& out);
    // [r, g, b] (opaque) or [r, g, b, a].
    bool color4(const char* key, Color4B& out);
    // Null when absent or not an object (the latter is an error).
    const rapidjson::Value* object(const char* key);
    bool has(const char* key) const { return json_.IsObject() && json_.HasMember(key); }
    bool ok() const { return error_.empty(); }

private:
    const rapidjson::Value* find(const char* key) const;
    bool fail(const char* key, const char* shape);

    const rapidjson::Value& json_;
    std::string& error_;
};

}  // namespace layout
}  // namespace engine
