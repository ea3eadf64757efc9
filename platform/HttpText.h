// Small pieces of HTTP text the desktop plugins build and read: escaped
// query and form values, and JSON replies (read through engine::parseJson,
// without recursion and within size and depth bounds).
#pragma once

#include <rapidjson/document.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/net/UrlText.h"

namespace platform {

using engine::urlEncode;
// "a=1&b=2", escaped; in the order given.
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);
std::string formEncode(const std::map<std::string, std::string>& fields);
// The value of one query parameter of a request target ("/callback?code=..&state=..").
bool queryValue(const std::string& target, const std::string& name, std::string& value);
// Every value the parameter has in the target, in order.
std::vector<std::string> queryValues(const std::string& target, const std::string& name);

// Replies to the game are small; anything past this many bytes is not read.
constexpr size_t kMaxJsonReply = 1024 * 1024;
// False for a text that is too large, not JSON, or not an object.
bool parseJsonObject(const std::string& text, rapidjson::Document& doc);
// The member as a string ("" when it is missing or of another type).
std::string jsonString(const rapidjson::Value& object, const char* name);

// {"error": {"message": message, "type": "ClientException", "code": 0}}, for
// replies that never came.
std::string jsonErrorText(const std::string& message);

}  // namespace platform
