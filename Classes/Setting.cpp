/*
 * Asks a web service for the player's country and stores the answer in the settings. getCountry
 * sends the request and returns at once; the reply arrives in cbHttpRequest, which checks
 * transport, status, JSON and field type in turn. A reply that fails a check leaves the stored
 * country as it was.
 */
#include "Setting.h"

#include <string>

#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "platform/AppConfig.h"

namespace {
const char* const kCountryKey = "KEY_MY_COUNTRY";
// The service answers a few hundred bytes; anything far larger is not it.
constexpr size_t kMaxReply = 64 * 1024;
}  // namespace

Setting* Setting::getInstance() { return engine::Singleton<Setting>::get(); }

void Setting::getCountry() {
    KAVREL_LOG_CALL();
    // Offline mode stops here, before a request is built, so the callback does not run either.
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
