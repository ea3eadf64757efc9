// The social side the game calls: who am I, my friends' scores, posting my
// score, pictures and photo shares.
#include <cstdlib>

#include "server/Crypto.h"
#include "server/Picture.h"
#include "server/Service.h"

namespace server {
namespace {

// The id is a string here for the same reason as in the leaderboard's entries: no digits are lost
// in clients that use doubles.
std::string userJson(const User& u) {
    return "{\"id\":" + jsonString(std::to_string(u.id)) + ",\"name\":" + jsonString(u.name) + "}";
}

}  // namespace

void Service::graphMe(const http::Request& req, http::Response& res) {
    std::optional<TokenInfo> token = tokenFor(req, res, "");
    if (!token) return;
    std::optional<User> user = store_.userById(token->userId);
    if (!user)
        return sendGraphError(res, 401, "The account of this token no longer exists.", "OAuthException", 190);
    std::string json =
        "{\"id\":" + jsonString(std::to_string(user->id)) + ",\"name\":" + jsonString(user->name);
    if (token->hasScope("email") && !user->email.empty()) json += ",\"email\":" + jsonString(user->email);
    sendJson(res, 200, json + "}");
}

void Service::graphFriendScores(const http::Request& req, http::Response& res) {
    std::optional<TokenInfo> token = tokenFor(req, res, "user_friends");
    if (!token) return;
    std::string appId = req.matches[1];
    if (appId != token->appId) {
        if (!store_.app(appId)) {
            return sendGraphError(res, 404, "Unknown application " + appId.substr(0, 64) + ".",
                                  "GraphMethodException", 803);
        }
        return sendGraphError(res, 403, "This token may only read its own application's scores.",
                              "OAuthException", 200);
    }
    std::string json = "{\"data\":[";
    bool first = true;
    for (const ScoreEntry& e : store_.appScoresOfCircle(appId, token->userId)) {
        json += first ? "" : ",";
        first = false;
        json += "{\"user\":" + userJson(e.user) + ",\"score\":" + std::to_string(e.score) +
                ",\"application\":{\"id\":" + jsonString(appId) + "}}";
    }
    sendJson(res, 200, json + "]}");
}

void Service::graphPostScore(const http::Request& req, http::Response& res) {
    std::string body;
    BodyRead read = readBody(req, kFormLimit, body);
    if (read == BodyRead::TooLarge) {
        res.set_header("Connection", "close");
        return sendGraphError(res, 413, "The request body is too large.", "GraphMethodException", 100);
    }
    std::optional<TokenInfo> token = tokenFor(req, res, "publish_actions");
    if (!token) return;
    Form form;
    if (read != BodyRead::Ok || !parseForm(body, form)) {
        return sendGraphError(res, 400, "The form could not be read.", "GraphMethodException", 100);
    }
    for (const auto& p : req.params) form.emplace(p.first, p.second);
    bool repeated = false;
    std::string text = formValue(form, "score", &repeated);
    int64_t score = 0;
    if (text.empty())
        return sendGraphError(res, 400, "The parameter score is required.", "OAuthException", 100);
    if (repeated || !parsePlainCount(text, kMaxScore, score)) {
        return sendGraphError(res, 400, "score must be a whole number from 0 to 4000000.", "OAuthException",
                              100);
    }
    store_.raiseAppScore(token->appId, token->userId, score, nowMicros());
    sendJson(res, 200, "{\"success\":true}");
}

void Service::graphPicture(const http::Request& req, http::Response& res) {
    int64_t id = 0;
    std::optional<User> user;
    if (parsePlainCount(req.matches[1], INT64_C(999999999999), id)) user = store_.userById(id);
    if (!user) return sendGraphError(res, 404, "Unknown user.", "GraphMethodException", 803);
    int64_t size[2] = {200, 200};
    const char* names[2] = {"width", "height"};
    for (int i = 0; i < 2; ++i) {
        if (req.params.count(names[i]) > 1 ||
            (req.has_param(names[i]) &&
             (!parsePlainCount(req.get_param_value(names[i]), 512, size[i]) || size[i] < 16))) {
            return sendGraphError(res, 400, std::string(names[i]) + " must be a whole number from 16 to 512.",
                                  "OAuthException", 100);
        }
    }
    int w = static_cast<int>(size[0]), h = static_cast<int>(size[1]);
    std::optional<std::string> stored = store_.picture(user->id);
    std::string png = stored ? scaledPng(*stored, w, h) : std::string();
    if (png.empty()) png = generatedPicture(user->id, user->name, w, h);
    res.status = 200;
    res.set_header("Cache-Control", "public, max-age=300");
    res.set_content(png, "image/png");
}

void Service::graphPostPhoto(const http::Request& req, http::Response& res) {
    // Who asks is known from the headers; nobody else's 8 MiB are read.
    std::optional<TokenInfo> token = tokenFor(req, res, "publish_actions");
    if (!token) {
        res.set_header("Connection", "close");
        return;
    }
    std::multimap<std::string, Part> parts;
    BodyRead read = readMultipart(req, kPhotoLimit + 4096, 4, parts);
    if (read == BodyRead::TooLarge) {
        res.set_header("Connection", "close");
        return sendGraphError(res, 413, "The photo is larger than 8 MiB.", "GraphMethodException", 100);
    }
    if (read != BodyRead::Ok) {
        return sendGraphError(res, 400, "Send the photo as multipart/form-data with a part named source.",
                              "OAuthException", 100);
    }
    if (parts.count("source") != 1 || parts.count("caption") > 1) {
        return sendGraphError(res, 400, "Exactly one part named source is required.", "OAuthException", 100);
    }
    const Part& source = parts.find("source")->second;
    if (source.content.size() > kPhotoLimit) {
        return sendGraphError(res, 413, "The photo is larger than 8 MiB.", "GraphMethodException", 100);
    }
    std::string caption = parts.count("caption") ? parts.find("caption")->second.content : std::string();
    if (caption.size() > 2000) {
        return sendGraphError(res, 400, "The caption is longer than 2000 bytes.", "OAuthException", 100);
    }
    if (!validText(caption)) {
        return sendGraphError(res, 400, "The caption is not valid UTF-8 text.", "OAuthException", 100);
    }
    ImageInfo info;
    std::string problem;
    switch (inspectImage(source.content, info, problem)) {
        case ImageVerdict::Sound:
            break;
        case ImageVerdict::Busy:
            res.set_header("Retry-After", "5");
            return sendGraphError(res, 503, "The photo was not taken: " + problem + ".",
                                  "GraphMethodException", 2);
        case ImageVerdict::Refused:
            return sendGraphError(res, 400, "The photo was refused: " + problem + ".", "OAuthException", 100);
    }
    Photo photo;
    photo.id = randomToken(12);
    photo.userId = token->userId;
    photo.caption = caption;
    photo.mime = info.mime;
    photo.data = source.content;
    photo.createdAt = nowSeconds();
    store_.addPhoto(photo);
    sendJson(res, 200, "{\"id\":" + jsonString(photo.id) + "}");
}

}  // namespace server
