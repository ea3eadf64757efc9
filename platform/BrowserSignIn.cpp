#include "platform/BrowserSignIn.h"

#include <sodium.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/AppConfig.h"
#include "platform/HttpText.h"
#include "platform/LoopbackListener.h"

namespace platform {
namespace {

const char* const kCallbackPath = "/callback";
const char* const kTimerKey = "BrowserSignIn.abandon";

// Base64url turns 3 bytes into 4 characters, so 18 bytes give 24. begin() runs sodium_init()
// before the first call, as libsodium requires.
std::string randomText(size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return base64Url(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

// The page the browser shows when it comes back: the look of the server's own
// pages (header bar, a card on the warm background), so the sign-in ends where
// it began rather than on a bare line of text.
std::string pageFor(bool signedIn) {
    static const char* const kHead =
        "<!doctype html><html lang=en><meta charset=utf-8>"
        "<meta name=viewport content=\"width=device-width,initial-scale=1\">"
        "<title>Kavrel 2048</title><style>"
        "body{margin:0;font:16px/1.45 system-ui,-apple-system,\"Segoe UI\",Roboto,\"DejaVu Sans\",sans-serif;"
        "background:#faf8ef;color:#3c3a32}"
        "header{background:#776e65;color:#fff;padding:10px 16px;font-weight:700;font-size:20px}"
        "main{max-width:560px;margin:24px auto;padding:0 16px}"
        ".card{background:#fff;border-radius:8px;padding:16px;box-shadow:0 1px 3px rgba(0,0,0,.12)}"
        "h1{font-size:22px;margin:0 0 8px}p{margin:0}"
        "</style><header>Kavrel 2048</header><main><div class=card>";
    return std::string(kHead) +
           (signedIn
                ? "<h1>You are signed in</h1><p>You are signed in. You can close this tab and go back to the "
                  "game.</p>"
                : "<h1>Not signed in</h1><p>The sign-in was not completed. Go back to the game to try "
                  "again.</p>") +
           "</div></main></html>";
}

}  // namespace

std::string base64Url(const unsigned char* bytes, size_t size) {
    // The macro's length includes the terminating NUL that libsodium writes, which the resize
    // below drops: 32 bytes reserve 44 characters and leave 43.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::string pkceChallenge(const std::string& verifier) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    // The hash covers the verifier's text as it is later sent, not the random bytes behind it; the
    // server repeats the same hash to compare.
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
    return base64Url(digest, sizeof digest);
}

bool isPlainToken(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f) return false;
    }
    return true;
}

// The loopback server lives on its own thread; the first redirect with this
// sign-in's state is handed to the main thread, where the sign-in goes on.
struct BrowserSignIn::Listener {
    explicit Listener(LoopbackListener::Handler handler) : server(std::move(handler)) {}
    LoopbackListener server;
};

// Construction and begin() are separate because begin() calls shared_from_this(), which needs a
// shared_ptr to own the object already. The caller must keep the returned pointer, since the
// pending callbacks do not keep the flow alive.
std::shared_ptr<BrowserSignIn> BrowserSignIn::start(Request request, Done done) {
    std::shared_ptr<BrowserSignIn> flow(new BrowserSignIn(std::move(request), std::move(done)));
    flow->begin();
    return flow;
}

BrowserSignIn::BrowserSignIn(Request request, Done done)
    : request_(std::move(request)), done_(std::move(done)) {}

// Ends the flow silently: done_ is not called. The timer was registered with this object as its
// target, so it is removed under the same key and target.
BrowserSignIn::~BrowserSignIn() {
    engine::Director::getInstance()->getScheduler()->unschedule(kTimerKey, this);
    stopListening();
}

void BrowserSignIn::begin() {
    if (sodium_init() < 0) {
        finish(false, "no secure random numbers on this machine");
        return;
    }
    verifier_ = randomText(48);  // 64 characters, within PKCE's 43 to 128
    state_ = randomText(18);
    if (!listen()) return;
    check();
}

bool BrowserSignIn::listen() {
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    std::string expectedState = state_;
    // Shared by the listener's thread only: later redirects (a reload, a
    // prefetch, a second tab) must not spend the code again, which the
    // server punishes by revoking the tokens.
    auto answered = std::make_shared<bool>(false);
    listener_ = std::make_shared<Listener>([weak, expectedState, answered](const std::string& target) {
        LoopbackReply reply;
        std::string path = target.substr(0, target.find('?'));
        if (path != kCallbackPath) return LoopbackReply{404, pageFor(false)};
        std::vector<std::string> states = queryValues(target, "state");
        if (states.size() != 1 || states[0] != expectedState) {
            // Not the answer to this sign-in (an old tab, or someone else's page): keep waiting.
            return LoopbackReply{400, pageFor(false)};
        }
        std::string code, error;
        queryValue(target, "code", code);
        queryValue(target, "error", error);
        if (code.empty() && error.empty()) error = "no code in the answer";
        reply.html = pageFor(error.empty());
        if (*answered) return reply;
        *answered = true;
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([weak, code, error] {
            if (std::shared_ptr<BrowserSignIn> self = weak.lock()) self->onRedirect(code, error);
        });
        return reply;
    });
    if (!listener_->server.start()) {
        listener_.reset();
        finish(false, "cannot listen on the loopback address");
        return false;
    }
    redirectUri_ = "http://127.0.0.1:" + std::to_string(listener_->server.port()) + kCallbackPath;
    return true;
}

std::string BrowserSignIn::authorizeUrl() const {
    return request_.authUrl + "/oauth/authorize?" +
           formEncode(
               std::vector<std::pair<std::string, std::string>>{{"client_id", request_.clientId},
                                                                {"redirect_uri", redirectUri_},
                                                                {"response_type", "code"},
                                                                {"scope", request_.scope},
                                                                {"state", state_},
                                                                {"code_challenge", pkceChallenge(verifier_)},
                                                                {"code_challenge_method", "S256"}});
}

void BrowserSignIn::check() {
    // The page the browser will get, asked first: a server that is down must
    // not send the player to a dead page, and one that does not know the game
    // answers at once instead of after the 3 minutes.
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    engine::HttpRequest probe;
    probe.url = authorizeUrl();
    probe.tag = "signInPrecheck";
    probe.connectTimeout = std::chrono::milliseconds(kPrecheckMs);
    probe.totalTimeout = std::chrono::milliseconds(kPrecheckMs);
    // A redirect (the server sending an error back to the game) must not reach the listener.
    probe.followRedirects = false;
    probe.callback = [weak](const engine::HttpResponse& response) {
        std::shared_ptr<BrowserSignIn> self = weak.lock();
        if (!self || self->finished_) return;
        if (engine::isUnreachable(response)) {
            self->finish(false, "the server cannot be reached: " + response.errorText, {},
                         unreachableNotice(self->request_.networkName, self->request_.authUrl));
            return;
        }
        if (response.statusCode >= 400) {
            self->finish(false, "the server refused the sign-in page: " + response.errorText, {},
                         self->request_.networkName + " does not know this game (app id " +
                             self->request_.clientId + "). Ask whoever runs the server to add it.");
            return;
        }
        self->open();
    };
    engine::HttpClient::getInstance()->send(std::move(probe));
}

void BrowserSignIn::open() {
    std::weak_ptr<BrowserSignIn> timer = shared_from_this();
    engine::Director::getInstance()->getScheduler()->schedule(
        [timer](float) {
            if (std::shared_ptr<BrowserSignIn> self = timer.lock())
                self->finish(false, "no answer from the browser in 3 minutes");
        },
        this, kAbandonSeconds, 0, 0.f, false, kTimerKey);

    std::string url = authorizeUrl();
    std::string page = request_.authUrl + "/oauth/authorize";
    std::string notice = "The sign-in page could not be opened in a browser. Its address: " + page;
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    auto failed = [weak, notice](const std::string& why) {
        std::shared_ptr<BrowserSignIn> self = weak.lock();
        // A browser that brought the answer back has done its part, whatever it exits with.
        if (self && !self->redirected_) self->finish(false, "the browser gave up: " + why, {}, notice);
    };
    if (!request_.openUrl || !request_.openUrl(url, failed))
        finish(false, "cannot open the browser", {}, notice);
}

void BrowserSignIn::onRedirect(const std::string& code, const std::string& error) {
    if (finished_) return;
    redirected_ = true;
    stopListening();
    if (!error.empty()) {
        finish(false, "the sign-in was refused: " + error);
        return;
    }
    exchange(code);
}

void BrowserSignIn::exchange(const std::string& code) {
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Post;
    request.url = request_.authUrl + "/oauth/token";
    request.tag = "signInToken";
    request.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
    request.body =
        formEncode(std::vector<std::pair<std::string, std::string>>{{"grant_type", "authorization_code"},
                                                                    {"code", code},
                                                                    {"redirect_uri", redirectUri_},
                                                                    {"client_id", request_.clientId},
                                                                    {"code_verifier", verifier_}});
    request.callback = [weak](const engine::HttpResponse& response) {
        std::shared_ptr<BrowserSignIn> self = weak.lock();
        if (!self || self->finished_) return;
        rapidjson::Document doc;
        StoredToken token;
        if (response.succeeded && parseJsonObject(response.body, doc)) {
            token.token = jsonString(doc, "access_token");
            token.userId = jsonString(doc, "user_id");
            token.scope = jsonString(doc, "scope");
        }
        if (engine::isUnreachable(response)) {
            self->finish(false, "the code could not be exchanged: " + response.errorText, {},
                         unreachableNotice(self->request_.networkName, self->request_.authUrl));
            return;
        }
        if (token.empty() || token.userId.empty()) {
            std::string why = response.succeeded ? "the token reply is not usable" : response.errorText;
            self->finish(false, "the code could not be exchanged: " + why);
            return;
        }
        // It goes into every request's Authorization header: a line break
        // would let the sign-in server add headers of its choosing.
        if (!isPlainToken(token.token) || !isPlainToken(token.userId)) {
            self->finish(false, "the token reply holds a token that is not plain text", {},
                         "The sign-in server sent a token the game cannot use. The sign-in was stopped.");
            return;
        }
        self->finish(true, "signed in", token);
    };
    engine::HttpClient::getInstance()->send(std::move(request));
}

void BrowserSignIn::cancel() { finish(false, "cancelled"); }

void BrowserSignIn::finish(bool ok, const std::string& message, StoredToken token, std::string notice) {
    if (finished_) return;
    finished_ = true;
    engine::Director::getInstance()->getScheduler()->unschedule(kTimerKey, this);
    stopListening();
    engine::log("BrowserSignIn: %s", message.c_str());
    SignInResult result;
    result.ok = ok;
    result.message = message;
    result.notice = std::move(notice);
    result.token = std::move(token);
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(result);
}

void BrowserSignIn::stopListening() {
    // The loop wakes at once on its pipe, so the join does not wait on any socket.
    if (std::shared_ptr<Listener> listener = std::move(listener_)) listener->server.stop();
}

}  // namespace platform
