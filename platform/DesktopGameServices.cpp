#include "platform/DesktopGameServices.h"

#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "platform/HttpText.h"

namespace platform {
namespace {

const char* const kSlot = "games";

// Matches whole names exactly: with ["DAILY","WEEKLY"] in the reply, "ALL_TIME" gives false. A
// missing or non-array member counts as no span beaten, and entries that are not strings are
// skipped.
bool spanListed(const rapidjson::Document& doc, const char* span) {
    auto it = doc.FindMember("beatenScoreTimeSpans");
    if (it == doc.MemberEnd() || !it->value.IsArray()) return false;
    for (const rapidjson::Value& entry : it->value.GetArray()) {
        if (entry.IsString() && std::string(entry.GetString()) == span) return true;
    }
    return false;
}

// Replies that arrive after the plugin is gone are dropped.
void sendOwned(uint64_t owner, engine::HttpRequest request) {
    request.owner = owner;
    engine::HttpClient::getInstance()->send(std::move(request));
}

}  // namespace

DesktopGameServices::~DesktopGameServices() {
    engine::HttpClient::getInstance()->cancelForOwner(requestOwner_);
}

DesktopGameServices::DesktopGameServices(Addresses addresses, std::shared_ptr<TokenFile> tokens,
                                         OpenUrl openUrl, std::string networkName)
    : addresses_(std::move(addresses)),
      tokens_(std::move(tokens)),
      openUrl_(std::move(openUrl)),
      networkName_(std::move(networkName)) {}

void DesktopGameServices::init(GameServicesListener* listener) {
    listener_ = listener;
    token_ = tokens_->load(kSlot);
    if (token_.empty()) return;
    if (listener_) listener_->onConnectionStatusChanged(GameServicesListener::kSignedIn);
}

void DesktopGameServices::dropToken() {
    engine::log("DesktopGameServices: the server refused the token, signed out");
    token_ = StoredToken();
    tokens_->clear(kSlot);
    if (listener_) listener_->onConnectionStatusChanged(GameServicesListener::kSignedOut);
}

void DesktopGameServices::beginUserInitiatedSignIn() {
    if (signIn_) return;  // one browser sign-in at a time
    BrowserSignIn::Request request;
    request.authUrl = addresses_.authUrl;
    request.clientId = addresses_.appId;
    request.scope = "games";
    request.openUrl = openUrl_;
    request.networkName = networkName_;
    signIn_ = BrowserSignIn::start(std::move(request), [this](const SignInResult& result) {
        signIn_.reset();
        if (result.ok) {
            token_ = result.token;
            if (!tokens_->save(kSlot, token_))
                engine::log("DesktopGameServices: the token could not be kept for later runs");
        }
        notice_ = result.ok ? std::string() : result.notice;
        if (listener_)
            listener_->onConnectionStatusChanged(result.ok ? GameServicesListener::kSignedIn
                                                           : GameServicesListener::kSignInFailed);
        notice_.clear();
    });
    // A sign-in that could not even start has already ended.
    if (signIn_ && signIn_->isFinished()) signIn_.reset();
}

void DesktopGameServices::submitScore(const std::string& leaderboardId, long score) {
    if (token_.empty()) {
        engine::log("DesktopGameServices: signed out, score %ld not submitted", score);
        return;
    }
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Post;
    request.url = addresses_.gamesUrl + "/leaderboards/" + urlEncode(leaderboardId) +
                  "/scores?score=" + std::to_string(score);
    request.tag = "submitScore";
    request.headers = {"Authorization: Bearer " + token_.token, "Accept: application/json"};
    // Remembers which token was sent. If the player signs in again while the request is under way,
    // a late 401 for the old token must not throw away the new one.
    std::string used = token_.token;
    request.callback = [this, used, leaderboardId, score](const engine::HttpResponse& response) {
        if (response.statusCode == 401 && token_.token == used) dropToken();
        rapidjson::Document doc;
        if (!response.succeeded || !parseJsonObject(response.body, doc)) {
            engine::log("DesktopGameServices: score %ld not taken: %s", score,
                        response.succeeded ? "unreadable reply" : response.errorText.c_str());
            return;
        }
        if (listener_)
            listener_->onScoreSubmitted(leaderboardId, score, spanListed(doc, "ALL_TIME"),
                                        spanListed(doc, "WEEKLY"), spanListed(doc, "DAILY"));
    };
    sendOwned(requestOwner_, std::move(request));
}

void DesktopGameServices::signOut() {
    if (std::shared_ptr<BrowserSignIn> flow = signIn_) flow->cancel();
    if (token_.empty()) return;
    engine::HttpRequest revoke;
    revoke.method = engine::HttpMethod::Post;
    revoke.url = addresses_.authUrl + "/oauth/revoke";
    revoke.tag = "gamesRevoke";
    revoke.headers = {"Content-Type: application/x-www-form-urlencoded"};
    revoke.body = formEncode(std::vector<std::pair<std::string, std::string>>{{"token", token_.token}});
    // Sent without an owner: the revoke must reach the server even if the plugin goes first.
    engine::HttpClient::getInstance()->send(std::move(revoke));
    token_ = StoredToken();
    tokens_->clear(kSlot);
    if (listener_) listener_->onConnectionStatusChanged(GameServicesListener::kSignedOut);
}

void DesktopGameServices::showLeaderboard(const std::string& leaderboardId) {
    if (openUrl_) openUrl_(addresses_.serverUrl + "/leaderboards/" + urlEncode(leaderboardId), nullptr);
}

}  // namespace platform
