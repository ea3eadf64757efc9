// Looks up the player's country from an IP-geolocation service at every start
// and keeps it in the settings ("KEY_MY_COUNTRY") for the feedback record.
#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Singleton.h"

namespace engine {
class HttpClient;
struct HttpResponse;
}  // namespace engine

class Setting {
public:
    static Setting* getInstance();

    // Starts the lookup and returns at once; the reply lands in cbHttpRequest.
    void getCountry();
    // A failed or unusable reply keeps the country stored before.
    void cbHttpRequest(engine::HttpClient* client, const engine::HttpResponse* response);

private:
    friend class engine::Singleton<Setting>;
    Setting() = default;
    // Setting is no Ref; its country lookups are cancelled by this id.
    const uint64_t requestOwner_ = engine::nextObjectId();
};
