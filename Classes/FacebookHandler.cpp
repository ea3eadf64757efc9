#include "FacebookHandler.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <vector>

#include "EventNaming.h"
#include "FriendInfo.h"
#include "FriendManager.h"
#include "PlayServiceHandler.h"
#include "StoredGame.h"
#include "WaitingDialog.h"
#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/events/EventDispatcher.h"
#include "engine/files/Settings.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "platform/AppConfig.h"
#include "platform/SocialNetwork.h"

namespace kavrel2048 {
namespace {

const char* const kMeIdKey = "ME_FB_ID";
// These two names are dispatched by onLogin just before the general login event, so a listener can
// tell success from failure by the name alone.
const char* const kReshare = "reshare";
const char* const kReshareLoginFail = "reshareLoginFail";

// The four read permissions, then the publish one, so that the first new
// best posts without another trip to the browser in the middle of a game.
const std::vector<std::string>& loginPermissions() {
    static const std::vector<std::string> permissions = {"public_profile", "email", "user_friends",
                                                         "user_games_activity", "publish_actions"};
    return permissions;
}

const char* const kLoginFail = "Login fail, please try again!";

void dispatch(const char* event) {
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event);
}

// Replies from outside: read within the engine's size and depth limits.
bool parseReply(const std::string& text, rapidjson::Document& doc) { return engine::parseJson(text, doc); }

// Gives null for a non-object, a missing name and a JSON null alike, so callers need one check.
// The result points into the parsed document and is valid only while that document lives.
const rapidjson::Value* member(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return nullptr;
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

// A value of another type counts as missing: an id sent as the number 12 gives an empty string,
// not "12".
std::string stringMember(const rapidjson::Value& object, const char* name) {
    const rapidjson::Value* value = member(object, name);
    return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength())
                                      : std::string();
}

}  // namespace

const std::string& AppFBId() { return platform::AppConfig::get().fbAppId; }

class FacebookHandler::Impl : public FacebookHandler, public platform::SocialNetworkListener {
public:
    void submit(FriendInfo const* info) override;
    void requestListFriendScore() override;

    void onLogin(bool isLogin, const std::string& message) override;
    void onSharedSuccess(const std::string& message) override;
    void onSharedFailed(const std::string& message) override;
    void onSharedCancel() override;
    void onAPI(const std::string& tag, const std::string& replyText) override;
    void onPermission(bool isLogin, const std::string& message) override;
    void onFetchFriends(bool ok, const std::string& message) override;
    void onRequestInvitableFriends(const std::string& friends) override;
    void onInviteFriendsWithInviteIdsResult(bool result, const std::string& message) override;
    void onInviteFriendsResult(bool result, const std::string& message) override;
    void onGetUserInfo(const platform::SocialUser& user) override;

    platform::SocialNetwork* plugin();
    void makeMeRecord(const std::string& userId);
    // Signed in as userId: whatever belonged to another account goes first.
    void enterAccount(const std::string& userId);
    std::string notice();
    // A login behind the waiting dialog tells its own failure.
    int waitingLogins = 0;
    std::string loginNotice;

private:
    void readScores(const std::string& replyText);
    void checkScorePost(const std::string& replyText);

    // Starts at the largest unsigned value, so the first plugin() call binds unless the
    // installation number happens to be that very value.
    unsigned boundInstallation_ = ~0u;
    // One request per run of a plugin: asking again after every failed post would nag.
    bool publishAsked_ = false;
};

namespace {
// The downcast holds because getInstance() returns the Impl singleton and nothing else.
FacebookHandler::Impl* impl() { return static_cast<FacebookHandler::Impl*>(FacebookHandler::getInstance()); }
}  // namespace

// Calls plugin() each time, so a newly installed plugin has its listener before the caller can
// send a request.
FacebookHandler* FacebookHandler::getInstance() {
    Impl* instance = engine::Singleton<Impl>::get();
    instance->plugin();
    return instance;
}

// Set up once per installed plugin: the process normally has one, tests swap theirs in.
platform::SocialNetwork* FacebookHandler::Impl::plugin() {
    platform::SocialNetwork* current = platform::SocialNetwork::current();
    unsigned installation = platform::SocialNetwork::installation();
    if (installation != boundInstallation_) {
        // Stored before init() and setListener(), so a plugin() call made from inside either one
        // finds the binding done and does not start it again.
        boundInstallation_ = installation;
        publishAsked_ = false;
        if (current) {
            current->init();
            current->setListener(this);
        }
    }
    return current;
}

// Reached from login(), onLogin and onGetUserInfo, so one login can pass the same id to addMe more
// than once.
void FacebookHandler::Impl::makeMeRecord(const std::string& userId) {
    FriendManager::getInstance()->addMe(userId);
}

void FacebookHandler::Impl::enterAccount(const std::string& userId) {
    // The records of the last player's friends (and their scores) are not
    // this player's to see.
    if (!userId.empty() && userId != getMeId()) FriendManager::getInstance()->clear();
    makeMeRecord(userId);
}

std::string FacebookHandler::Impl::notice() {
    platform::SocialNetwork* network = platform::SocialNetwork::current();
    return network ? network->failureNotice() : std::string();
}

