#include "server/Service.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <cstring>

#include "server/Crypto.h"
#include "server/Html.h"

namespace server {
namespace {

const char* const kSessionCookie = "k2048_session";
const char* const kCsrfCookie = "k2048_csrf";

// Sign-in failures allowed in the window, per account and per address.
constexpr int64_t kFailureWindow = 15 * 60;
constexpr int64_t kFailuresPerAccount = 5;
constexpr int64_t kFailuresPerAddress = 20;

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
        if (!member->value.IsString()) {
            why = std::string("field ") + field + " is not a string";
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

std::string plainError(const std::string& message) { return "{\"error\":" + jsonString(message) + "}"; }

}  // namespace

int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Service::install(http::Routes& server) {
    installFeedback(server);
    installOAuth(server);
    installGraph(server);
    installGames(server);
    installPages(server);
    server.set_exception_handler([](const http::Request&, http::Response& res, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "kavrel2048-server: request failed: %s\n", what.c_str());
        res.status = 500;
        res.set_content(plainError("the server could not complete the request"), "application/json");
    });
    server.set_error_handler([](const http::Request&, http::Response& res) {
        if (!res.body.empty()) return;
        const char* message = res.status == 404   ? "not found"
                              : res.status == 413 ? "body too large"
                              : res.status == 414 ? "request line too long"
                              : res.status == 431 ? "headers too large"
                              : res.status == 503 ? "busy, try again later"
                              : res.status == 505 ? "HTTP version not supported"
                                                  : "bad request";
        res.set_content(plainError(message), "application/json");
    });
}

void Service::installFeedback(http::Routes& server) {
    server.Post("/api/feedback", kFeedbackLimit, [this](const http::Request& req, http::Response& res) {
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
    });
}

std::optional<TokenInfo> Service::tokenFor(const http::Request& req, http::Response& res,
                                           const std::string& scope) {
    std::string token = bearerToken(req);
    if (token.empty()) {
        res.set_header("WWW-Authenticate", "Bearer");
        sendGraphError(res, 401, "An access token is required to request this resource.", "OAuthException",
                       190);
        return std::nullopt;
    }
    std::optional<TokenInfo> info = store_.token(sha256Hex(token), nowSeconds());
    if (!info) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        sendGraphError(res, 401, "The access token is not valid: unknown, expired or revoked.",
                       "OAuthException", 190);
        return std::nullopt;
    }
    if (!scope.empty() && !info->hasScope(scope)) {
        res.set_header("WWW-Authenticate", "Bearer error=\"insufficient_scope\", scope=\"" + scope + "\"");
        sendGraphError(res, 403, "Permission error: this needs the " + scope + " permission.",
                       "OAuthException", 200);
        return std::nullopt;
    }
    return info;
}

std::optional<User> Service::signedInUser(const http::Request& req) {
    std::optional<std::string> value = cookie(req, kSessionCookie);
    if (!value || value->empty() || value->size() > 100) return std::nullopt;
    std::optional<int64_t> id = store_.sessionUser(sha256Hex(*value), nowSeconds());
    if (!id) return std::nullopt;
    return store_.userById(*id);
}

std::string Service::cookieFlags(bool strict) const {
    std::string flags = "; Path=/; HttpOnly; SameSite=";
    flags += strict ? "Strict" : "Lax";
    if (options_.secureCookies) flags += "; Secure";
    return flags;
}

std::string Service::csrfToken(const http::Request& req, http::Response& res) {
    std::optional<std::string> value = cookie(req, kCsrfCookie);
    if (value && value->size() == 43) return *value;
    // One per browser; several tabs share it, and it changes when the browser
    // throws its cookies away.
    std::string fresh = randomToken(32);
    res.set_header("Set-Cookie", std::string(kCsrfCookie) + "=" + fresh + cookieFlags(true));
    return fresh;
}

bool Service::csrfValid(const http::Request& req, const Form& form) {
    std::optional<std::string> value = cookie(req, kCsrfCookie);
    bool repeated = false;
    std::string sent = formValue(form, "csrf", &repeated);
    return value && !value->empty() && !repeated && equalSecrets(*value, sent);
}

void Service::startSession(http::Response& res, int64_t userId) {
    std::string token = randomToken(32);
    store_.createSession(sha256Hex(token), userId, nowSeconds() + kSessionSeconds);
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + cookieFlags(false) +
                                     "; Max-Age=" + std::to_string(kSessionSeconds));
}

void Service::endSession(const http::Request& req, http::Response& res) {
    std::optional<std::string> value = cookie(req, kSessionCookie);
    if (value && !value->empty()) store_.endSession(sha256Hex(*value));
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + cookieFlags(false) + "; Max-Age=0");
}

std::optional<User> Service::checkSignIn(const std::string& name, const std::string& password,
                                         const std::string& address, std::string& problem, bool& limited) {
    limited = false;
    int64_t now = nowSeconds();
    std::string accountKey = "user:" + nameKey(name.substr(0, 64));
    std::string addressKey = "addr:" + address;
    if (store_.failuresSince(accountKey, now - kFailureWindow) >= kFailuresPerAccount ||
        store_.failuresSince(addressKey, now - kFailureWindow) >= kFailuresPerAddress) {
        limited = true;
        problem = "Too many failed sign-in attempts. Wait 15 minutes, then try again.";
        return std::nullopt;
    }
    std::optional<User> user = validUserName(name) ? store_.userByName(name) : std::nullopt;
    if (user && checkPassword(store_.passwordHash(user->id), password)) return user;
    store_.recordFailure(accountKey, now);
    store_.recordFailure(addressKey, now);
    problem = "That name and password do not match.";
    return std::nullopt;
}

void Service::page(http::Response& res, int status, const std::string& title, const std::string& body,
                   const std::optional<User>& user, const std::string& csrf) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; form-action 'self' "
                   "http://127.0.0.1:* http://[::1]:*; frame-ancestors 'none'; base-uri 'none'");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(htmlPage(title, body, user ? user->name : std::string(), csrf),
                    "text/html; charset=utf-8");
}

}  // namespace server
