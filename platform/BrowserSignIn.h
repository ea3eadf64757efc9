// One sign-in through the system browser, as desktop programs do it (OAuth
// 2.0 for native apps): check that the server answers, listen on a free
// loopback port for the redirect, open the authorize page with a PKCE S256
// challenge and a random state, and exchange the returned code for a token.
// Ends exactly once, on the main thread: with a token, or failed (server
// down, refused, wrong answer, cancelled, or no answer within 3 minutes).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/TokenFile.h"

namespace platform {

struct SignInResult {
    bool ok = false;
    std::string message;  // why it failed; "signed in" otherwise
    StoredToken token;
};

class BrowserSignIn : public std::enable_shared_from_this<BrowserSignIn> {
public:
    static constexpr float kAbandonSeconds = 180.f;
    static constexpr int kPrecheckMs = 2500;

    struct Request {
        std::string authUrl;  // "/oauth/authorize" and "/oauth/token" go under it
        std::string clientId;
        std::string scope;  // space-separated
        std::function<bool(const std::string&)> openUrl;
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
    void listenAndOpen();
    void onRedirect(const std::string& code, const std::string& error);
    void exchange(const std::string& code);
    void finish(bool ok, const std::string& message, StoredToken token = {});
    void stopListening();

    Request request_;
    Done done_;
    std::string verifier_;
    std::string state_;
    std::string redirectUri_;
    std::unique_ptr<Listener> listener_;
    bool finished_ = false;
};

// base64url without padding, as PKCE writes it.
std::string base64Url(const unsigned char* bytes, size_t size);
// The S256 challenge of a verifier.
std::string pkceChallenge(const std::string& verifier);

}  // namespace platform
