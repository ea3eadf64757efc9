/*
 * Runs an OAuth authorization-code sign-in with PKCE as a chain of callbacks: probe the server,
 * listen on loopback, open the browser, take the redirect, trade the code for a token. The
 * callbacks hold weak pointers, so dropping the last shared pointer abandons the flow without a
 * result. The redirect is heard on the listener's thread and passed to the main thread before the
 * object is touched. Results are reported through finish(), where the first outcome wins and later
 * ones do nothing.
 */
#include "platform/BrowserSignIn.h"

#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/core/Scheduler.h"
#include "engine/net/HttpClient.h"
#include "platform/HttpText.h"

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

const char* pageFor(bool signedIn) {
    return signedIn ? "<!doctype html><meta charset=utf-8><title>Kavrel 2048</title>"
                      "<p>You are signed in. You can close this tab and go back to the game.</p>"
                    : "<!doctype html><meta charset=utf-8><title>Kavrel 2048</title>"
                      "<p>The sign-in was not completed. Go back to the game to try again.</p>";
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

// The loopback server lives on its own thread; the redirect it hears is
// handed to the main thread, where the sign-in goes on.
struct BrowserSignIn::Listener {
    httplib::Server server;
    std::thread thread;
    int port = -1;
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
    // A repeated sodium_init() returns 1, so only a negative answer is a failure.
    if (sodium_init() < 0) {
        finish(false, "no secure random numbers on this machine");
        return;
    }
    verifier_ = randomText(48);  // 64 characters, within PKCE's 43 to 128
    state_ = randomText(18);
    // A server that is down must not send the player to a dead page.
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    engine::HttpRequest probe;
    probe.url = request_.authUrl + "/";
    probe.tag = "signInPrecheck";
    probe.connectTimeout = std::chrono::milliseconds(kPrecheckMs);
    probe.totalTimeout = std::chrono::milliseconds(kPrecheckMs);
    probe.callback = [weak](const engine::HttpResponse& response) {
        std::shared_ptr<BrowserSignIn> self = weak.lock();
        if (!self || self->finished_) return;
        // An HTTP status of any kind, even 404, shows that a server is there; only 0 counts as
        // unreachable.
        if (response.statusCode == 0) {
            self->finish(false, "the server cannot be reached: " + response.errorText);
            return;
        }
        self->listenAndOpen();
    };
    engine::HttpClient::getInstance()->send(std::move(probe));
}

void BrowserSignIn::listenAndOpen() {
    listener_ = std::make_unique<Listener>();
    httplib::Server& server = listener_->server;
    // One request a connection, so stopping never waits on an idle browser socket.
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(5, 0);
    std::weak_ptr<BrowserSignIn> weak = shared_from_this();
    // The handler runs on the server's thread, so it gets its own copy of the state rather than
    // reading the member.
    std::string expectedState = state_;
    server.Get(kCallbackPath, [weak, expectedState](const httplib::Request& req, httplib::Response& res) {
        std::string state = req.get_param_value("state");
        // The count matters as well as the value: a missing or repeated state parameter is turned
        // away, and the listener goes on waiting.
        if (req.get_param_value_count("state") != 1 || state != expectedState) {
            // Not the answer to this sign-in (an old tab, or someone else's page): keep waiting.
            res.status = 400;
            res.set_content(pageFor(false), "text/html; charset=utf-8");
            return;
        }
        std::string code = req.get_param_value("code");
        std::string error = req.get_param_value("error");
        // Gives onRedirect() a non-empty error whenever there is no code, so an empty code never
        // reaches the exchange.
        if (code.empty() && error.empty()) error = "no code in the answer";
        res.set_content(pageFor(error.empty()), "text/html; charset=utf-8");
        // Only copies and a weak pointer cross threads. Locking it inside the posted function
        // means a last reference taken there is also released on the main thread.
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([weak, code, error] {
            if (std::shared_ptr<BrowserSignIn> self = weak.lock()) self->onRedirect(code, error);
        });
    });
    // Binding comes before the thread starts because the port chosen here is needed for the
    // redirect address below.
    listener_->port = server.bind_to_any_port("127.0.0.1");
    if (listener_->port <= 0) {
        listener_.reset();
        finish(false, "cannot listen on the loopback address");
        return;
    }
    // The raw pointer stays good because stopListening() moves ownership of the Listener, not the
    // Listener itself, and joins this thread before destroying it.
    listener_->thread = std::thread([listener = listener_.get()] { listener->server.listen_after_bind(); });
    redirectUri_ = "http://127.0.0.1:" + std::to_string(listener_->port) + kCallbackPath;

    std::weak_ptr<BrowserSignIn> timer = weak;
    // Set before the browser opens, so that if openUrl fails, finish() finds the timer and removes
    // it. The redirect does not stop it, so the token exchange falls within the same 180 seconds.
    engine::Director::getInstance()->getScheduler()->schedule(
        [timer](float) {
            if (std::shared_ptr<BrowserSignIn> self = timer.lock())
                self->finish(false, "no answer from the browser in 3 minutes");
        },
        this, kAbandonSeconds, 0, 0.f, false, kTimerKey);

    // Only the challenge travels through the browser; the verifier stays here until exchange()
    // sends it straight to the server.
    std::string url = request_.authUrl + "/oauth/authorize?" +
                      formEncode(std::vector<std::pair<std::string, std::string>>{
                          {"client_id", request_.clientId},
                          {"redirect_uri", redirectUri_},
                          {"response_type", "code"},
                          {"scope", request_.scope},
                          {"state", state_},
                          {"code_challenge", pkceChallenge(verifier_)},
                          {"code_challenge_method", "S256"}});
    if (!request_.openUrl || !request_.openUrl(url)) finish(false, "cannot open the browser");
}

void BrowserSignIn::onRedirect(const std::string& code, const std::string& error) {
    // A redirect already queued for the main thread can arrive after a cancel or a timeout, and is
    // dropped here.
    if (finished_) return;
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
    // A cancel or timeout during the exchange leaves this request running; the finished_ check
    // then discards its reply.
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
        // A reply without a user id is refused even when it carries a token, while a missing scope
        // is accepted.
        if (token.empty() || token.userId.empty()) {
            std::string why = response.succeeded ? "the token reply is not usable" : response.errorText;
            self->finish(false, "the code could not be exchanged: " + why);
            return;
        }
        self->finish(true, "signed in", token);
    };
    engine::HttpClient::getInstance()->send(std::move(request));
}

