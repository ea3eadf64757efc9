// Friends' pictures as DownloadUtils takes them: sized from the header first,
// so a small file that claims an enormous picture is refused before any of
// it is decoded, and the row keeps its placeholder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "DownloadUtils.h"
#include "engine/net/HttpClient.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"
#include "support/DrawRecorder.h"
#include "support/GameFixture.h"

namespace {

using namespace std::chrono_literals;

std::string bigEndian(uint32_t v) {
    std::string out;
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// 83 bytes: signature, IHDR claiming w x h, and filler where the data would be.
std::string pngClaiming(uint32_t w, uint32_t h) {
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + "IHDR" + bigEndian(w) +
                        bigEndian(h) + std::string("\x08\x00\x00\x00\x00", 5) + bigEndian(0);
    bytes.resize(83, '\0');
    return bytes;
}

// Answers every request with the same body.
class OneReply : public engine::HttpTransport {
public:
    explicit OneReply(std::string body) : body_(std::move(body)) {}
    engine::HttpResult perform(const engine::HttpRequest& request, const engine::HttpTimeouts&,
                               const std::atomic<bool>&) override {
        lane = request.lane;
        engine::HttpResult result;
        result.statusCode = 200;
        result.body = body_;
        return result;
    }
    std::atomic<engine::HttpLane> lane{engine::HttpLane::Game};

private:
    std::string body_;
};

// Counts the pictures it is asked to decode and decodes each into a blank one of the claimed size.
class CountingDecoder : public testsupport::DrawRecorder {
public:
    CountingDecoder() : DrawRecorder(engine::Size(100, 100)) {}
    bool decodeImage(const std::string&, engine::Image& out) override {
        ++decoded;
        out = engine::Image(200, 200);
        return true;
    }
    int decoded = 0;
};

class Pictures : public testsupport::EngineFixture {};

TEST_F(Pictures, APictureLargerThanTheLimitIsRefusedBeforeItIsDecoded) {
    struct Case {
        const char* name;
        std::string body;
        int decodes;
    };
    const Case cases[] = {
        {"claims 16000 x 16000", pngClaiming(16000, 16000), 0},
        {"claims 1025 x 10", pngClaiming(1025, 10), 0},
        {"no picture at all", "<html>nope</html>", 0},
        {"200 x 200", pngClaiming(200, 200), 1},
    };
    engine::RenderBackend* screen = engine::RenderBackend::current();
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingDecoder decoder;
        auto transport = std::make_shared<OneReply>(c.body);
        engine::HttpClient::getInstance()->setTransport(transport);
        engine::RenderBackend::setCurrent(&decoder);
        std::string link = "http://127.0.0.1:9/picture" + std::to_string(++n);
        bool called = false;
        kavrel2048::DownloadUtils::dowloadImage(link, [&called](const std::string&) { called = true; });
        ASSERT_TRUE(engine::HttpClient::getInstance()->waitForIdle(30s));
        engine::Director::getInstance()->getScheduler()->update(0.f);
        engine::RenderBackend::setCurrent(screen);
        EXPECT_EQ(decoder.decoded, c.decodes);
        EXPECT_EQ(transport->lane.load(), engine::HttpLane::Pictures) << "pictures travel on their own lane";
        if (c.decodes == 0) {
            EXPECT_FALSE(called);
            EXPECT_EQ(engine::SpriteFrameCache::getInstance()->getSpriteFrameByName(link), nullptr);
        }
    }
    engine::HttpClient::getInstance()->shutdown();
    engine::HttpClient::getInstance()->setTransport(nullptr);
}

}  // namespace
