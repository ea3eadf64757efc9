// The game's feedback form: one JSON record per post, kept as sent.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>

#include "server/Service.h"

namespace server {
namespace {

// The record the game sends: these keys, every value a string, nothing else.
const char* const kFeedbackFields[] = {"email",     "rating",      "feedback",   "os",
                                       "osVersion", "device",      "version",    "timestamp",
                                       "country",   "packageName", "projectName"};
constexpr size_t kFeedbackFieldCount = sizeof(kFeedbackFields) / sizeof(kFeedbackFields[0]);

bool isFeedbackField(const char* name) {
    for (const char* field : kFeedbackFields) {
        if (std::strcmp(field, name) == 0) return true;
    }
    return false;
}

// Every value is a string, but for the rating, which the game sends as a
// whole number from 1 up (older games as a string), and the country, which is
// null when the game does not know it.
bool feedbackValueFits(const char* field, const rapidjson::Value& value) {
    if (value.IsString()) return true;
    if (std::strcmp(field, "rating") == 0) return value.IsInt64() && value.GetInt64() >= 1;
    if (std::strcmp(field, "country") == 0) return value.IsNull();
    return false;
}

const char* feedbackValueKind(const char* field) {
    if (std::strcmp(field, "rating") == 0) return "a string or a whole number from 1";
    if (std::strcmp(field, "country") == 0) return "a string or null";
    return "a string";
}

// Checks the body and gives it back compact, on one line; else says why not.
bool normaliseFeedback(const std::string& body, std::string& line, std::string& why) {
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(body.data(),
                                                                                      body.size());
    if (doc.HasParseError()) {
        why = std::string("not JSON: ") + rapidjson::GetParseError_En(doc.GetParseError());
        return false;
    }
    if (!doc.IsObject()) {
        why = "not a JSON object";
        return false;
    }
    for (const char* field : kFeedbackFields) {
        auto member = doc.FindMember(field);
        if (member == doc.MemberEnd()) {
            why = std::string("missing field ") + field;
            return false;
        }
        if (!feedbackValueFits(field, member->value)) {
            why = std::string("field ") + field + " is not " + feedbackValueKind(field);
            return false;
        }
    }
    // Every known key is there, so more members means an unknown or repeated one.
    if (doc.MemberCount() != kFeedbackFieldCount) {
        for (auto member = doc.MemberBegin(); member != doc.MemberEnd(); ++member) {
            if (!isFeedbackField(member->name.GetString())) {
                why = std::string("unknown field ") + member->name.GetString();
                return false;
            }
        }
        why = "a field appears twice";
        return false;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);  // escapes control characters, so no raw newline survives
    line.assign(buffer.GetString(), buffer.GetSize());
    return true;
}

}  // namespace

void Service::feedbackPost(const http::Request& req, http::Response& res) {
    std::string body;
    BodyRead read = readBody(req, kFeedbackLimit, body);
    if (read == BodyRead::TooLarge) {
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content(plainError("body larger than 64 KiB"), "application/json");
        return;
    }
    std::string line;
    std::string why = "the body could not be read";
    if (read != BodyRead::Ok || !normaliseFeedback(body, line, why)) {
        res.status = 400;
        res.set_content(plainError(why), "application/json");
        return;
    }
    store_.addFeedback(line, nowSeconds());
    res.status = 200;
    res.set_content("{\"status\":\"ok\"}", "application/json");
}

}  // namespace server