void BrowserSignIn::cancel() { finish(false, "cancelled"); }

void BrowserSignIn::finish(bool ok, const std::string& message, StoredToken token) {
    if (finished_) return;
    // Set before anything else, so a cancel() made from inside the done callback returns at once.
    finished_ = true;
    engine::Director::getInstance()->getScheduler()->unschedule(kTimerKey, this);
    stopListening();
    engine::log("BrowserSignIn: %s", message.c_str());
    SignInResult result;
    result.ok = ok;
    result.message = message;
    result.token = std::move(token);
    // Moved to a local because the callback may release the last reference to this object; after
    // the call, no member is touched.
    Done done = std::move(done_);
    done_ = nullptr;
    if (done) done(result);
}

void BrowserSignIn::stopListening() {
    // Moving listener_ out below makes a second call, such as the destructor's after finish(),
    // return here.
    if (!listener_) return;
    // Stopped and joined on the side: the main thread never waits for a socket.
    std::unique_ptr<Listener> listener = std::move(listener_);
    std::thread([listener = std::move(listener)]() mutable {
        // stop() only takes once the server runs, which its thread may not have reached yet.
        for (int i = 0; i < 400 && !listener->server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Reached after at most 400 waits of 5 ms, about 2 seconds. The join must come before the
        // Listener is destroyed, since destroying a joinable std::thread terminates the process.
        listener->server.stop();
        if (listener->thread.joinable()) listener->thread.join();
    }).detach();
}

}  // namespace platform
