// SocialNetwork test double: remembers every request and answers nothing by
// itself; the test plays the network through listener() and setLoggedIn().
#pragma once

#include <string>
#include <vector>

#include "platform/SocialNetwork.h"

namespace platform {

class RecordingSocialNetwork : public SocialNetwork {
public:
    struct ApiCall {
        std::string path;
        GraphMethod method = GraphMethod::Get;
        GraphParams params;
        std::string tag;
    };

    void init() override { ++inits_; }
    void setListener(SocialNetworkListener* listener) override { listener_ = listener; }
    // Recorded as an empty list, so logins() counts both forms of login, and this one looks the
    // same as a login with no permissions.
    void login() override { logins_.push_back({}); }
    void login(const std::vector<std::string>& permissions) override { logins_.push_back(permissions); }
    bool isLoggedIn() override { return loggedIn_; }
    // The id is hidden rather than erased at logout, so setting it again is not needed to keep
    // userId_ filled.
    std::string getUserID() override { return loggedIn_ ? userId_ : std::string(); }
    void logout() override {
        ++logouts_;
        loggedIn_ = false;
    }
    void api(const std::string& path, GraphMethod method, const GraphParams& params,
             const std::string& tag) override {
        apiCalls_.push_back({path, method, params, tag});
    }
    void requestPublishPermissions(const std::vector<std::string>& permissions) override {
        publishRequests_.push_back(permissions);
    }
    void dialog(const ShareInfo& info) override { shares_.push_back(info); }
    void cancelLogin() override { ++cancels_; }

    std::string failureNotice() const override { return notice_; }
    // What a finished login looks like from the game's side; a failure may
    // come with plain words for the player.
    void finishLogin(bool ok, const std::string& userId = "1001", const std::string& notice = "") {
        loggedIn_ = ok;
        if (ok) userId_ = userId;
        notice_ = notice;
        if (listener_) listener_->onLogin(ok, ok ? "logged in" : "login failed");
        notice_.clear();
    }
    void reply(const std::string& tag, const std::string& text, const std::string& notice = "") {
        notice_ = notice;
        if (listener_) listener_->onAPI(tag, text);
        notice_.clear();
    }
    // The permission sign-in ended, possibly as another account.
    void finishPermission(bool ok, const std::string& userId) {
        if (ok) {
            loggedIn_ = true;
            userId_ = userId;
        }
        if (listener_) listener_->onPermission(ok, ok ? "granted" : "refused");
    }
    void setLoggedIn(bool loggedIn, const std::string& userId = "1001") {
        loggedIn_ = loggedIn;
        userId_ = userId;
    }

    SocialNetworkListener* listener() const { return listener_; }
    int inits() const { return inits_; }
    int logouts() const { return logouts_; }
    int cancels() const { return cancels_; }
    const std::vector<std::vector<std::string>>& logins() const { return logins_; }
    const std::vector<ApiCall>& apiCalls() const { return apiCalls_; }
    const std::vector<std::vector<std::string>>& publishRequests() const { return publishRequests_; }
    const std::vector<ShareInfo>& shares() const { return shares_; }
    // Empties only the lists. The init, logout and cancel counters, the login state and the
    // listener stay, so tests must compare those counters with earlier values.
    void clearCalls() {
        logins_.clear();
        apiCalls_.clear();
        publishRequests_.clear();
        shares_.clear();
    }

private:
    SocialNetworkListener* listener_ = nullptr;
    std::string notice_;
    bool loggedIn_ = false;
    std::string userId_;
    int inits_ = 0;
    int logouts_ = 0;
    int cancels_ = 0;
    std::vector<std::vector<std::string>> logins_;
    std::vector<ApiCall> apiCalls_;
    std::vector<std::vector<std::string>> publishRequests_;
    std::vector<ShareInfo> shares_;
};

}  // namespace platform
