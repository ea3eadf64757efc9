// Finds the player's country at every start and keeps it in the settings
// ("KEY_MY_COUNTRY") for the feedback record: from the locale's territory, or,
// only when the packager (KAVREL_GEO_URL, a build option) or the player
// (setting "KEY_GEO_LOOKUP") chose it, from an IP-geolocation service.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Singleton.h"

namespace engine {
class HttpClient;
struct HttpResponse;
}  // namespace engine

class Setting {
public:
    static Setting* getInstance();

    // Stores the locale's country, or starts the lookup and returns at once;
    // the reply lands in cbHttpRequest.
    void getCountry();
    // Whether the IP-geolocation service is asked at all: the packager's
    // choice, or the player's (the feedback form's switch).
    static bool usesGeoLookup();
    static bool packagerChoseGeoLookup();
    static void setPlayerGeoLookup(bool on);
    // The territory of the locale messages are shown in, as the C library
    // picks it (LC_ALL, then LC_MESSAGES, then LANG: the first one set):
    // "AT" for "de_AT.UTF-8". Empty for "C", "POSIX", "en" or nothing set.
    // `lookup` is getenv-like.
    static std::string countryFromLocale(const std::function<const char*(const char*)>& lookup);
    // A failed or unusable reply keeps the country stored before.
    void cbHttpRequest(engine::HttpClient* client, const engine::HttpResponse* response);

private:
    friend class engine::Singleton<Setting>;
    Setting() = default;
    // Setting is no Ref; its country lookups are cancelled by this id.
    const uint64_t requestOwner_ = engine::nextObjectId();
};