std::string FacebookHandler::networkName() {
    platform::SocialNetwork* network = impl()->plugin();
    return network ? network->displayName() : platform::AppConfig::get().networkName;
}

std::string FacebookHandler::getUserId() {
    platform::SocialNetwork* network = impl()->plugin();
    return network ? network->getUserID() : std::string();
}

bool FacebookHandler::isLogin() {
    platform::SocialNetwork* network = impl()->plugin();
    return network && network->isLoggedIn();
}

void FacebookHandler::login() {
    KAVREL_LOG_CALL();
    platform::SocialNetwork* network = impl()->plugin();
    if (!network) {
        // Nothing can answer: end the attempt the way a refused login ends.
        impl()->onLogin(false, "no social network installed");
        return;
    }
    network->login(loginPermissions());
    if (network->isLoggedIn()) impl()->enterAccount(network->getUserID());
}

void FacebookHandler::logout() {
    KAVREL_LOG_CALL();
    if (platform::SocialNetwork* network = impl()->plugin()) network->logout();
    PlayServiceHandler::getInstance()->signout();
    FriendManager::getInstance()->clear();
    dispatch(EventNaming::FacebookLogout);
}

// While logged out this only starts a login. The path is not kept here, so whoever listens for the
// reshare event has to call again with it.
void FacebookHandler::shareScreenshot(const std::string& path) {
    KAVREL_LOG_CALL();
    platform::SocialNetwork* network = impl()->plugin();
    if (!network) return;
    if (!network->isLoggedIn()) {
        network->login();
        return;
    }
    platform::ShareInfo info;
    info.type = platform::ShareInfo::kPhoto;
    info.title = kShareTitle;
    info.imagePath = path;
    network->dialog(info);
}

// Read from the saved settings, so it needs no plugin, unlike getUserId(), which asks the plugin
// for its current user.
std::string FacebookHandler::getMeId() const {
    return engine::Settings::getInstance()->getStringForKey(kMeIdKey, "");
}

void FacebookHandler::cancelLogin() {
    KAVREL_LOG_CALL();
    if (platform::SocialNetwork* network = impl()->plugin()) network->cancelLogin();
}

void FacebookHandler::loginWaiting(std::function<void()> closed, std::function<void()> loggedIn) {
    KAVREL_LOG_CALL();
    WaitingDialog* waiting = WaitingDialog::dialog();
    if (!waiting) return;
    // Every attempt ends with "FacebookLogin"; the outcome is read when the dialog has closed.
    waiting->addActionShowEnd([waiting] {
        waiting->addEventListener(EventNaming::FacebookLogin, [waiting](engine::EventCustom*) {
            waiting->setCancelAction(nullptr);  // answered: nothing left to give up
            waiting->hide();
        });
        ++impl()->waitingLogins;
        FacebookHandler::getInstance()->login();
    });
    waiting->setCancelAction([] { FacebookHandler::getInstance()->cancelLogin(); });
    waiting->addActionHideEnd([closed = std::move(closed), loggedIn = std::move(loggedIn)] {
        if (closed) closed();
        FacebookHandler* facebook = FacebookHandler::getInstance();
        if (!facebook->isLogin()) {
            std::string text = impl()->loginNotice.empty() ? kLoginFail : impl()->loginNotice;
            engine::Device::showMessageBox(facebook->networkName(), text);
            return;
        }
        dispatch(EventNaming::MoveToRankingFriendPage);
        facebook->requestListFriendScore();
        if (loggedIn) loggedIn();
    });
    waiting->show();
}

// Records whose id is not the player's are ignored, so a friend's score is never posted as the
// player's own. The reply returns through onAPI under kTagPostScore.
void FacebookHandler::Impl::submit(FriendInfo const* info) {
    KAVREL_LOG_CALL();
    if (!info || info->getId() != getMeId()) return;
    platform::SocialNetwork* network = plugin();
    if (!network) return;
    network->api("/me/scores", platform::GraphMethod::Post, {{"score", std::to_string(info->getScore())}},
                 kTagPostScore);
}

void FacebookHandler::Impl::requestListFriendScore() {
    KAVREL_LOG_CALL();
    platform::SocialNetwork* network = plugin();
    if (!network) return;
    network->api(AppFBId() + "/scores", platform::GraphMethod::Get, {}, kTagGetScores);
}

void FacebookHandler::Impl::onLogin(bool isLogin, const std::string& message) {
    KAVREL_LOG_CALL_F(": isLogin = %d, message = %s.", isLogin ? 1 : 0, message.c_str());
    loginNotice = isLogin ? std::string() : notice();
    bool waited = waitingLogins > 0;
    if (waited) --waitingLogins;
    if (isLogin) {
        platform::SocialNetwork* network = plugin();
        enterAccount(network ? network->getUserID() : std::string());
        dispatch(kReshare);
    } else {
        dispatch(kReshareLoginFail);
        // A login of a share: nobody else tells the player why it failed.
        if (!waited && !loginNotice.empty()) engine::Device::showMessageBox(networkName(), loginNotice);
    }
    dispatch(EventNaming::FacebookLogin);
}

