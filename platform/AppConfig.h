// Where the game talks to and who it says it is: compiled-in defaults that an
// environment variable may override (KAVREL_SERVER_URL, KAVREL_FEEDBACK_URL
// and friends).
#pragma once

#include <functional>
#include <string>

namespace platform {

// "Can't reach NAME at HOST:PORT. Is the server running?": what a player is
// told when the server at url did not answer.
std::string unreachableNotice(const std::string& networkName, const std::string& url);

struct AppConfig {
    std::string serverUrl;    // the game's own server; the addresses below derive from it
    std::string feedbackUrl;  // feedback server base address, no trailing '/'
    std::string graphUrl;     // social graph routes ("/me", "/<app>/scores", ...) go under it
    std::string gamesUrl;     // leaderboard routes ("/leaderboards/<id>/scores") go under it
    std::string authUrl;      // sign-in: "/oauth/authorize", "/oauth/token", "/oauth/revoke" under it
    std::string fbAppId;      // the application's id on the social network
    std::string leaderboardId;
    std::string packageId;
    std::string geoUrl;  // IP-geolocation service answering JSON with "country"
    // Whether the country is asked of geoUrl at all: a third party learns the
    // player's address, so only when KAVREL_GEO_URL names one or the build
    // (KAVREL_DEFAULT_GEO_LOOKUP) chose it; otherwise the locale tells.
    bool geoLookup = false;
    std::string storeUrl;  // store page of the developer's other games
    // What the player's messages call the social network and its server
    // (KAVREL_NETWORK_NAME, "Kavrel Online" by default).
    std::string networkName;
    // Contact no server at all: KAVREL_OFFLINE=1 (or 0 against a build that
    // defaults to it), --offline, or the KAVREL_DEFAULT_OFFLINE build option.
    bool offline = false;

    // The process's configuration, read from the environment on first use.
    static const AppConfig& get();
    // --offline: from now on get() answers offline.
    static void goOffline();
    // The text a player sees where something online was asked for.
    static const char* offlineMessage();

    // Builds one from `lookup` (getenv-like: null when a name is unset). A
    // value that is empty, or not an http(s) address for the URL ones, is
    // ignored with one log line and the default stays.
    static AppConfig load(const std::function<const char*(const char*)>& lookup);
};

}  // namespace platform
