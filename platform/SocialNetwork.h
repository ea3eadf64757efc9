// The social network as the game sees it: login with read permissions, the
// player's id, graph requests answered through the listener, the publish
// permission and the photo share dialog. Phones plug in their network's SDK;
// the desktop talks to the game's own server (DesktopSocialNetwork).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace platform {

struct SocialUser {
    std::string userId;
    std::string name;
};

// What the share dialog shares; type kPhoto shares the picture at imagePath.
struct ShareInfo {
    static constexpr int kLink = 0;
    static constexpr int kText = 1;
    static constexpr int kPhoto = 2;
    int type = kLink;
    std::string title;
    std::string link;
    std::string text;
    std::string imagePath;
};

enum class GraphMethod { Get, Post, Delete };

using GraphParams = std::map<std::string, std::string>;

// Every call comes on the main thread, some time after the request.
class SocialNetworkListener {
public:
    virtual ~SocialNetworkListener() = default;
    virtual void onLogin(bool /*isLogin*/, const std::string& /*message*/) {}
    virtual void onSharedSuccess(const std::string& /*message*/) {}
    virtual void onSharedFailed(const std::string& /*message*/) {}
    virtual void onSharedCancel() {}
    // replyText is whatever came back, of any shape (an error reply too).
    virtual void onAPI(const std::string& /*tag*/, const std::string& /*replyText*/) {}
    virtual void onPermission(bool /*isLogin*/, const std::string& /*message*/) {}
    virtual void onFetchFriends(bool /*ok*/, const std::string& /*message*/) {}
    virtual void onRequestInvitableFriends(const std::string& /*friends*/) {}
    virtual void onInviteFriendsWithInviteIdsResult(bool /*result*/, const std::string& /*message*/) {}
    virtual void onInviteFriendsResult(bool /*result*/, const std::string& /*message*/) {}
    virtual void onGetUserInfo(const SocialUser& /*user*/) {}
    virtual void onRequestGiftResult(bool /*result*/, const std::string& /*message*/) {}
    virtual void onSendGiftResult(bool /*result*/, const std::string& /*message*/) {}
};

class SocialNetwork {
public:
    virtual ~SocialNetwork() = default;

    virtual void init() = 0;
    virtual void setListener(SocialNetworkListener* listener) = 0;
    virtual void login() = 0;
    virtual void login(const std::vector<std::string>& permissions) = 0;
    virtual bool isLoggedIn() = 0;
    virtual std::string getUserID() = 0;
    virtual void logout() = 0;
    virtual void api(const std::string& path, GraphMethod method, const GraphParams& params,
                     const std::string& tag) = 0;
    virtual void requestPublishPermissions(const std::vector<std::string>& permissions) = 0;
    virtual void dialog(const ShareInfo& info) = 0;
    // The player gave up on a login that is still waiting for an answer; it
    // ends as a failed login. Networks whose login screen cannot be left
    // half-way ignore it.
    virtual void cancelLogin() {}
    // The network's name as the player knows it, for titles and messages.
    virtual std::string displayName() const;
    // While a listener call reports a failure the player should hear about
    // in plain words (no server, unknown game, no browser), those words;
    // empty otherwise. Networks that cannot tell leave it empty.
    virtual std::string failureNotice() const { return {}; }

    // The network in use, or null when none is installed. Not owned.
    static SocialNetwork* current();
    static void setCurrent(SocialNetwork* network);
    // Grows with every setCurrent, so a new plugin at an old one's address
    // still counts as new.
    static unsigned installation();
};

}  // namespace platform
