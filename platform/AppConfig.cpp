#include "platform/AppConfig.h"

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"

namespace platform {
namespace {

const char* const kDefaultServerUrl = "http://127.0.0.1:8765";
const char* const kDefaultFbAppId = "123456789012345";
const char* const kDefaultLeaderboardId = "CgkI2048board";
const char* const kDefaultPackageId = "com.kavrel.game2048";
const char* const kDefaultGeoUrl = "https://ipapi.co/json/";
const char* const kDefaultStoreUrl = "https://play.google.com/store/apps/developer?id=Kavrel";
const char* const kDefaultNetworkName = "Kavrel Online";
// A name shown in titles: one line of printable text, not too long for a box.
constexpr size_t kMaxNetworkName = 40;

void dropTrailingSlashes(std::string& url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
}

// Ids go into paths and queries as they are: letters, digits, '-', '_' and '.'.
bool isPlainId(const std::string& text) {
    // Refusing empty text here keeps a variable that is set to nothing from blanking an id.
    if (text.empty() || text.size() > 64) return false;
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                  c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

void overrideId(const std::function<const char*(const char*)>& lookup, const char* name, std::string& value) {
    const char* text = lookup(name);
    if (!text) return;
    if (!isPlainId(text)) {
        engine::logWarning("kavrel2048: %s='%s' is not a plain id; using %s", name, text, value.c_str());
        return;
    }
    value = text;
}

// True when the variable gave the value.
bool overrideUrl(const std::function<const char*(const char*)>& lookup, const char* name,
                 std::string& value) {
    const char* text = lookup(name);
    if (!text) return false;
    if (!engine::isHttpUrl(text)) {
        engine::logWarning("kavrel2048: %s='%s' is not an http(s) address; using %s", name, text,
                           value.c_str());
        return false;
    }
    value = text;
    return true;
}

// A package id is a dotted name; blanks or control characters would end up
// verbatim in every feedback record.
bool isPackageId(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        // Without the unsigned cast, UTF-8 bytes from 0x80 up could be negative where char is
        // signed and fail the 0x20 test; as written they are accepted.
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

}  // namespace

std::string unreachableNotice(const std::string& networkName, const std::string& url) {
    // The address as the player would type it: host and port, no scheme or path.
    size_t start = url.find("://");
    start = start == std::string::npos ? 0 : start + 3;
    size_t end = url.find_first_of("/?#", start);
    std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return "Can't reach " + networkName + " at " + host + ". Is the server running?";
}

AppConfig AppConfig::load(const std::function<const char*(const char*)>& lookup) {
    AppConfig config;
    config.serverUrl = kDefaultServerUrl;
    config.packageId = kDefaultPackageId;
    config.geoUrl = kDefaultGeoUrl;
    config.storeUrl = kDefaultStoreUrl;

    overrideUrl(lookup, "KAVREL_SERVER_URL", config.serverUrl);
    // Paths are appended; "http://host:port/" must not become "//api".
    dropTrailingSlashes(config.serverUrl);
    config.feedbackUrl = config.serverUrl;
    config.graphUrl = config.serverUrl + "/graph";
    config.gamesUrl = config.serverUrl + "/games/v1";
    config.authUrl = config.serverUrl;
    overrideUrl(lookup, "KAVREL_FEEDBACK_URL", config.feedbackUrl);
    overrideUrl(lookup, "KAVREL_GRAPH_URL", config.graphUrl);
    overrideUrl(lookup, "KAVREL_GAMES_URL", config.gamesUrl);
    overrideUrl(lookup, "KAVREL_AUTH_URL", config.authUrl);
    for (std::string* url : {&config.feedbackUrl, &config.graphUrl, &config.gamesUrl, &config.authUrl})
        dropTrailingSlashes(*url);
    config.fbAppId = kDefaultFbAppId;
    config.leaderboardId = kDefaultLeaderboardId;
    overrideId(lookup, "KAVREL_FB_APP_ID", config.fbAppId);
    overrideId(lookup, "KAVREL_LEADERBOARD_ID", config.leaderboardId);
#ifdef KAVREL_DEFAULT_GEO_LOOKUP
    config.geoLookup = true;
#endif
    if (overrideUrl(lookup, "KAVREL_GEO_URL", config.geoUrl)) config.geoLookup = true;
    overrideUrl(lookup, "KAVREL_STORE_URL", config.storeUrl);

#ifdef KAVREL_DEFAULT_OFFLINE
    config.offline = true;
#endif
    if (const char* value = lookup("KAVREL_OFFLINE")) {
        const std::string v = value;
        if (v == "1" || v == "true" || v == "yes") {
            config.offline = true;
        } else if (v == "0" || v == "false" || v == "no") {
            config.offline = false;
        } else if (!v.empty()) {
            engine::logWarning("kavrel2048: KAVREL_OFFLINE='%s' is not 1 or 0; using %d", value,
                               config.offline ? 1 : 0);
        }
    }
    config.networkName = kDefaultNetworkName;
    if (const char* name = lookup("KAVREL_NETWORK_NAME")) {
        std::string text = name;
        bool plain = !text.empty() && text.size() <= kMaxNetworkName &&
                     text.find_first_not_of(' ') != std::string::npos;
        for (char c : text) plain = plain && (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        if (plain)
            config.networkName = text;
        else
            engine::logWarning("kavrel2048: KAVREL_NETWORK_NAME='%s' is not a short one-line name; using %s",
                               name, config.networkName.c_str());
    }
    if (const char* id = lookup("KAVREL_PACKAGE_ID")) {
        if (isPackageId(id))
            config.packageId = id;
        else
            engine::logWarning("kavrel2048: KAVREL_PACKAGE_ID='%s' is not a package id; using %s", id,
                               config.packageId.c_str());
    }
    return config;
}

namespace {
// There is one object for the whole process, and get() hands out a reference to it, so goOffline()
// also shows through references taken earlier.
AppConfig& current() {
    static AppConfig config = AppConfig::load([](const char* name) { return std::getenv(name); });
    return config;
}
}  // namespace

const AppConfig& AppConfig::get() { return current(); }

void AppConfig::goOffline() { current().offline = true; }

const char* AppConfig::offlineMessage() {
    return "The game is playing offline (--offline or KAVREL_OFFLINE=1), so it contacts no server.";
}

}  // namespace platform
