// The leaderboard service of the desktop build: the game's own server. The
// player signs in through the browser (scope "games"), scores go to the
// server's leaderboard routes, and the leaderboard screen is the server's
// leaderboard page in the browser. Signing out gives the token back to the
// server and forgets it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/Ref.h"
#include "platform/BrowserSignIn.h"
#include "platform/GameServices.h"
#include "platform/TokenFile.h"

namespace platform {

class DesktopGameServices : public GameServicesPlugin, public ServicesKit {
public:
    struct Addresses {
        std::string serverUrl;  // the leaderboard pages live under it
        std::string gamesUrl;
        std::string authUrl;
        std::string appId;
    };
    using OpenUrl = platform::OpenUrl;

    // tokens is the process's one token file, shared with the social network.
    DesktopGameServices(Addresses addresses, std::shared_ptr<TokenFile> tokens, OpenUrl openUrl,
                        std::string networkName = "Kavrel Online");
    ~DesktopGameServices() override;

    void init(GameServicesListener* listener) override;
    void setScriptingNotification(ScriptingNotification hook) override { hook_ = std::move(hook); }
    bool isSignedIn() override { return !token_.empty(); }
    void beginUserInitiatedSignIn() override;
    void submitScore(const std::string& leaderboardId, long score) override;
    void showLeaderboard(const std::string& leaderboardId) override;
    void signOut() override;
    std::string failureNotice() const override { return notice_; }

private:
    // Names this plugin's requests, so they can be cancelled when it goes.
    const uint64_t requestOwner_ = engine::nextObjectId();
    void dropToken();

    Addresses addresses_;
    std::shared_ptr<TokenFile> tokens_;
    OpenUrl openUrl_;
    std::string networkName_;
    std::string notice_;
    GameServicesListener* listener_ = nullptr;
    ScriptingNotification hook_;
    StoredToken token_;
    std::shared_ptr<BrowserSignIn> signIn_;
};

}  // namespace platform
