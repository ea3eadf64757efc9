// The routes of the online services: feedback, sign-in, the graph API, the
// leaderboards and the web pages, all over one store.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "server/Address.h"
#include "server/RouteTable.h"
#include "server/Store.h"
#include "server/Web.h"

namespace server {

struct ServiceOptions {
    std::string publicUrl;  // how browsers reach us, for absolute links
    bool openSignup = false;
    bool secureCookies = false;
    // Peers whose X-Forwarded-For names the client (--trust-proxy).
    std::vector<Cidr> trustedProxies;
};

// The sign-in throttle. Per name and address: three failures cost nothing,
// the fourth makes the next try of that name from there wait 16 seconds, each
// further one twice as long, up to an hour. Per address, whatever the names:
// twenty, then five minutes after each. A right password from anywhere else
// is never held up by either. A name's failures are forgotten a day after
// the last one; an address's after an hour, so the typing slips of many
// players behind one address do not add up over a day.
constexpr Backoff kNameAtAddressBackoff{86400, 3, 3600};
constexpr Backoff kAddressBackoff{3600, 20, 300};
// New accounts one address may make per hour.
constexpr int64_t kSignupsPerHour = 5;

// The sign-in check: the user when `password` is theirs. A name that does
// not exist, or cannot exist, costs the same password hash as a wrong
// password, so the time taken tells nobody which names are taken.
std::optional<User> verifySignIn(Store& store, const std::string& name, const std::string& password);

struct AuthorizeRequest;
struct ScoresQuery;

class Service {
public:
    Service(Store& store, ServiceOptions options);
    void install(http::Routes& server);

    static constexpr size_t kFeedbackLimit = 64 * 1024;
    static constexpr size_t kFormLimit = 16 * 1024;
    // A leaderboard submission: the score goes in the query.
    static constexpr size_t kScoreLimit = 1024;
    static constexpr size_t kPhotoLimit = 8 * 1024 * 1024;
    // What an upload route reads: the picture and the form around it.
    static constexpr size_t kUploadLimit = kPhotoLimit + 68 * 1024;
    static constexpr int64_t kCodeSeconds = 60;
    static constexpr int64_t kTokenSeconds = 180LL * 86400;
    static constexpr int64_t kSessionSeconds = 30LL * 86400;
    static constexpr int64_t kMaxScore = 4000000;

private:
    friend const std::vector<RouteEntry>& routeTable();

    // The handlers, by area; routeTable() says which route runs which.
    // Feedback.cpp
    void feedbackPost(const http::Request& req, http::Response& res);
    // OAuth.cpp
    void authorizePage(const http::Request& req, http::Response& res);
    void authorizeForm(const http::Request& req, http::Response& res);
    void tokenExchange(const http::Request& req, http::Response& res);
    void tokenRevoke(const http::Request& req, http::Response& res);
    // Graph.cpp
    void graphMe(const http::Request& req, http::Response& res);
    void graphFriendScores(const http::Request& req, http::Response& res);
    void graphPostScore(const http::Request& req, http::Response& res);
    void graphPicture(const http::Request& req, http::Response& res);
    void graphPostPhoto(const http::Request& req, http::Response& res);
    // Games.cpp
    void gamesSubmitScore(const http::Request& req, http::Response& res);
    void gamesPublicScores(const http::Request& req, http::Response& res);
    void gamesPlayerScore(const http::Request& req, http::Response& res);
    // Pages.cpp
    void rootPage(const http::Request& req, http::Response& res);
    void signInPage(const http::Request& req, http::Response& res);
    void signInPost(const http::Request& req, http::Response& res);
    void signUpPage(const http::Request& req, http::Response& res);
    void signUpPost(const http::Request& req, http::Response& res);
    void signOutPost(const http::Request& req, http::Response& res);
    void accountPage(const http::Request& req, http::Response& res);
    void accountPicturePost(const http::Request& req, http::Response& res);
    void friendRequestPost(const http::Request& req, http::Response& res);
    void friendAnswerPost(const http::Request& req, http::Response& res);
    void friendRemovePost(const http::Request& req, http::Response& res);
    void leaderboardPage(const http::Request& req, http::Response& res);
    void photoPage(const http::Request& req, http::Response& res);
    void photoImage(const http::Request& req, http::Response& res);
    // Health.cpp
    void healthz(const http::Request& req, http::Response& res);
    void readyz(const http::Request& req, http::Response& res);

