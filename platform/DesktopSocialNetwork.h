// The social network of the desktop build: the game's own server. Login is
// a browser sign-in (BrowserSignIn) whose token is kept in the TokenFile;
// graph requests go to the server's graph routes with that token; the share
// dialog uploads the picture and opens the photo's page in the browser. A
// login asks for the publish permission with the read ones, on one consent
// page, so that a first post needs no browser in the middle of a game.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "platform/BrowserSignIn.h"
#include "platform/SocialNetwork.h"
#include "platform/TokenFile.h"

namespace platform {

class DesktopSocialNetwork : public SocialNetwork {
public:
    struct Addresses {
        std::string serverUrl;  // the photo pages live under it
        std::string graphUrl;
        std::string authUrl;
        std::string appId;
    };
    using OpenUrl = platform::OpenUrl;

    // tokens is the process's one token file, shared with the leaderboard.
    DesktopSocialNetwork(Addresses addresses, std::shared_ptr<TokenFile> tokens, OpenUrl openUrl,
                         std::string networkName = "Kavrel Online");
    ~DesktopSocialNetwork() override;

    void init() override;
    void setListener(SocialNetworkListener* listener) override { listener_ = listener; }
    void login() override;
    void login(const std::vector<std::string>& permissions) override;
    bool isLoggedIn() override { return !token_.empty(); }
    std::string getUserID() override { return token_.userId; }
    void logout() override;
    void api(const std::string& path, GraphMethod method, const GraphParams& params,
             const std::string& tag) override;
    void requestPublishPermissions(const std::vector<std::string>& permissions) override;
    void dialog(const ShareInfo& info) override;
    void cancelLogin() override;
    std::string displayName() const override { return networkName_; }
    std::string failureNotice() const override { return notice_; }

private:
    // Names this plugin's requests, so they can be cancelled when it goes.
    const uint64_t requestOwner_ = engine::nextObjectId();
    void signIn(const std::vector<std::string>& scopes, std::function<void(const SignInResult&)> then);
    void signedIn(const SignInResult& result);
    // The server no longer takes the token: the player is logged out.
    void dropToken();
    std::string graphAddress(const std::string& path) const;
    void uploadPhoto(const ShareInfo& info);
    // Calls the listener with `notice` readable through failureNotice().
    void tell(const std::string& notice, const std::function<void()>& call);

    Addresses addresses_;
    std::shared_ptr<TokenFile> tokens_;
    OpenUrl openUrl_;
    std::string networkName_;
    std::string notice_;
    SocialNetworkListener* listener_ = nullptr;
    StoredToken token_;
    std::shared_ptr<BrowserSignIn> signIn_;
    bool initialised_ = false;
    // Work queued for a later frame checks that the plugin still exists.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform
