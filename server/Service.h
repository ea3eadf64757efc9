// The routes of the online services: feedback, sign-in, the graph API, the
// leaderboards and the web pages, all over one store.
#pragma once

#include <optional>
#include <string>

#include "server/Store.h"
#include "server/Web.h"

namespace server {

struct ServiceOptions {
    std::string publicUrl;  // how browsers reach us, for absolute links
    bool openSignup = false;
    bool secureCookies = false;
};

class Service {
public:
    Service(Store& store, ServiceOptions options) : store_(store), options_(std::move(options)) {}
    void install(http::Routes& server);

    static constexpr size_t kFeedbackLimit = 64 * 1024;
    static constexpr size_t kPhotoLimit = 8 * 1024 * 1024;
    // What an upload route reads: the picture and the form around it.
    static constexpr size_t kUploadLimit = kPhotoLimit + 68 * 1024;
    static constexpr int64_t kCodeSeconds = 60;
    static constexpr int64_t kTokenSeconds = 180LL * 86400;
    static constexpr int64_t kSessionSeconds = 30LL * 86400;
    static constexpr int64_t kMaxScore = 4000000;

private:
    void installFeedback(http::Routes& server);
    void installOAuth(http::Routes& server);
    void installGraph(http::Routes& server);
    void installGames(http::Routes& server);
    void installPages(http::Routes& server);

    // The token of a graph or games request, with `scope` when it is not
    // empty; otherwise the error reply is written and nothing returned.
    std::optional<TokenInfo> tokenFor(const http::Request& req, http::Response& res,
                                      const std::string& scope);

    // Browser side.
    std::optional<User> signedInUser(const http::Request& req);
    // The form token of this browser, set as a cookie when it has none yet.
    std::string csrfToken(const http::Request& req, http::Response& res);
    bool csrfValid(const http::Request& req, const Form& form);
    void startSession(http::Response& res, int64_t userId);
    void endSession(const http::Request& req, http::Response& res);
    std::string cookieFlags(bool strict) const;
    // Counts a failed sign-in; "" when the attempt may go on, else why not.
    std::string signInBlocked(const std::string& name, const std::string& address);
    std::optional<User> checkSignIn(const std::string& name, const std::string& password,
                                    const std::string& address, std::string& problem, bool& limited);
    void page(http::Response& res, int status, const std::string& title, const std::string& body,
              const std::optional<User>& user, const std::string& csrf);

    Store& store_;
    ServiceOptions options_;
};

// Loopback redirect rule of the sign-in: http://127.0.0.1:PORT/PATH or
// http://[::1]:PORT/PATH with exactly the application's path.
bool loopbackRedirectMatches(const std::string& uri, const std::string& path);
// What a phone app may register as its redirect: a private-use scheme with a
// dot in it (the app's reverse domain name), ":/" and a plain path, no
// authority, query or fragment.
bool appRedirectValid(const std::string& uri);

int64_t nowSeconds();
int64_t nowMicros();

}  // namespace server
