#include "Setting.h"

#include <cstdlib>
#include <string>

#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "platform/AppConfig.h"

namespace {
const char* const kCountryKey = "KEY_MY_COUNTRY";
const char* const kGeoLookupKey = "KEY_GEO_LOOKUP";
// The service answers a few hundred bytes; anything far larger is not it.
constexpr size_t kMaxReply = 64 * 1024;
}  // namespace

Setting* Setting::getInstance() { return engine::Singleton<Setting>::get(); }

bool Setting::usesGeoLookup() {
    return packagerChoseGeoLookup() || engine::Settings::getInstance()->getBoolForKey(kGeoLookupKey, false);
}

bool Setting::packagerChoseGeoLookup() { return platform::AppConfig::get().geoLookup; }

void Setting::setPlayerGeoLookup(bool on) {
    engine::Settings::getInstance()->setBoolForKey(kGeoLookupKey, on);
}

std::string Setting::countryFromLocale(const std::function<const char*(const char*)>& lookup) {
    std::string locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = lookup(name);
        if (value && *value) {
            locale = value;
            break;
        }
    }
    // language[_territory][.codeset][@modifier]
    const size_t underscore = locale.find('_');
    if (underscore == std::string::npos) return {};
    const size_t end = locale.find_first_of(".@", underscore);
    std::string territory =
        locale.substr(underscore + 1, end == std::string::npos ? end : end - underscore - 1);
    // ISO 3166 letters or a UN M.49 region number ("es_419"); anything else
    // is not a territory the server could make sense of.
    bool letters = territory.size() == 2, digits = territory.size() == 3;
    for (char c : territory) {
        letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        digits = digits && c >= '0' && c <= '9';
    }
    if (!letters && !digits) return {};
    for (char& c : territory)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return territory;
}

void Setting::getCountry() {
    KAVREL_LOG_CALL();
    auto* settings = engine::Settings::getInstance();
    if (!usesGeoLookup()) {
        // What the locale says now, or nothing: a country an earlier lookup
        // found must not outlive the choice to stop asking.
        const std::string country = countryFromLocale([](const char* name) { return std::getenv(name); });
        if (settings->getStringForKey(kCountryKey, "") != country) {
            settings->setStringForKey(kCountryKey, country);
            settings->flush();
        }
        return;
    }
    if (platform::AppConfig::get().offline) {
        engine::log("Setting: offline, no country lookup");
        return;
    }
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Get;
    request.url = platform::AppConfig::get().geoUrl;
    request.headers.push_back("Content-Type:application/json; charset=utf-8");
    request.tag = "GET_COUNTRY";
    request.owner = requestOwner_;
    request.maxBodyBytes = kMaxReply;
    request.callback = [this](const engine::HttpResponse& response) {
        cbHttpRequest(engine::HttpClient::getInstance(), &response);
    };
    engine::HttpClient::getInstance()->send(std::move(request));
}

void Setting::cbHttpRequest(engine::HttpClient*, const engine::HttpResponse* response) {
    KAVREL_LOG_CALL();
    if (!response) {
        engine::log("Error, cannot get RegFB response");
        return;
    }
    if (!response->succeeded) {
        engine::log("response failed");
        engine::log("error buffer: %s", response->errorText.c_str());
        return;
    }
    // A completed transfer can still carry an error page, such as a 404, whose body must not be
    // read as an answer.
    if (response->statusCode != 200) return;

    rapidjson::Document document;
    engine::JsonLimits limits;
    // The same 65,536-byte limit as for the download, so the parser accepts any body size the
    // request allowed.
    limits.maxBytes = kMaxReply;
    engine::JsonError error;
    if (!engine::parseJson(response->body, document, limits, &error)) {
        engine::log("parsing response data get error %d", static_cast<int>(error.code));
        engine::log("country reply: %s", error.message.c_str());
        return;
    }
    // FindMember requires an object; valid JSON such as a bare list or number ends here.
    if (!document.IsObject()) return;
    auto country = document.FindMember("country");
    if (country == document.MemberEnd() || !country->value.IsString()) return;
    auto* settings = engine::Settings::getInstance();
    settings->setStringForKey(kCountryKey,
                              std::string(country->value.GetString(), country->value.GetStringLength()));
    settings->flush();
}
