// The player's social-network session, as far as the menus need it.
// Stand-in until the social network arrives with a later change: nobody is
// ever logged in, and login, logout and the friends' scores request only log.
#pragma once

namespace kavrel2048 {

class FacebookHandler {
public:
    static FacebookHandler* getInstance();

    bool isLogin() const;
    void login();
    void logout();
    void requestListFriendScore();

private:
    FacebookHandler() = default;
};

}  // namespace kavrel2048