    // OAuth.cpp: the authorize pages and what they lead to.
    void authorizeSignInForm(http::Response& res, int status, const AuthorizeRequest& a,
                             const std::string& csrf, const std::string& problem, const std::string& name);
    void consentForm(http::Response& res, const AuthorizeRequest& a, const User& user,
                     const std::string& csrf);
    void signInProblemPage(http::Response& res, int status, const std::string& message,
                           const std::string& csrf, const std::optional<User>& user);
    void issueCode(http::Response& res, const AuthorizeRequest& a, const User& user);
    // Checks an authorize request; where it fails, answers it as the error
    // responses have it (a page when the redirect cannot be trusted).
    bool acceptAuthorize(const Form& params, AuthorizeRequest& a, http::Response& res,
                         const std::string& csrf, const std::optional<User>& user);

    // Games.cpp: the leaderboard named in the path, when the caller's
    // application owns it; and who asks about which leaderboard's scores
    // over which span. When any of it is wrong the answer has gone.
    std::optional<std::string> leaderboardOf(const http::Request& req, http::Response& res,
                                             const TokenInfo& token);
    bool scoresQuery(const http::Request& req, http::Response& res, ScoresQuery& query);

    // Pages.cpp
    void signInForm(http::Response& res, int status, const std::string& csrf, const std::string& back,
                    const std::string& problem, const std::string& name);
    void signUpForm(http::Response& res, int status, const std::string& csrf, const std::string& back,
                    const std::string& problem, const std::string& name, const std::string& email);
    // The friend forms: the other player by name, answered with the message
    // code `act` gives.
    void friendForm(
        const http::Request& req, http::Response& res,
        const std::function<std::string(const User& me, const User& other, const Form& form)>& act);
    // A photo is for its owner and the owner's friends; to anyone else it does not exist.
    std::optional<Photo> visiblePhoto(const http::Request& req, const std::optional<User>& user);

    // The token of a graph or games request, with `scope` when it is not
    // empty; otherwise the error reply is written and nothing returned.
    std::optional<TokenInfo> tokenFor(const http::Request& req, http::Response& res,
                                      const std::string& scope);

    // Browser side.
    std::optional<User> signedInUser(const http::Request& req);
    // The form token of this browser: bound to its session when it has one,
    // else to a server-signed value in a cookie, set when it has none yet.
    std::string csrfToken(const http::Request& req, http::Response& res);
    std::string sessionFormToken(const std::string& sessionCookie) const;
    // A form post from one of our own pages: same-origin by the browser's
    // word, and a token of this browser's session (or, for the sign-in and
    // sign-up forms, `signInForm`, of its signed pre-session cookie).
    bool csrfValid(const http::Request& req, const Form& form, bool signInForm = false);
    bool sameOrigin(const http::Request& req) const;
    // The new session's cookie value.
    std::string startSession(http::Response& res, int64_t userId);
    void endSession(const http::Request& req, http::Response& res);
    std::string cookieFlags(bool strict) const;
    std::string clientOf(const http::Request& req) const;
    // The throttled sign-in; on a refusal `problem` says why and `retryAfter`
    // (when not 0) how many seconds the client has to wait.
    std::optional<User> checkSignIn(const std::string& name, const std::string& password,
                                    const std::string& address, std::string& problem, int64_t& retryAfter);
    // `formTarget`: a CSP source the page's forms may also lead to (the
    // sign-in's redirect), beside our own origin.
    void page(http::Response& res, int status, const std::string& title, const std::string& body,
              const std::optional<User>& user, const std::string& csrf, const std::string& formTarget = "");

    Store& store_;
    ServiceOptions options_;
    std::string formSecret_;  // signs the form tokens; shared by every process on the database
};

// Loopback redirect rule of the sign-in: http://127.0.0.1:PORT/PATH or
// http://[::1]:PORT/PATH with exactly the application's path.
bool loopbackRedirectMatches(const std::string& uri, const std::string& path);
// What a phone app may register as its redirect: a private-use scheme with a
// dot in it (the app's reverse domain name), ":/" and a plain path, no
// authority, query or fragment.
bool appRedirectValid(const std::string& uri);
// The CSP source that lets the consent form's redirect reach `uri`.
std::string formActionSource(const std::string& uri);
// An error_description as RFC 6749 allows it: %x20-21 / %x23-5B / %x5D-7E;
// anything else becomes '?'.
std::string oauthErrorText(const std::string& text);
// "Wait 8 seconds" / "Wait 17 minutes".
std::string waitText(int64_t seconds);

// {"error":"..."}: the error shape outside the Graph API and the games.
std::string plainError(const std::string& message);

int64_t nowSeconds();
int64_t nowMicros();

}  // namespace server