void FacebookHandler::Impl::onSharedSuccess(const std::string& message) {
    KAVREL_LOG_CALL_F(": message = %s.", message.c_str());
}

void FacebookHandler::Impl::onSharedFailed(const std::string& message) {
    KAVREL_LOG_CALL_F(": message = %s.", message.c_str());
    std::string told = notice();
    if (!told.empty()) engine::Device::showMessageBox(networkName(), told);
}

void FacebookHandler::Impl::onSharedCancel() {
    KAVREL_LOG_CALL();
    std::string told = notice();
    if (!told.empty()) engine::Device::showMessageBox(networkName(), told);
}

// The tag is the one given to api() with the request; a reply with another tag is logged and
// dropped.
void FacebookHandler::Impl::onAPI(const std::string& tag, const std::string& replyText) {
    KAVREL_LOG_CALL_F(": key = %s, jsonData = %s.", tag.c_str(), replyText.c_str());
    if (tag == kTagGetScores)
        readScores(replyText);
    else if (tag == kTagPostScore)
        checkScorePost(replyText);
}

void FacebookHandler::Impl::readScores(const std::string& replyText) {
    // Read by the waiting ranking while the event below is dispatched.
    scoresNotice_ = notice();
    rapidjson::Document doc;
    const rapidjson::Value* data = parseReply(replyText, doc) ? member(doc, "data") : nullptr;
    if (data && data->IsArray()) {
        std::string me = getMeId();
        std::vector<FriendInfo> rows;
        rows.reserve(data->Size());
        for (const rapidjson::Value& row : data->GetArray()) {
            std::string id;
            std::string name;
            int score = 0;
            if (!row.IsNull()) {
                if (const rapidjson::Value* user = member(row, "user")) {
                    id = stringMember(*user, "id");
                    name = stringMember(*user, "name");
                }
                const rapidjson::Value* value = member(row, "score");
                if (value && value->IsInt()) score = value->GetInt();
            }
            if (id.empty() || name.empty()) continue;
            rows.emplace_back(std::move(id), std::move(name), score);
        }
        // One merge and one sort for the whole reply, however long it is.
        FriendManager* friends = FriendManager::getInstance();
        friends->updateFriends(rows);
        for (const FriendInfo& row : rows) {
            if (row.getId() != me) continue;
            FriendInfo* stored = friends->find(me);
            if (!stored) continue;
            int best = std::max(row.getScore(), StoredGame::best());
            StoredGame::setBest(best);
            engine::log("ME best score = %d", best);
            // Once the solver has played, a best it made is not the player's to post.
            const int handBest = StoredGame::handBest();
            stored->setScore(handBest >= 0 ? std::max(row.getScore(), handBest) : best);
            submit(stored);
        }
        friends->sort();
    }
    dispatch(EventNaming::UpdateFriendUI);
    scoresNotice_.clear();
}

// Only a JSON boolean true counts as success. A "true" in quotes, a 1 or an unreadable reply is
// treated as a refused post and leads to the permission request.
void FacebookHandler::Impl::checkScorePost(const std::string& replyText) {
    engine::log("POST SCORE");
    rapidjson::Document doc;
    const rapidjson::Value* success = parseReply(replyText, doc) ? member(doc, "success") : nullptr;
    if (success && success->IsBool() && success->GetBool()) return;
    if (publishAsked_) return;
    // Set before the request, so a reply that arrives during the call cannot ask a second time.
    publishAsked_ = true;
    if (platform::SocialNetwork* network = plugin()) network->requestPublishPermissions({"publish_actions"});
}

void FacebookHandler::Impl::onPermission(bool isLogin, const std::string& message) {
    KAVREL_LOG_CALL_F(": isLogin = %d, message = %s.", isLogin ? 1 : 0, message.c_str());
    // The browser may have signed in another account for the permission.
    platform::SocialNetwork* network = plugin();
    if (isLogin && network && network->isLoggedIn() && network->getUserID() != getMeId())
        enterAccount(network->getUserID());
}

void FacebookHandler::Impl::onFetchFriends(bool ok, const std::string& message) {
    KAVREL_LOG_CALL_F(": ok = %d, message = %s.", ok ? 1 : 0, message.c_str());
}

void FacebookHandler::Impl::onRequestInvitableFriends(const std::string& friends) {
    KAVREL_LOG_CALL_F(": friends = %s.", friends.c_str());
}

void FacebookHandler::Impl::onInviteFriendsWithInviteIdsResult(bool result, const std::string& message) {
    KAVREL_LOG_CALL_F(": result = %d, message = %s.", result ? 1 : 0, message.c_str());
}

void FacebookHandler::Impl::onInviteFriendsResult(bool result, const std::string& message) {
    KAVREL_LOG_CALL_F(": result = %d, message = %s.", result ? 1 : 0, message.c_str());
}

void FacebookHandler::Impl::onGetUserInfo(const platform::SocialUser& user) {
    KAVREL_LOG_CALL_F(": userInfo.getUserId() = %s.", user.userId.c_str());
    enterAccount(user.userId);
}

}  // namespace kavrel2048
