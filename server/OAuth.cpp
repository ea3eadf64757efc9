// Sign-in for native programs: the authorization code flow with PKCE (S256)
// and a loopback redirect, as a desktop game does it through the browser, or
// the phone app's registered private-use-scheme redirect.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "server/Crypto.h"
#include "server/Html.h"
#include "server/Service.h"

namespace server {
namespace {

// name is the word a client sends and a token carries; description is what the player reads on the
// consent page.
struct ScopeInfo {
    const char* name;
    const char* description;
};
// checkAuthorize refuses a name that is not in this table. A route that demands a new scope
// therefore needs an entry here first, or no sign-in could ask for it.
const ScopeInfo kScopes[] = {
    {"public_profile", "See your name and picture"},
    {"email", "See your e-mail address"},
    {"user_friends", "See which of your friends play and their scores"},
    {"user_games_activity", "See your game activity"},
    {"publish_actions", "Post your scores and share pictures for you"},
    {"games", "Submit your scores to the leaderboard and read it"},
};

// Compares whole names, case included. The pointer refers to the static table, so it stays valid,
// and it is null for an unknown name.
const ScopeInfo* findScope(const std::string& name) {
    for (const ScopeInfo& s : kScopes) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

// Both bounds are inclusive. It serves three uses: the challenge with exactly 43 characters, the
// verifier with 43 to 128, and single path characters with 1 and 1. The letters, digits, hyphen
// and underscore of base64url are all within the set.
bool unreservedText(const std::string& text, size_t minSize, size_t maxSize) {
    if (text.size() < minSize || text.size() > maxSize) return false;
    for (char ch : text) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                  ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// Only the loopback addresses, any port, and exactly the application's path:
// nothing else can receive the code on the player's own machine.
bool loopbackRedirectMatches(const std::string& uri, const std::string& path) {
    std::string rest;
    // Each prefix ends in the colon before the port, so an address without a port does not match,
    // and neither does the name localhost. At most one prefix can fit; what follows it, such as
    // "5000/cb", is left in rest.
    for (const char* prefix : {"http://127.0.0.1:", "http://[::1]:"}) {
        std::string p = prefix;
        if (uri.compare(0, p.size(), p) == 0) rest = uri.substr(p.size());
    }
    if (rest.empty()) return false;
    size_t digits = 0;
    long port = 0;
    // Stopping after five digits keeps port from overflowing. For 123456 the sixth digit stays in
    // the remainder, where it has to match the start of the path.
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 5) {
        port = port * 10 + (rest[digits] - '0');
        ++digits;
    }
    // A leading zero is refused, so a port has just one spelling; 80000 has five digits but fails
    // the upper bound.
    if (digits == 0 || port < 1 || port > 65535 || rest[0] == '0') return false;
    // This compares the whole remainder, so with the path "/cb" neither "5000/cb/" nor
    // "5000/cb?x=1" matches.
    return rest.substr(digits) == path;
}

std::string formActionSource(const std::string& uri) {
    // The loopback redirect with its port and path is a source CSP can name.
    // CSP has no syntax for an IPv6 host (Chromium drops such a source), so
    // [::1] can only be let through by its scheme; and a private-use
    // redirect by its scheme, which only the phone app claims.
    if (uri.compare(0, 17, "http://127.0.0.1:") == 0) return uri;
    if (uri.compare(0, 13, "http://[::1]:") == 0) return "http:";
    size_t colon = uri.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    return uri.substr(0, colon + 1);
}

std::string oauthErrorText(const std::string& text) {
    std::string out = text;
    for (char& ch : out) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool allowed = (c >= 0x20 && c <= 0x21) || (c >= 0x23 && c <= 0x5b) || (c >= 0x5d && c <= 0x7e);
        if (!allowed) ch = '?';
    }
    return out;
}

// Checks the form of a private-scheme redirect: "com.example.game:/signin" passes, while an http
// or https address fails because its scheme has no dot. checkAuthorize does not call this; it
// compares a request's address with the registered one byte for byte.
bool appRedirectValid(const std::string& uri) {
    if (uri.size() > 200) return false;
    size_t colon = uri.find(':');
    // A colon in first place would mean an empty scheme; refusing it here lets the next test read
    // the first and last character.
    if (colon == std::string::npos || colon == 0) return false;
    std::string scheme = uri.substr(0, colon);
    // Lower case only: the phone matches its intent filter's scheme exactly.
    if (!(scheme[0] >= 'a' && scheme[0] <= 'z') || scheme.find('.') == std::string::npos ||
        scheme.back() == '.' || scheme.find("..") != std::string::npos)
        return false;
    for (char ch : scheme) {
        if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+'))
            return false;
    }
    // "scheme:/path": one slash, so there is no authority to confuse with a host.
    std::string path = uri.substr(colon + 1);
    // The size test comes first so that path[0] and back() exist. It also refuses a lone slash.
    if (path.size() < 2 || path[0] != '/' || path.back() == '/' || path.find("//") != std::string::npos)
        return false;
    for (char ch : path) {
        // With only slashes and unreserved characters left, the address has no question mark, hash
        // or percent sign, so withQuery can append its own query.
        if (ch != '/' && !unreservedText(std::string(1, ch), 1, 1)) return false;
    }
    return true;
}

// Filled step by step by checkAuthorize. redirectUri may be sent to the browser only after
// Redirect or Ok; after ShowPage it can hold an address that was just refused.
struct AuthorizeRequest {
    App app;
    std::string redirectUri;
    // After Ok this is normalised: known names, no duplicates, single spaces between them, and at
    // least one name.
    std::string scope;
    std::string state;
    std::string challenge;
    // Keeps an empty state apart from an absent one, so that a client which sent an empty state
    // gets it back.
    bool stateGiven = false;
};

namespace {

// ShowPage means that there is no accepted address to send the browser to, so the player sees the
// problem here. Redirect means that the address was accepted and the application is told.
enum class AuthorizeCheck { Ok, ShowPage, Redirect };

// These may each appear once at most. The first two have already been checked by the time the list
// is walked, because a repeated one must not lead to a redirect.
const char* const kAuthorizeParams[] = {"client_id", "redirect_uri",   "response_type",        "scope",
                                        "state",     "code_challenge", "code_challenge_method"};

// The order is the rule here: first the application, then the redirect address, then everything
// else. Until both are accepted, failures return ShowPage and set only description; later ones
// also set error, the code that goes back to the application. Moving a Redirect case above the
// address check would send browsers to unchecked addresses.
AuthorizeCheck checkAuthorize(Store& store, const Form& params, AuthorizeRequest& out, std::string& error,
                              std::string& description) {
    bool repeated = false;
    std::string clientId = formValue(params, "client_id", &repeated);
    if (clientId.empty() || repeated) {
        description =
            "The sign-in link has no application (client_id). Start the sign-in from the game again.";
        return AuthorizeCheck::ShowPage;
    }
    std::optional<App> app = clientId.size() <= 200 ? store.app(clientId) : std::nullopt;
    if (!app) {
        description = "The sign-in link names an application this server does not know.";
        return AuthorizeCheck::ShowPage;
    }
    out.app = *app;
    out.redirectUri = formValue(params, "redirect_uri", &repeated);
    // The phone's redirect only exactly as registered: nothing else may receive the code.
    bool trusted = loopbackRedirectMatches(out.redirectUri, app->redirectPath) ||
                   (!app->appRedirect.empty() && out.redirectUri == app->appRedirect);
    if (repeated || !trusted) {
        description = "The sign-in link asks to send you to an address this application may not use.";
        return AuthorizeCheck::ShowPage;
    }
    // From here on errors go back to the application.
    out.state = formValue(params, "state", &repeated);
    // State is recorded before the remaining checks so that their error redirects can carry it
    // back, which lets the application match the answer to its request.
    out.stateGiven = params.count("state") > 0;
    for (const char* name : kAuthorizeParams) {
        if (params.count(name) > 1) {
            error = "invalid_request";
            description = std::string("parameter ") + name + " given more than once";
            return AuthorizeCheck::Redirect;
        }
    }
    std::string responseType = formValue(params, "response_type");
    if (responseType.empty()) {
        error = "invalid_request";
        description = "response_type is missing";
        return AuthorizeCheck::Redirect;
    }
    if (responseType != "code") {
        error = "unsupported_response_type";
        description = "only response_type=code is supported";
        return AuthorizeCheck::Redirect;
    }
    out.challenge = formValue(params, "code_challenge");
    std::string method = formValue(params, "code_challenge_method");
    if (out.challenge.empty()) {
        error = "invalid_request";
        description = "code_challenge is required (PKCE)";
        return AuthorizeCheck::Redirect;
    }
    // A missing method is refused too. In PKCE leaving it out means the plain method, which this
    // server does not support.
    if (method != "S256") {
        error = "invalid_request";
        description = "code_challenge_method must be S256";
        return AuthorizeCheck::Redirect;
    }
    // A SHA-256 hash has 32 bytes, or 256 bits; at 6 bits a character, base64url without padding
    // needs 43.
    if (!unreservedText(out.challenge, 43, 43)) {
        error = "invalid_request";
        description = "code_challenge must be the 43-character base64url SHA-256 of the verifier";
        return AuthorizeCheck::Redirect;
    }
    std::string scope = formValue(params, "scope");
    std::vector<std::string> names;
    size_t start = 0;
    // Splits at spaces, skips the empty pieces that doubled spaces leave, and keeps the first of
    // any duplicates: "email  games email" becomes "email games". One unknown name fails the whole
    // request.
    while (start < scope.size()) {
        size_t end = scope.find(' ', start);
        if (end == std::string::npos) end = scope.size();
        std::string name = scope.substr(start, end - start);
        if (!name.empty()) {
            if (!findScope(name)) {
                error = "invalid_scope";
                description = "unknown scope " + name.substr(0, 40);
                return AuthorizeCheck::Redirect;
            }
            bool seen = false;
            for (const std::string& n : names) seen = seen || n == name;
            if (!seen) names.push_back(name);
        }
        // For the last name end is the text's size, so start moves past it and the loop ends.
        start = end + 1;
    }
    // A request without a scope asks for the name and picture only, so the consent page has
    // something to list.
    if (names.empty()) names.push_back("public_profile");
    out.scope.clear();
    for (const std::string& n : names) out.scope += (out.scope.empty() ? "" : " ") + n;
    return AuthorizeCheck::Ok;
}

// Expects an address without a query, since the first separator is a question mark in any case.
// Names and values are encoded here, so callers pass them raw; encoding them beforehand would do
// it twice.
std::string withQuery(const std::string& uri,
                      const std::vector<std::pair<std::string, std::string>>& params) {
    std::string out = uri;
    char sep = '?';
    for (const auto& p : params) {
        out += sep + urlEncode(p.first) + "=" + urlEncode(p.second);
        sep = '&';
    }
    return out;
}

void redirect(http::Response& res, const std::string& to) {
    res.status = 303;
    res.set_header("Location", to);
    res.set_header("Cache-Control", "no-store");
}

void redirectError(http::Response& res, const AuthorizeRequest& a, const std::string& error,
                   const std::string& description) {
    std::vector<std::pair<std::string, std::string>> params = {
        {"error", error}, {"error_description", oauthErrorText(description)}};
    if (a.stateGiven) params.emplace_back("state", a.state);
    redirect(res, withQuery(a.redirectUri, params));
}

std::string appTitle(const App& app) { return app.name.empty() ? app.id : app.name; }

// Carries the whole request through the sign-in and consent forms, so the server need not remember
// a half-finished sign-in. The fields come back from the browser and go through checkAuthorize
// again. Response type and method can be constants because no other values pass that check.
std::string authorizeFields(const AuthorizeRequest& a) {
    std::string out = hiddenField("client_id", a.app.id) + hiddenField("redirect_uri", a.redirectUri) +
                      hiddenField("response_type", "code") + hiddenField("scope", a.scope) +
                      hiddenField("code_challenge", a.challenge) +
                      hiddenField("code_challenge_method", "S256");
    if (a.stateGiven) out += hiddenField("state", a.state);
    return out;
}

// The same request as a link, used to come back after signing up. It has to carry the same
// parameters as authorizeFields, or the sign-in would not survive the detour.
std::string authorizeQuery(const AuthorizeRequest& a) {
    std::vector<std::pair<std::string, std::string>> params = {
        {"client_id", a.app.id}, {"redirect_uri", a.redirectUri}, {"response_type", "code"},
        {"scope", a.scope},      {"code_challenge", a.challenge}, {"code_challenge_method", "S256"}};
    if (a.stateGiven) params.emplace_back("state", a.state);
    return withQuery("/oauth/authorize", params);
}

std::string tokenError(const std::string& error, const std::string& description) {
    return "{\"error\":" + jsonString(error) +
           ",\"error_description\":" + jsonString(oauthErrorText(description)) + "}";
}

// 401 invalid_client, with the challenge of the one client authentication
// we know: HTTP Basic with the client id and an empty password.
void invalidClient(http::Response& res, const std::string& description) {
    res.set_header("WWW-Authenticate", "Basic realm=\"kavrel2048\", charset=\"UTF-8\"");
    sendJson(res, 401, tokenError("invalid_client", description));
}

enum class BasicClient { None, Id, Broken };

// The client id of an "Authorization: Basic" header (RFC 6749 2.3.1: id and
// password, each form-encoded). Our clients are public: they have no
// password, so a non-empty one is refused as a wrong one would be.
BasicClient basicClient(const http::Request& req, std::string& id) {
    if (!req.has_header("Authorization")) return BasicClient::None;
    const std::string& value = req.get_header_value("Authorization");
    if (value.size() < 6 || !std::equal(value.begin(), value.begin() + 6, "basic ", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
        return BasicClient::None;
    }
    std::optional<std::string> decoded = base64Decode(value.substr(6));
    if (!decoded) return BasicClient::Broken;
    size_t colon = decoded->find(':');
    if (colon == std::string::npos || colon + 1 != decoded->size()) return BasicClient::Broken;
    id = urlDecode(decoded->substr(0, colon), true);
    return id.empty() ? BasicClient::Broken : BasicClient::Id;
}

}  // namespace

void Service::authorizeSignInForm(http::Response& res, int status, const AuthorizeRequest& a,
                                  const std::string& csrf, const std::string& problem,
                                  const std::string& name) {
    std::string body = "<h1>Sign in</h1><div class=\"card\"><p>Sign in to continue to <strong>" +
                       htmlEscape(appTitle(a.app)) + "</strong>.</p>";
    if (!problem.empty()) body += "<p class=\"error\" role=\"alert\">" + htmlEscape(problem) + "</p>";
    body += "<form method=\"post\" action=\"/oauth/authorize\">" + authorizeFields(a) +
            hiddenField("csrf", csrf) + hiddenField("action", "signin") +
            "<label for=\"name\">Name</label><input type=\"text\" id=\"name\" name=\"name\" required "
            "autocomplete=\"username\" autocapitalize=\"none\" value=\"" +
            htmlEscape(name) +
            "\"><label for=\"password\">Password</label><input type=\"password\" id=\"password\" "
            "name=\"password\" required autocomplete=\"current-password\">"
            "<button type=\"submit\" id=\"signin\">Sign in</button></form>";
    if (options_.openSignup) {
        body += "<p>New here? <a id=\"signup-link\" href=\"" +
                htmlEscape("/signup?return=" + urlEncode(authorizeQuery(a))) + "\">Create an account</a></p>";
    }
    body += "</div>";
    page(res, status, "Sign in", body, std::nullopt, csrf, formActionSource(a.redirectUri));
}

void Service::consentForm(http::Response& res, const AuthorizeRequest& a, const User& user,
                          const std::string& csrf) {
    std::string list;
    size_t start = 0;
    while (start < a.scope.size()) {
        size_t end = a.scope.find(' ', start);
        if (end == std::string::npos) end = a.scope.size();
        const ScopeInfo* info = findScope(a.scope.substr(start, end - start));
        if (info) list += "<li>" + htmlEscape(info->description) + "</li>";
        start = end + 1;
    }
    std::string body = "<h1>Allow access?</h1><div class=\"card\"><p><strong>" + htmlEscape(appTitle(a.app)) +
                       "</strong> asks to use your account <strong>" + htmlEscape(user.name) +
                       "</strong> to:</p><ul class=\"scopes\">" + list +
                       "</ul><form method=\"post\" action=\"/oauth/authorize\">" + authorizeFields(a) +
                       hiddenField("csrf", csrf) +
                       "<button type=\"submit\" name=\"action\" value=\"allow\" id=\"allow\">Allow</button>"
                       "<button type=\"submit\" name=\"action\" value=\"deny\" id=\"deny\" "
                       "class=\"secondary\">Deny</button></form><p class=\"muted\">After this you go back to "
                       "the game.</p></div>";
    page(res, 200, "Allow access", body, user, csrf, formActionSource(a.redirectUri));
}

void Service::signInProblemPage(http::Response& res, int status, const std::string& message,
                                const std::string& csrf, const std::optional<User>& user) {
    page(res, status, "Sign-in problem",
         "<h1>Sign-in problem</h1><div class=\"card\"><p class=\"error\">" + htmlEscape(message) +
             "</p><p>Go back to the game and start the sign-in again.</p></div>",
         user, csrf);
}

void Service::issueCode(http::Response& res, const AuthorizeRequest& a, const User& user) {
    std::string code = randomToken(32);
    CodeGrant grant{a.app.id, user.id, a.redirectUri, a.scope, a.challenge};
    store_.storeCode(sha256Hex(code), grant, nowSeconds() + kCodeSeconds);
    std::vector<std::pair<std::string, std::string>> params = {{"code", code}};
    if (a.stateGiven) params.emplace_back("state", a.state);
    redirect(res, withQuery(a.redirectUri, params));
}

bool Service::acceptAuthorize(const Form& params, AuthorizeRequest& a, http::Response& res,
                              const std::string& csrf, const std::optional<User>& user) {
    std::string error, description;
    switch (checkAuthorize(store_, params, a, error, description)) {
        case AuthorizeCheck::ShowPage:
            signInProblemPage(res, 400, description, csrf, user);
            return false;
        case AuthorizeCheck::Redirect:
            redirectError(res, a, error, description);
            return false;
        case AuthorizeCheck::Ok:
            break;
    }
    return true;
}

void Service::authorizePage(const http::Request& req, http::Response& res) {
    std::string csrf = csrfToken(req, res);
    std::optional<User> user = signedInUser(req);
    Form params(req.params.begin(), req.params.end());
    AuthorizeRequest a;
    if (!acceptAuthorize(params, a, res, csrf, user)) return;
    if (user) return consentForm(res, a, *user, csrf);
    authorizeSignInForm(res, 200, a, csrf, "", "");
}

void Service::authorizeForm(const http::Request& req, http::Response& res) {
    std::string body;
    BodyRead read = readBody(req, kFormLimit, body);
    std::string csrf = csrfToken(req, res);
    std::optional<User> user = signedInUser(req);
    Form form;
    if (read != BodyRead::Ok || !parseForm(body, form)) {
        return signInProblemPage(res, read == BodyRead::TooLarge ? 413 : 400, "The form could not be read.",
                                 csrf, user);
    }
    AuthorizeRequest a;
    if (!acceptAuthorize(form, a, res, csrf, user)) return;
    std::string action = formValue(form, "action");
    if (!csrfValid(req, form, action == "signin")) {
        return signInProblemPage(res, 403, "This form has expired or did not come from this site.", csrf,
                                 user);
    }
    if (action == "signin") {
        std::string name = formValue(form, "name");
        std::string problem;
        int64_t retryAfter = 0;
        std::optional<User> signedIn =
            checkSignIn(name, formValue(form, "password"), clientOf(req), problem, retryAfter);
        if (!signedIn) {
            if (retryAfter > 0) res.set_header("Retry-After", std::to_string(retryAfter));
            return authorizeSignInForm(res, retryAfter > 0 ? 429 : 401, a, csrf, problem, name);
        }
        std::string session = startSession(res, signedIn->id);
        return consentForm(res, a, *signedIn, sessionFormToken(session));
    }
    if (action != "allow" && action != "deny")
        return signInProblemPage(res, 400, "Unknown choice.", csrf, user);
    if (!user) return authorizeSignInForm(res, 401, a, csrf, "Sign in first.", "");
    if (action == "deny") return redirectError(res, a, "access_denied", "the player did not allow access");
    issueCode(res, a, *user);
}

void Service::tokenExchange(const http::Request& req, http::Response& res) {
    std::string body;
    Form form;
    if (readBody(req, kFormLimit, body) != BodyRead::Ok || !parseForm(body, form)) {
        return sendJson(res, 400, tokenError("invalid_request", "the form could not be read"));
    }
    for (const char* name : {"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}) {
        if (form.count(name) > 1) {
            return sendJson(res, 400,
                            tokenError("invalid_request", std::string(name) + " given more than once"));
        }
    }
    std::string grantType = formValue(form, "grant_type");
    if (grantType.empty()) return sendJson(res, 400, tokenError("invalid_request", "grant_type is missing"));
    if (grantType != "authorization_code") {
        return sendJson(res, 400, tokenError("unsupported_grant_type", "only authorization_code"));
    }
    std::string clientId = formValue(form, "client_id");
    std::string basicId;
    switch (basicClient(req, basicId)) {
        case BasicClient::Broken:
            return invalidClient(res, "the Basic credentials are not a client id with an empty password");
        case BasicClient::Id:
            if (!clientId.empty() && clientId != basicId) {
                return sendJson(res, 400,
                                tokenError("invalid_request", "client_id differs from the Basic one"));
            }
            clientId = basicId;
            break;
        case BasicClient::None:
            break;
    }
    if (clientId.empty()) return sendJson(res, 400, tokenError("invalid_request", "client_id is missing"));
    if (clientId.size() > 200 || !store_.app(clientId)) return invalidClient(res, "unknown client_id");
    std::string code = formValue(form, "code");
    std::string redirectUri = formValue(form, "redirect_uri");
    std::string verifier = formValue(form, "code_verifier");
    for (const auto& required : {std::make_pair("code", &code), std::make_pair("redirect_uri", &redirectUri),
                                 std::make_pair("code_verifier", &verifier)}) {
        if (required.second->empty()) {
            return sendJson(res, 400,
                            tokenError("invalid_request", std::string(required.first) + " is missing"));
        }
    }
    CodeGrant grant;
    int64_t now = nowSeconds();
    std::string token = randomToken(32);
    std::string refused;
    auto refusal = [&](const CodeGrant& g) -> std::string {
        if (g.appId != clientId) return "the code belongs to another client";
        if (g.redirectUri != redirectUri) return "redirect_uri differs from the one signed in with";
        if (!unreservedText(verifier, 43, 128) || !equalSecrets(base64Url(sha256(verifier)), g.challenge))
            return "code_verifier does not match code_challenge";
        return std::string();
    };
    Store::CodeState state = store_.redeemCode(sha256Hex(code), now, refusal, sha256Hex(token),
                                               now + kTokenSeconds, grant, refused);
    if (state != Store::CodeState::Valid) {
        const char* why = state == Store::CodeState::Expired    ? "the code has expired"
                          : state == Store::CodeState::Replayed ? "the code was already used"
                                                                : "unknown code";
        return sendJson(res, 400, tokenError("invalid_grant", why));
    }
    if (!refused.empty()) return sendJson(res, 400, tokenError("invalid_grant", refused));
    res.set_header("Pragma", "no-cache");
    sendJson(res, 200,
             "{\"access_token\":" + jsonString(token) + ",\"token_type\":\"Bearer\",\"expires_in\":" +
                 std::to_string(kTokenSeconds) + ",\"scope\":" + jsonString(grant.scope) +
                 ",\"user_id\":" + jsonString(std::to_string(grant.userId)) + "}");
}

void Service::tokenRevoke(const http::Request& req, http::Response& res) {
    std::string body;
    Form form;
    if (readBody(req, kFormLimit, body) != BodyRead::Ok || !parseForm(body, form)) {
        return sendJson(res, 400, tokenError("invalid_request", "the form could not be read"));
    }
    std::string token = formValue(form, "token");
    if (token.empty()) return sendJson(res, 400, tokenError("invalid_request", "token is missing"));
    // Unknown tokens get the same answer: revoking tells nobody what exists.
    store_.revokeToken(sha256Hex(token));
    sendJson(res, 200, "{}");
}

}  // namespace server
