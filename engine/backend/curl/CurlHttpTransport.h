// The desktop's HTTP wire: libcurl, certificates verified, http/https only.
// Install it with HttpClient::getInstance()->setTransport(...).
#pragma once

#include "engine/net/HttpClient.h"

namespace engine {

class CurlHttpTransport : public HttpTransport {
public:
    CurlHttpTransport();
    HttpResult perform(const HttpRequest& request, const HttpTimeouts& timeouts,
                       const std::atomic<bool>& stop) override;
};

}  // namespace engine
