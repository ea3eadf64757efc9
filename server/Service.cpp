#include "server/Service.h"

#include <chrono>
#include <cstring>

#include "server/Crypto.h"
#include "server/Html.h"

namespace server {
namespace {

const char* const kSessionCookie = "k2048_session";
const char* const kCsrfCookie = "k2048_csrf";

}  // namespace

std::string plainError(const std::string& message) { return "{\"error\":" + jsonString(message) + "}"; }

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

Service::Service(Store& store, ServiceOptions options) : store_(store), options_(std::move(options)) {
    formSecret_ = store_.serverSecret("form-token", randomToken(32));
    dummyPasswordHash();  // made now, not in the first sign-in of an unknown name
}

std::optional<User> verifySignIn(Store& store, const std::string& name, const std::string& password) {
    std::optional<User> user = validUserName(name) ? store.userByName(name) : std::nullopt;
    std::optional<std::string> hash;
    if (user) hash = store.passwordHash(user->id);
    if (checkPasswordOrDummy(hash, password)) return user;
    return std::nullopt;
}

std::string waitText(int64_t seconds) {
    if (seconds < 120) return "Wait " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    return "Wait " + std::to_string((seconds + 59) / 60) + " minutes";
}

void Service::install(http::Routes& server) {
    for (const RouteEntry& route : routeTable()) {
        auto handler = [this, run = route.handler](const http::Request& req, http::Response& res) {
            (this->*run)(req, res);
        };
        if (route.bodyLimit == 0) {
            server.Get(route.pattern, handler);
        } else {
            server.Post(route.pattern, http::Body(route.bodyLimit, route.pool), handler);
        }
    }
    // A path or query that is not text is refused before any route sees it.
    server.set_pre_routing_handler(refusedAsNotText);
    server.set_exception_handler([](const http::Request&, http::Response& res, std::exception_ptr error) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            what = e.what();
            if (e.kind() == DbError::Kind::Unavailable) {
                // Not the request's fault: sent again a moment later, here or
                // to another process, it may well succeed.
                std::fprintf(stderr, "kavrel2048-server: database unavailable: %s\n", what.c_str());
                res.status = 503;
                res.set_header("Retry-After", "2");
                res.set_content(plainError("the database is unavailable, try again later"),
                                "application/json");
                return;
            }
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

// Lax still sends the session cookie when a link from another site is followed; Strict, used for
// the CSRF cookie, does not. Secure is optional because it keeps a cookie off plain HTTP.
std::string Service::cookieFlags(bool strict) const {
    std::string flags = "; Path=/; HttpOnly; SameSite=";
    flags += strict ? "Strict" : "Lax";
    if (options_.secureCookies) flags += "; Secure";
    return flags;
}

std::string Service::clientOf(const http::Request& req) const {
    std::vector<std::string> forwarded;
    auto range = req.headers.equal_range("X-Forwarded-For");
    for (auto it = range.first; it != range.second; ++it) forwarded.push_back(it->second);
    return clientAddress(req.remote_addr, forwarded, options_.trustedProxies);
}

std::string Service::sessionFormToken(const std::string& sessionCookie) const {
    return base64Url(hmacSha256(formSecret_, "session\n" + sessionCookie));
}

std::string Service::csrfToken(const http::Request& req, http::Response& res) {
    std::optional<std::string> session = cookie(req, kSessionCookie);
    if (session && signedInUser(req)) return sessionFormToken(*session);
    // Before there is a session: a random value in a cookie and, in the form,
    // our signature of it. A cookie planted by a neighbouring site comes
    // without a signature it could make.
    std::optional<std::string> nonce = cookie(req, kCsrfCookie);
    if (!nonce || nonce->size() != 43) {
        nonce = randomToken(32);
        res.set_header("Set-Cookie", std::string(kCsrfCookie) + "=" + *nonce + cookieFlags(true));
    }
    return base64Url(hmacSha256(formSecret_, "pre-session\n" + *nonce));
}

bool Service::sameOrigin(const http::Request& req) const {
    // Browsers since 2019-2023 say where a request comes from; our forms
    // only ever post to their own origin. A client that sends neither header
    // is not a browser a forged page could drive, so it is let through.
    if (req.has_header("Sec-Fetch-Site")) return req.get_header_value("Sec-Fetch-Site") == "same-origin";
    if (!req.has_header("Origin")) return true;
    auto originOf = [](std::string url) {
        size_t scheme = url.find("://");
        if (scheme == std::string::npos) return std::string();
        size_t path = url.find('/', scheme + 3);
        if (path != std::string::npos) url.resize(path);
        for (const char* port : {"http://", "https://"}) {
            std::string standard = std::string(port) == "http://" ? ":80" : ":443";
            if (url.compare(0, std::strlen(port), port) == 0 && url.size() > standard.size() &&
                url.compare(url.size() - standard.size(), standard.size(), standard) == 0) {
                url.resize(url.size() - standard.size());
            }
        }
        for (char& ch : url) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return url;
    };
    std::string origin = originOf(req.get_header_value("Origin"));
    if (origin.empty()) return false;
    if (origin == originOf(options_.publicUrl)) return true;
    // Reached under another name than the public URL's: the browser names
    // the host it sends the form to, which no other site's page can change.
    std::string host = req.get_header_value("Host");
    for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return !host.empty() && origin.compare(origin.find("://") + 3, std::string::npos, host) == 0;
}

bool Service::csrfValid(const http::Request& req, const Form& form, bool signInForm) {
    if (!sameOrigin(req)) return false;
    bool repeated = false;
    std::string sent = formValue(form, "csrf", &repeated);
    if (repeated || sent.empty()) return false;
    std::optional<std::string> session = cookie(req, kSessionCookie);
    if (session && !session->empty() && signedInUser(req) && equalSecrets(sessionFormToken(*session), sent))
        return true;
    if (!signInForm) return false;
    std::optional<std::string> nonce = cookie(req, kCsrfCookie);
    return nonce && nonce->size() == 43 &&
           equalSecrets(base64Url(hmacSha256(formSecret_, "pre-session\n" + *nonce)), sent);
}

std::string Service::startSession(http::Response& res, int64_t userId) {
    std::string token = randomToken(32);
    store_.createSession(sha256Hex(token), userId, nowSeconds() + kSessionSeconds);
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + cookieFlags(false) +
                                     "; Max-Age=" + std::to_string(kSessionSeconds));
    return token;
}

void Service::endSession(const http::Request& req, http::Response& res) {
    std::optional<std::string> value = cookie(req, kSessionCookie);
    if (value && !value->empty()) store_.endSession(sha256Hex(*value));
    res.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + cookieFlags(false) + "; Max-Age=0");
}

std::optional<User> Service::checkSignIn(const std::string& name, const std::string& password,
                                         const std::string& address, std::string& problem,
                                         int64_t& retryAfter) {
    retryAfter = 0;
    int64_t now = nowSeconds();
    std::string from = addressKey(address);
    // Counted before the password is looked at: guesses sent all at once
    // are held to the same number as guesses sent one by one.
    std::vector<ThrottleKey> keys = {
        // The name as typed may be any bytes: its hash keeps the key plain text.
        {"signin:" + sha256Hex(nameKey(name)).substr(0, 32) + "@" + from, kNameAtAddressBackoff, true},
        {"signin-from:" + from, kAddressBackoff, false}};
    retryAfter = store_.claimAttempt(keys, now);
    if (retryAfter > 0) {
        problem = "Too many failed sign-in attempts. " + waitText(retryAfter) + ", then try again.";
        return std::nullopt;
    }
    std::optional<User> user = verifySignIn(store_, name, password);
    if (user) {
        store_.attemptSucceeded(keys, now);
        return user;
    }
    problem = "That name and password do not match.";
    return std::nullopt;
}

void Service::page(http::Response& res, int status, const std::string& title, const std::string& body,
                   const std::optional<User>& user, const std::string& csrf, const std::string& formTarget) {
    res.status = status;
    // A 401 names its scheme; ours is the session cookie the sign-in form gives.
    if (status == 401)
        res.set_header("WWW-Authenticate", "Cookie realm=\"kavrel2048\", form-action=\"/signin\"");
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; form-action 'self'" +
                       (formTarget.empty() ? std::string() : " " + formTarget) +
                       "; frame-ancestors 'none'; base-uri 'none'");
    // Our own form posts then carry our origin, which is checked; other sites get no referrer.
    res.set_header("Referrer-Policy", "same-origin");
    res.set_content(htmlPage(title, body, user ? user->name : std::string(), csrf),
                    "text/html; charset=utf-8");
}

}  // namespace server
