#include "platform/DesktopSocialNetwork.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/files/AtomicFile.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "platform/AppConfig.h"
#include "platform/HttpText.h"

namespace platform {
namespace {

const char* const kSlot = "social";
// The read permissions, then the publish one: one consent page for all of it.
const std::vector<std::string> kLoginPermissions = {"public_profile", "email", "user_friends",
                                                    "user_games_activity", "publish_actions"};
// The server takes photos up to 8 MiB; a bigger file is refused before it is read whole.
constexpr size_t kMaxPhoto = 8 * 1024 * 1024;

// Empty words are skipped so that no doubled or leading space appears: {"a", "", "b"} gives "a b".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) {
        if (w.empty()) continue;
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// Adds the scopes the token already has to the wanted ones, because signedIn() replaces the whole
// token and asking for the new scope alone could lose the old ones. With scope "email
// user_friends" and wanted {"publish_actions", "email"} the result is publish_actions, email,
// user_friends.
std::vector<std::string> withScopes(const StoredToken& token, std::vector<std::string> wanted) {
    std::string granted = token.scope;
    size_t start = 0;
    while (start < granted.size()) {
        size_t end = granted.find(' ', start);
        if (end == std::string::npos) end = granted.size();
        std::string word = granted.substr(start, end - start);
        if (!word.empty() && std::find(wanted.begin(), wanted.end(), word) == wanted.end())
            wanted.push_back(word);
        // After the last word end equals the size, so this steps past it and ends the loop.
        start = end + 1;
    }
    return wanted;
}

// Judges by the leading bytes, not the file name. A text shorter than the signature compares as
// unequal, so empty or cut-off files give "" as well.
std::string imageType(const std::string& bytes) {
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
    if (bytes.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
    return {};
}

// Replies that arrive after the plugin is gone are dropped.
void sendOwned(uint64_t owner, engine::HttpRequest request) {
    request.owner = owner;
    engine::HttpClient::getInstance()->send(std::move(request));
}

}  // namespace

DesktopSocialNetwork::~DesktopSocialNetwork() {
    engine::HttpClient::getInstance()->cancelForOwner(requestOwner_);
}

DesktopSocialNetwork::DesktopSocialNetwork(Addresses addresses, std::shared_ptr<TokenFile> tokens,
                                           OpenUrl openUrl, std::string networkName)
    : addresses_(std::move(addresses)),
      tokens_(std::move(tokens)),
      openUrl_(std::move(openUrl)),
      networkName_(std::move(networkName)) {}

void DesktopSocialNetwork::tell(const std::string& notice, const std::function<void()>& call) {
    notice_ = notice;
    call();
    notice_.clear();
}

void DesktopSocialNetwork::init() {
    if (initialised_) return;
    initialised_ = true;
    token_ = tokens_->load(kSlot);
    if (token_.empty()) return;
    // Still logged in while the server takes the token; find out once.
    engine::HttpRequest check;
    check.url = graphAddress("/me");
    check.tag = "socialTokenCheck";
    check.headers = {"Authorization: Bearer " + token_.token};
    std::string checked = token_.token;
    check.callback = [this, checked](const engine::HttpResponse& response) {
        if (response.statusCode == 401 && token_.token == checked) dropToken();
    };
    sendOwned(requestOwner_, std::move(check));
}

std::string DesktopSocialNetwork::graphAddress(const std::string& path) const {
    return addresses_.graphUrl + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

void DesktopSocialNetwork::signIn(const std::vector<std::string>& scopes,
                                  std::function<void(const SignInResult&)> then) {
    // A new attempt replaces one still waiting; that one ends as failed first.
    if (signIn_) {
        std::shared_ptr<BrowserSignIn> old = std::move(signIn_);
        old->cancel();
    }
    BrowserSignIn::Request request;
    request.authUrl = addresses_.authUrl;
    request.clientId = addresses_.appId;
    request.scope = joined(scopes);
    request.openUrl = openUrl_;
    request.networkName = networkName_;
    signIn_ = BrowserSignIn::start(std::move(request), [this, then](const SignInResult& result) {
        signIn_.reset();
        if (result.ok) signedIn(result);
        then(result);
    });
    // A sign-in that could not even start has already ended.
    if (signIn_ && signIn_->isFinished()) signIn_.reset();
}

void DesktopSocialNetwork::signedIn(const SignInResult& result) {
    token_ = result.token;
    if (!tokens_->save(kSlot, token_))
        engine::log("DesktopSocialNetwork: the token could not be kept for later runs");
}

void DesktopSocialNetwork::dropToken() {
    engine::log("DesktopSocialNetwork: the server refused the token, logged out");
    token_ = StoredToken();
    tokens_->clear(kSlot);
}

void DesktopSocialNetwork::login() { login(kLoginPermissions); }

void DesktopSocialNetwork::login(const std::vector<std::string>& permissions) {
    // Already allowed all of it: no browser, the answer comes as a new login's would.
    bool granted = !token_.empty();
    for (const std::string& p : permissions) granted = granted && token_.hasScope(p);
    if (granted) {
        std::weak_ptr<bool> alive = alive_;
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([this, alive] {
            if (alive.lock() && listener_) listener_->onLogin(!token_.empty(), "already logged in");
        });
        return;
    }
    signIn(permissions, [this](const SignInResult& result) {
        if (listener_) tell(result.notice, [&] { listener_->onLogin(result.ok, result.message); });
    });
}

void DesktopSocialNetwork::cancelLogin() {
    // Held here: the sign-in's end lets go of signIn_.
    if (std::shared_ptr<BrowserSignIn> flow = signIn_) flow->cancel();
}

void DesktopSocialNetwork::logout() {
    cancelLogin();
    if (token_.empty()) return;
    engine::HttpRequest revoke;
    revoke.method = engine::HttpMethod::Post;
    revoke.url = addresses_.authUrl + "/oauth/revoke";
    revoke.tag = "socialRevoke";
    revoke.headers = {"Content-Type: application/x-www-form-urlencoded"};
    revoke.body = formEncode(std::vector<std::pair<std::string, std::string>>{{"token", token_.token}});
    sendOwned(requestOwner_, std::move(revoke));
    token_ = StoredToken();
    tokens_->clear(kSlot);
}

void DesktopSocialNetwork::api(const std::string& path, GraphMethod method, const GraphParams& params,
                               const std::string& tag) {
    if (token_.empty()) {
        if (listener_) listener_->onAPI(tag, jsonErrorText("not logged in"));
        return;
    }
    engine::HttpRequest request;
    request.url = graphAddress(path);
    request.tag = tag;
    request.headers = {"Authorization: Bearer " + token_.token, "Accept: application/json"};
    std::string form = formEncode(std::map<std::string, std::string>(params.begin(), params.end()));
    if (method == GraphMethod::Get) {
        if (!form.empty()) request.url += "?" + form;
    } else {
        request.method = engine::HttpMethod::Post;
        // The engine's client speaks GET and POST; DELETE travels the usual way for graph APIs.
        if (method == GraphMethod::Delete) form += std::string(form.empty() ? "" : "&") + "method=delete";
        request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
        request.body = form;
    }
    std::string used = token_.token;
    request.callback = [this, tag, used](const engine::HttpResponse& response) {
        if (response.statusCode == 401 && token_.token == used) dropToken();
        if (!listener_) return;
        if (engine::isUnreachable(response)) {
            // The transfer library's words are for the log; the game hears plain ones.
            engine::log("DesktopSocialNetwork: %s: %s", tag.c_str(), response.errorText.c_str());
            std::string notice = unreachableNotice(networkName_, addresses_.graphUrl);
            tell(notice, [&] { listener_->onAPI(tag, jsonErrorText(notice)); });
            return;
        }
        listener_->onAPI(tag, response.body);
    };
    sendOwned(requestOwner_, std::move(request));
}

void DesktopSocialNetwork::requestPublishPermissions(const std::vector<std::string>& permissions) {
    // The login asks for publishing already: a post that failed for another
    // reason must not send the player to the browser for what is granted.
    bool granted = !token_.empty();
    for (const std::string& p : permissions) granted = granted && token_.hasScope(p);
    if (granted) {
        std::weak_ptr<bool> alive = alive_;
        engine::Director::getInstance()->getScheduler()->performFunctionInMainThread([this, alive] {
            if (alive.lock() && listener_) listener_->onPermission(!token_.empty(), "already granted");
        });
        return;
    }
    std::vector<std::string> scopes = withScopes(token_, permissions);
    signIn(scopes, [this](const SignInResult& result) {
        if (listener_) tell(result.notice, [&] { listener_->onPermission(result.ok, result.message); });
    });
}

void DesktopSocialNetwork::dialog(const ShareInfo& info) {
    if (info.type != ShareInfo::kPhoto) {
        if (listener_) listener_->onSharedFailed("only photos can be shared here");
        return;
    }
    if (token_.empty()) {
        if (listener_) listener_->onSharedFailed("not logged in");
        return;
    }
    if (token_.hasScope("publish_actions")) {
        uploadPhoto(info);
        return;
    }
    // Posting needs the publish permission; ask for it first, as a phone's share sheet would.
    std::string owner = token_.userId;
    signIn(withScopes(token_, {"publish_actions"}), [this, info, owner](const SignInResult& result) {
        if (!result.ok) {
            if (listener_) tell(result.notice, [&] { listener_->onSharedCancel(); });
            return;
        }
        // The browser may have signed in someone else: the picture was theirs to share, not this one's.
        if (result.token.userId != owner) {
            if (listener_) listener_->onSharedFailed("signed in as another account; the share was dropped");
            return;
        }
        uploadPhoto(info);
    });
}

void DesktopSocialNetwork::uploadPhoto(const ShareInfo& info) {
    std::string bytes;
    if (!engine::readWholeFile(info.imagePath, bytes) || bytes.size() > kMaxPhoto ||
        imageType(bytes).empty()) {
        if (listener_) listener_->onSharedFailed("the picture " + info.imagePath + " cannot be shared");
        return;
    }
    std::string boundary =
        "kavrel2048-" + std::to_string(bytes.size()) + "-" + std::to_string(info.title.size());
    while (bytes.find(boundary) != std::string::npos || info.title.find(boundary) != std::string::npos)
        boundary += "x";
    std::string body =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n" + info.title +
        "\r\n--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"source\"; filename=\"share\"\r\nContent-Type: " +
        imageType(bytes) + "\r\n\r\n" + bytes + "\r\n--" + boundary + "--\r\n";
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Post;
    request.url = graphAddress("/me/photos");
    request.tag = "sharePhoto";
    request.headers = {"Authorization: Bearer " + token_.token, "Accept: application/json",
                       "Content-Type: multipart/form-data; boundary=" + boundary};
    request.body = std::move(body);
    std::string used = token_.token;
    request.callback = [this, used](const engine::HttpResponse& response) {
        if (response.statusCode == 401 && token_.token == used) dropToken();
        rapidjson::Document doc;
        std::string id;
        if (response.succeeded && parseJsonObject(response.body, doc)) id = jsonString(doc, "id");
        if (id.empty()) {
            if (!listener_) return;
            if (engine::isUnreachable(response)) {
                engine::log("DesktopSocialNetwork: share: %s", response.errorText.c_str());
                std::string notice = unreachableNotice(networkName_, addresses_.graphUrl);
                tell(notice, [&] { listener_->onSharedFailed(notice); });
                return;
            }
            listener_->onSharedFailed(response.succeeded ? "no photo id in the reply" : response.errorText);
            return;
        }
        if (openUrl_) openUrl_(addresses_.serverUrl + "/photos/" + urlEncode(id), nullptr);
        if (listener_) listener_->onSharedSuccess(id);
    };
    sendOwned(requestOwner_, std::move(request));
}

}  // namespace platform
