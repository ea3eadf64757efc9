#include "DownloadUtils.h"

#include "engine/core/Log.h"
#include "engine/net/HttpClient.h"
#include "engine/render/Image.h"
#include "engine/render/ImageHeader.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/TextureCache.h"

namespace kavrel2048 {
namespace {
// Profile pictures are asked at 200 x 200; anything far bigger is refused
// rather than kept in memory for the whole run.
constexpr int kMaxSide = 1024;
// Far more than a picture of that size needs in any format the game reads.
constexpr size_t kMaxBytes = 4 * 1024 * 1024;
}  // namespace

void DownloadUtils::dowloadImage(const std::string& link,
                                 const std::function<void(const std::string&)>& callback, engine::Node*) {
    KAVREL_LOG_CALL_F(": link = %s.", link.c_str());
    engine::HttpRequest request;
    request.method = engine::HttpMethod::Get;
    request.url = link;
    request.tag = "dowloadImage";
    // Pictures wait for each other, never for the game's own requests nor these for them.
    request.lane = engine::HttpLane::Pictures;
    request.maxBodyBytes = kMaxBytes;
    request.callback = [link, callback](const engine::HttpResponse& response) {
        if (!response.succeeded || response.body.empty()) return;
        // The header says how big the decoded picture would be: a tiny file
        // may claim 16000 x 16000, which is refused before a pixel is made.
        int width = 0, height = 0;
        if (!engine::imageSizeFromHeader(response.body, width, height)) {
            engine::log("DownloadUtils: %s is no picture the game reads", link.c_str());
            return;
        }
        if (width > kMaxSide || height > kMaxSide) {
            engine::log("DownloadUtils: %s is %d x %d, too large", link.c_str(), width, height);
            return;
        }
        engine::RenderBackend* backend = engine::RenderBackend::current();
        engine::Image image;
        if (!backend || !backend->decodeImage(response.body, image) || image.width > kMaxSide ||
            image.height > kMaxSide) {
            engine::log("DownloadUtils: %s is no picture", link.c_str());
            return;
        }
        engine::Texture* texture = engine::TextureCache::getInstance()->addImage(image, link);
        if (!texture) return;
        engine::Rect whole(0, 0, static_cast<float>(texture->getPixelsWide()),
                           static_cast<float>(texture->getPixelsHigh()));
        engine::SpriteFrameCache::getInstance()->addSpriteFrame(engine::SpriteFrame::create(texture, whole),
                                                                link);
        if (callback) callback(link);
    };
    engine::HttpClient::getInstance()->send(std::move(request));
}

}  // namespace kavrel2048
