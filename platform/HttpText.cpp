#include "platform/HttpText.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "engine/core/JsonText.h"

namespace platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string urlDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& field : fields) {
        if (!out.empty()) out += '&';
        out += urlEncode(field.first) + "=" + urlEncode(field.second);
    }
    return out;
}

std::string formEncode(const std::map<std::string, std::string>& fields) {
    // Fields come out in key order here, not in the order they were added.
    return formEncode(std::vector<std::pair<std::string, std::string>>(fields.begin(), fields.end()));
}

std::vector<std::string> queryValues(const std::string& target, const std::string& name) {
    std::vector<std::string> values;
    size_t q = target.find('?');
    if (q == std::string::npos) return values;
    std::string query = target.substr(q + 1);
    size_t fragment = query.find('#');
    if (fragment != std::string::npos) query.resize(fragment);
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        size_t eq = pair.find('=');
        if (urlDecode(pair.substr(0, eq)) == name)
            values.push_back(eq == std::string::npos ? std::string() : urlDecode(pair.substr(eq + 1)));
        start = end + 1;
    }
    return values;
}

bool queryValue(const std::string& target, const std::string& name, std::string& value) {
    std::vector<std::string> values = queryValues(target, name);
    if (values.empty()) return false;
    value = values.front();
    return true;
}

bool parseJsonObject(const std::string& text, rapidjson::Document& doc) {
    engine::JsonLimits limits;
    limits.maxBytes = kMaxJsonReply;
    return engine::parseJson(text, doc, limits) && doc.IsObject();
}

std::string jsonString(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return {};
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString()) return {};
    // The length is passed along so that a zero character inside the string does not cut it short.
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

std::string jsonErrorText(const std::string& message) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("error");
    w.StartObject();
    w.Key("message");
    w.String(message.c_str(), static_cast<rapidjson::SizeType>(message.size()));
    w.Key("type");
    w.String("ClientException");
    w.Key("code");
    w.Int(0);
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace platform
