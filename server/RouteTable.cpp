#include "server/RouteTable.h"

#include "server/Service.h"

namespace server {

const std::vector<RouteEntry>& routeTable() {
    using http::Pool;
    constexpr size_t none = 0;
    constexpr size_t form = Service::kFormLimit;
    constexpr size_t upload = Service::kUploadLimit;
    // Forms that carry a password (the consent form signs in too) are hashed
    // on a pool of their own.
    static const std::vector<RouteEntry> table = {
        {"POST", "/api/feedback", &Service::feedbackPost, Service::kFeedbackLimit, Auth::None, false,
         Pool::Ordinary},

        {"GET", "/oauth/authorize", &Service::authorizePage, none, Auth::None, false, Pool::Ordinary},
        {"POST", "/oauth/authorize", &Service::authorizeForm, form, Auth::None, true, Pool::Hashing},
        {"POST", "/oauth/token", &Service::tokenExchange, form, Auth::None, false, Pool::Ordinary},
        {"POST", "/oauth/revoke", &Service::tokenRevoke, form, Auth::None, false, Pool::Ordinary},

        {"GET", "/graph/me", &Service::graphMe, none, Auth::Token, false, Pool::Ordinary},
        {"GET", R"(/graph/([^/]+)/scores)", &Service::graphFriendScores, none, Auth::Token, false,
         Pool::Ordinary},
        {"POST", "/graph/me/scores", &Service::graphPostScore, form, Auth::Token, false, Pool::Ordinary},
        {"GET", R"(/graph/([^/]+)/picture)", &Service::graphPicture, none, Auth::None, false, Pool::Ordinary},
        {"POST", "/graph/me/photos", &Service::graphPostPhoto, upload, Auth::Token, false, Pool::Ordinary},

        {"POST", R"(/games/v1/leaderboards/([^/]+)/scores)", &Service::gamesSubmitScore, Service::kScoreLimit,
         Auth::Token, false, Pool::Ordinary},
        {"GET", R"(/games/v1/leaderboards/([^/]+)/scores/public)", &Service::gamesPublicScores, none,
         Auth::Token, false, Pool::Ordinary},
        {"GET", R"(/games/v1/leaderboards/([^/]+)/scores/player)", &Service::gamesPlayerScore, none,
         Auth::Token, false, Pool::Ordinary},

        {"GET", "/", &Service::rootPage, none, Auth::None, false, Pool::Ordinary},
        {"GET", "/signin", &Service::signInPage, none, Auth::None, false, Pool::Ordinary},
        {"POST", "/signin", &Service::signInPost, form, Auth::None, true, Pool::Hashing},
        {"GET", "/signup", &Service::signUpPage, none, Auth::None, false, Pool::Ordinary},
        {"POST", "/signup", &Service::signUpPost, form, Auth::None, true, Pool::Hashing},
        {"POST", "/signout", &Service::signOutPost, form, Auth::None, true, Pool::Ordinary},
        {"GET", "/account", &Service::accountPage, none, Auth::Session, false, Pool::Ordinary},
        {"POST", "/account/picture", &Service::accountPicturePost, upload, Auth::Session, true,
         Pool::Ordinary},
        {"POST", "/account/friends", &Service::friendRequestPost, form, Auth::Session, true, Pool::Ordinary},
        {"POST", "/account/friends/answer", &Service::friendAnswerPost, form, Auth::Session, true,
         Pool::Ordinary},
        {"POST", "/account/friends/remove", &Service::friendRemovePost, form, Auth::Session, true,
         Pool::Ordinary},
        {"GET", R"(/leaderboards/([^/]+))", &Service::leaderboardPage, none, Auth::None, false,
         Pool::Ordinary},
        {"GET", R"(/photos/([A-Za-z0-9_-]+))", &Service::photoPage, none, Auth::Session, false,
         Pool::Ordinary},
        {"GET", R"(/photos/([A-Za-z0-9_-]+)/image)", &Service::photoImage, none, Auth::Session, false,
         Pool::Ordinary},

        {"GET", "/healthz", &Service::healthz, none, Auth::None, false, Pool::Ordinary},
        {"GET", "/readyz", &Service::readyz, none, Auth::None, false, Pool::Ordinary},
    };
    return table;
}

const char* authName(Auth auth) {
    switch (auth) {
        case Auth::None:
            return "none";
        case Auth::Token:
            return "token";
        case Auth::Session:
            return "session";
    }
    return "none";
}

}  // namespace server
