/*
 * Sends a GET request and, when the reply arrives, decodes the body, checks its size, and stores
 * first a texture and then a sprite frame covering all of it. Both are filed under the link, so
 * code that knows the address can look the picture up. Each failed step ends the work without
 * calling back.
 */
#include "DownloadUtils.h"

#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Image.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/TextureCache.h"

namespace kavrel2048 {
namespace {
// Profile pictures are asked at 200 x 200; anything far bigger is refused
// rather than kept in memory for the whole run.
constexpr int kMaxSide = 1024;
}  // namespace

void DownloadUtils::dowloadImage(const std::string& link,
                                 const std::function<void(const std::string&)>& callback, engine::Node*) {
    KAVREL_LOG_CALL_F(": link = %s.", link.c_str());
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Get;
    request.url = link;
    request.tag = "dowloadImage";
    // The link and the callback are captured by value, because the caller's references may be gone
    // by the time the reply arrives.
    request.callback = [link, callback](const engine::HttpResponse& response) {
        if (!response.succeeded || response.body.empty()) return;
        engine::RenderBackend* backend = engine::RenderBackend::current();
        engine::Image image;
        if (!backend || !backend->decodeImage(response.body, image)) {
            engine::log("DownloadUtils: %s is no picture", link.c_str());
            return;
        }
        // Each side is checked by itself: 1024 x 1024 passes, 1025 x 10 is refused.
        if (image.width > kMaxSide || image.height > kMaxSide) {
            engine::log("DownloadUtils: %s is %d x %d, too large", link.c_str(), image.width, image.height);
            return;
        }
        engine::Texture* texture = engine::TextureCache::getInstance()->addImage(image, link);
        if (!texture) return;
        engine::Rect whole(0, 0, static_cast<float>(texture->getPixelsWide()),
                           static_cast<float>(texture->getPixelsHigh()));
        engine::SpriteFrameCache::getInstance()->addSpriteFrame(engine::SpriteFrame::create(texture, whole),
                                                                link);
        // Runs last, so the callback finds the frame already cached. An empty callback is allowed.
        if (callback) callback(link);
    };
    engine::HttpClient::getInstance()->send(std::move(request));
}

}  // namespace kavrel2048
