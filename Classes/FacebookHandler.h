// The player's social-network session: login and logout, sharing a picture,
// posting the best score and reading the friends' scores into FriendManager.
// Results arrive later through the plugin's listener (FacebookHandler::Impl)
// and are announced with the game's custom events.
#pragma once

#include <functional>
#include <string>

namespace kavrel2048 {

class FriendInfo;

// The application's id on the social network (configuration).
extern const std::string& AppFBId();

class FacebookHandler {
public:
    class Impl;

    static constexpr const char* kTagPostScore = "TAG_POST_SCORE";
    static constexpr const char* kTagGetScores = "TAG_GET_SCORES";
    static constexpr const char* kShareTitle = "2048 Kavrel Puzzle";

    static FacebookHandler* getInstance();
    virtual ~FacebookHandler() = default;

    // Posts info's score when info is the player's own record.
    virtual void submit(FriendInfo const* info) = 0;
    // Asks for the scores of the player and the player's friends.
    virtual void requestListFriendScore() = 0;

    bool isLogin();
    // Asks the read permissions and the publish one in one sign-in.
    void login();
    // Ends every online session of the game: the social one and the
    // leaderboard's; the previous account's friends are forgotten.
    void logout();
    // Shares the picture, or starts a login (the share is retried on "reshare").
    void shareScreenshot(const std::string& path);
    std::string getMeId() const;
    // The plugin's current user id (empty while logged out).
    std::string getUserId();
    // The player gave up waiting for a login; it ends as a failed one.
    void cancelLogin();
    // A login behind the waiting dialog, which a tap outside gives up. Once
    // the dialog has closed, `closed` runs (the caller shows the new state);
    // then a failure is told to the player, or the menu turns to the friends'
    // page, their scores are asked for and `loggedIn` runs.
    void loginWaiting(std::function<void()> closed, std::function<void()> loggedIn = nullptr);
    // The network's name as the player knows it ("Kavrel Online" unless
    // configured), for the titles and texts of its messages.
    std::string networkName();
    // While "UpdateFriendUI" is sent for a reply that never came, the plain
    // words that say why; empty otherwise.
    const std::string& scoresNotice() const { return scoresNotice_; }

protected:
    FacebookHandler() = default;
    std::string scoresNotice_;
};

}  // namespace kavrel2048
