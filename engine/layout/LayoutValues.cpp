/*
 * Turns the members of one JSON object into engine values for the layout types. A typed read finds
 * its key through one shared lookup, checks the JSON kind and range, and only then writes the
 * output, so a caller's default survives an absent or malformed key. Both of those cases answer
 * false; what tells them apart is the error string, which the caller owns and which keeps the
 * first message.
 */
#include "engine/layout/LayoutValues.h"

namespace engine {
namespace layout {

namespace {
// IsInt refuses a number written with a fraction, so 255 passes while 256, -1 and 128.0 fail.
bool isByte(const rapidjson::Value& v) { return v.IsInt() && v.GetInt() >= 0 && v.GetInt() <= 255; }
}  // namespace

// The result points into the JSON value itself, so it is usable only while that document lives
// unchanged. A node that is not an object counts as having no keys.
const rapidjson::Value* Keys::find(const char* key) const {
    if (!json_.IsObject()) return nullptr;
    auto it = json_.FindMember(key);
    return it == json_.MemberEnd() ? nullptr : &it->value;
}

bool Keys::fail(const char* key, const char* shape) {
    // The constant false lets a read report and leave in one statement.
    if (error_.empty()) error_ = std::string("\"") + key + "\" must be " + shape;
    return false;
}

bool Keys::number(const char* key, float& out, bool quiet) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsNumber()) return quiet ? false : fail(key, "a number");
    out = static_cast<float>(v->GetDouble());
    return true;
}

bool Keys::integer(const char* key, int& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsInt()) return fail(key, "an integer");
    out = v->GetInt();
    return true;
}

bool Keys::boolean(const char* key, bool& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsBool()) return fail(key, "true or false");
    out = v->GetBool();
    return true;
}

bool Keys::string(const char* key, std::string& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsString()) return fail(key, "a string");
    // Passing the length keeps text that follows an embedded null character.
    out.assign(v->GetString(), v->GetStringLength());
    return true;
}

bool Keys::pair(const char* key, Vec2& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    // The length is tested before the elements are indexed, since rapidjson asserts on an index
    // past the end.
    if (!v->IsArray() || v->Size() != 2 || !(*v)[0].IsNumber() || !(*v)[1].IsNumber())
        return fail(key, "[x, y]");
    out = Vec2(static_cast<float>((*v)[0].GetDouble()), static_cast<float>((*v)[1].GetDouble()));
    return true;
}

bool Keys::size(const char* key, Size& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsArray() || v->Size() != 2 || !(*v)[0].IsNumber() || !(*v)[1].IsNumber() ||
        (*v)[0].GetDouble() < 0 || (*v)[1].GetDouble() < 0)
        return fail(key, "[width, height], not negative");
    out = Size(static_cast<float>((*v)[0].GetDouble()), static_cast<float>((*v)[1].GetDouble()));
    return true;
}

bool Keys::byte(const char* key, uint8_t& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!isByte(*v)) return fail(key, "an integer from 0 to 255");
    out = static_cast<uint8_t>(v->GetInt());
    return true;
}

bool Keys::color3(const char* key, Color3B& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    if (!v->IsArray() || v->Size() != 3 || !isByte((*v)[0]) || !isByte((*v)[1]) || !isByte((*v)[2]))
        return fail(key, "[r, g, b] of 0-255");
    out = Color3B(static_cast<uint8_t>((*v)[0].GetInt()), static_cast<uint8_t>((*v)[1].GetInt()),
                  static_cast<uint8_t>((*v)[2].GetInt()));
    return true;
}

bool Keys::color4(const char* key, Color4B& out) {
    const rapidjson::Value* v = find(key);
    if (!v) return false;
    bool ok = v->IsArray() && (v->Size() == 3 || v->Size() == 4);
    // Once ok is false the loop ends before calling Size(), which is valid only on an array.
    for (rapidjson::SizeType i = 0; ok && i < v->Size(); ++i) ok = isByte((*v)[i]);
    if (!ok) return fail(key, "[r, g, b] or [r, g, b, a] of 0-255");
    auto at = [&](rapidjson::SizeType i) { return static_cast<uint8_t>((*v)[i].GetInt()); };
    out = Color4B(at(0), at(1), at(2), v->Size() == 4 ? at(3) : 255);
    return true;
}

// Null alone does not tell an absent key from one of the wrong kind; ok() does.
const rapidjson::Value* Keys::object(const char* key) {
    const rapidjson::Value* v = find(key);
    if (!v) return nullptr;
    if (!v->IsObject()) {
        fail(key, "an object");
        return nullptr;
    }
    return v;
}

}  // namespace layout
}  // namespace engine
