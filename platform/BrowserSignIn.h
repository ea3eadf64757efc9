// One sign-in through the system browser, as desktop programs do it (OAuth
// 2.0 for native apps): listen on a free loopback port for the redirect,
// check that the server answers and knows the game, open the authorize page
// with a PKCE S256 challenge and a random state, and exchange the code of the
// first redirect that carries the state for a token. Ends exactly once, on
// the main thread: with a token, or failed (server down, game unknown to it,
// no browser, refused, wrong answer, cancelled, or no answer in 3 minutes).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/TokenFile.h"

namespace platform {

struct SignInResult {
    bool ok = false;
    std::string message;  // why it failed; "signed in" otherwise
    // Plain words for the player where the failure is worth telling apart
    // from a refused sign-in (no server, unknown game, no browser, a broken
    // token); empty otherwise.
    std::string notice;
    StoredToken token;
};

// Opens an address in the player's browser. `failed` runs later, on the main
// thread, when the browser program started but gave up (it exited non-zero).
using OpenUrl =
    std::function<bool(const std::string& url, std::function<void(const std::string& why)> failed)>;

// A token value that may go into a header as it is: printable ASCII, no spaces.
bool isPlainToken(const std::string& text);

class BrowserSignIn : public std::enable_shared_from_this<BrowserSignIn> {
public:
    static constexpr float kAbandonSeconds = 180.f;
    static constexpr int kPrecheckMs = 2500;

    struct Request {
        std::string authUrl;  // "/oauth/authorize" and "/oauth/token" go under it
        std::string clientId;
        std::string scope;  // space-separated
        OpenUrl openUrl;
        std::string networkName = "Kavrel Online";  // for the player's messages
    };
    using Done = std::function<void(const SignInResult&)>;

    static std::shared_ptr<BrowserSignIn> start(Request request, Done done);
    ~BrowserSignIn();

    // The player gave up: ends as failed at once.
    void cancel();
    bool isFinished() const { return finished_; }
    // Where the browser is sent back to, once listening ("" before).
    const std::string& redirectUri() const { return redirectUri_; }

private:
    struct Listener;
    BrowserSignIn(Request request, Done done);
    void begin();
    bool listen();
    void check();
    void open();
    void onRedirect(const std::string& code, const std::string& error);
    void exchange(const std::string& code);
    void finish(bool ok, const std::string& message, StoredToken token = {}, std::string notice = {});
    void stopListening();
    std::string authorizeUrl() const;

    Request request_;
    Done done_;
    std::string verifier_;
    std::string state_;
    std::string redirectUri_;
    std::shared_ptr<Listener> listener_;
    bool finished_ = false;
    bool redirected_ = false;
};

// base64url without padding, as PKCE writes it.
std::string base64Url(const unsigned char* bytes, size_t size);
// The S256 challenge of a verifier.
std::string pkceChallenge(const std::string& verifier);

}  // namespace platform
