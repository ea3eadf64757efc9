// The country lookup's reply handler on any body of a 200 answer: it stores
// a country only when the reply is JSON whose "country" is a text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Setting.h"
#include "engine/core/JsonText.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::scratchDir();
    engine::Settings* settings = engine::Settings::getInstance();
    const std::string before = "\x01unset";
    settings->setStringForKey("KEY_MY_COUNTRY", before);
    engine::HttpResponse response;
    response.statusCode = 200;
    response.succeeded = true;
    response.body.assign(reinterpret_cast<const char*>(data), size);
    Setting::getInstance()->cbHttpRequest(engine::HttpClient::getInstance(), &response);

    const std::string after = settings->getStringForKey("KEY_MY_COUNTRY", "");
    if (after == before) return 0;
    rapidjson::Document doc;
    engine::JsonLimits unbounded;
    unbounded.maxBytes = size;
    if (!engine::parseJson(response.body, doc, unbounded) || !doc.IsObject() || !doc.HasMember("country") ||
        !doc["country"].IsString() ||
        after != std::string(doc["country"].GetString(), doc["country"].GetStringLength()))
        fuzzsupport::fail("a country was stored from a reply that does not hold it");
    return 0;
}
