// Pictures are held at the size they are drawn: smaller than their files in
// a small window, decoded again when the window changes its size class, and
// always measured in their files' pixels by the frames cut from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

class TextureSizes : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        testsupport::headless::view().setDesignResolutionSize(384, 512, ResolutionPolicy::FixedWidth);
        frame();
    }
    static int held(Texture* t) { return static_cast<SdlTexture*>(t)->storedWidth(); }
    // The pixels a texture holds, as drawn 1:1 into a transparent render target.
    static std::vector<uint8_t> pixelsOf(Texture* t) {
        auto* sdl = static_cast<SdlTexture*>(t);
        SdlRenderBackend* backend = testsupport::headless::backend();
        const int w = sdl->storedWidth(), h = sdl->storedHeight();
        RefPtr<Texture> target = backend->createRenderTarget(w, h);
        if (!target) return {};
        backend->setTarget(target.get());
        const float r = static_cast<float>(w), b = static_cast<float>(h);
        const Quad all{{Vec2(0, b), Vec2(r, b), Vec2(r, 0), Vec2(0, 0)}};
        const Rect whole(0, 0, static_cast<float>(t->getPixelsWide()),
                         static_cast<float>(t->getPixelsHigh()));
        backend->drawTexture(t, whole, all, Color4B::WHITE);
        Image out;
        backend->readPixels(out);
        backend->setTarget(nullptr);
        return out.rgba;
    }
};

TEST_F(TextureSizes, PicturesFollowTheWindowsSizeClassAndKeepTheirLogicalSize) {
    auto* cache = TextureCache::getInstance();
    Texture* board = cache->addImage("game_board.png");
    ASSERT_TRUE(board);
    // 432 pixels over 384 points, pictures made for 4 pixels a point.
    EXPECT_EQ(held(board), static_cast<int>(std::lround(1360 * 432.0 / 384 / 4)));

    struct Step {
        int width, height;
        int held;  // picture pixels held across game_board.png afterwards
    };
    const Step steps[] = {
        {440, 782, 448},     // grown a little: rebuilt with headroom (x 1.15)
        {432, 768, 448},     // back within the band: kept as it is
        {1080, 1920, 1100},  // grown a lot
        {2160, 3840, 1360},  // drawn larger than the file: the file's own pixels
        {432, 768, 383},     // shrunk well below: exactly the drawn size again
    };
    for (const Step& s : steps) {
        setFrame(s.width, s.height);
        frame();
        Director::getInstance()->drawScene();
        EXPECT_EQ(held(board), s.held) << s.width << "x" << s.height;
        EXPECT_EQ(board->getPixelsWide(), 1360);
        EXPECT_EQ(board->getPixelsHigh(), 1360);
        EXPECT_EQ(cache->addImage("game_board.png"), board);
    }
}

TEST_F(TextureSizes, APreloadedPictureIsTheSameAsOneLoadedOnTheSpot) {
    auto* cache = TextureCache::getInstance();
    // A preload decodes straight into its texture's memory; loaded on the
    // spot a picture goes through a picture of its own. Same pixels, for a
    // sheet cut into its frames too.
    for (const char* name : {"congrat.png", "background.jpg", "main.png"}) {
        SCOPED_TRACE(name);
        cache->removeAll();
        Texture* spot = cache->addImage(name);
        ASSERT_TRUE(spot);
        const std::vector<uint8_t> expected = pixelsOf(spot);
        const int wide = spot->getPixelsWide(), high = spot->getPixelsHigh();
        const bool opaque = spot->isOpaque();
        cache->removeAll();
        cache->preload({name, "no-such-picture.png"});
        Texture* preloaded = cache->addImage(name);
        ASSERT_TRUE(preloaded);
        EXPECT_EQ(preloaded->getPixelsWide(), wide);
        EXPECT_EQ(preloaded->getPixelsHigh(), high);
        EXPECT_EQ(held(preloaded), static_cast<int>(std::lround(wide * cache->keptScale())));
        EXPECT_TRUE(pixelsOf(preloaded) == expected);
        EXPECT_EQ(preloaded->isOpaque(), opaque);
    }
    EXPECT_FALSE(cache->addImage("no-such-picture.png"));
}

// A background preloaded for the size it covers the window with is decoded
// at that size: drawn so, it is neither resampled nor decoded again.
TEST_F(TextureSizes, APicturePreloadedForALargerDrawIsHeldAtThatSize) {
    auto* cache = TextureCache::getInstance();
    const Size size = cache->pictureSize("background.jpg");
    ASSERT_EQ(size, Size(1536 / 4.f, 2048 / 4.f));
    cache->removeAll();  // held by an earlier test at the window's size
    cache->preload("background.jpg", 1.5f);
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Sprite* background = Sprite::create("background.jpg");
    ASSERT_TRUE(background);
    const float kept = cache->keptScale();
    const int wanted = static_cast<int>(std::lround(1536 * kept * 1.5f));
    EXPECT_NEAR(held(background->getTexture()), wanted, 1);
    background->setScale(1.5f);
    background->setPosition(192, 256);
    scene->addChild(background);
    const std::vector<uint8_t> before = pixelsOf(background->getTexture());
    step(1.0);
    EXPECT_NEAR(held(background->getTexture()), wanted, 1);
    EXPECT_TRUE(pixelsOf(background->getTexture()) == before) << "decoded again";
}

// A JPEG cut short decodes as far as it goes, whichever way it is decoded;
// a file that is no JPEG at all under a JPEG's name gives no picture.
TEST_F(TextureSizes, AJpegCutShortStillLoads) {
    auto* cache = TextureCache::getInstance();
    const std::string whole = FileUtils::getInstance()->fullPathForFilename("background.jpg");
    std::ifstream in(whole, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1000u);
    const std::string dir = dir_.path();
    std::ofstream(dir + "half.jpg", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir + "junk.jpg", std::ios::binary) << std::string(bytes.size() / 2, 'x');
    for (bool preloaded : {false, true}) {
        SCOPED_TRACE(preloaded ? "preloaded" : "on the spot");
        cache->removeAll();
        if (preloaded) cache->preload({dir + "half.jpg", dir + "junk.jpg"});
        Texture* half = cache->addImage(dir + "half.jpg");
        ASSERT_TRUE(half);
        EXPECT_EQ(half->getPixelsWide(), 1536);
        EXPECT_EQ(half->getPixelsHigh(), 2048);
        EXPECT_FALSE(cache->addImage(dir + "junk.jpg"));
    }
}

// Sizes come from the files' headers; what is no picture has none.
TEST_F(TextureSizes, PictureSizesComeFromTheHeaders) {
    const std::string dir = dir_.path();
    auto write = [&](const std::string& name, const std::string& bytes) {
        FILE* f = std::fopen((dir + name).c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("text.png", "not a picture at all, though it is long enough");
    write("short.png", "\x89PNG");
    write("text.jpg", "not a picture either");
    struct Case {
        std::string file;
        Size points;
    };
    const Case cases[] = {
        {"congrat.png", Size(140, 100)}, {"background.jpg", Size(384, 512)}, {dir + "text.png", Size()},
        {dir + "short.png", Size()},     {dir + "text.jpg", Size()},         {dir + "none.png", Size()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureCache::getInstance()->pictureSize(c.file), c.points) << c.file;
}

// A sprite that keeps being drawn larger than the window's scale gets a
// picture with the pixels it needs, rather than an enlarged blur.
TEST_F(TextureSizes, ASpriteScaledUpForGoodGetsMorePixels) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Sprite* tile = Sprite::createWithSpriteFrameName("1024.png");
    ASSERT_TRUE(tile);
    tile->setPosition(150, 250);
    scene->addChild(tile);
    step(0.1);
    Texture* sheet = tile->getTexture();
    ASSERT_TRUE(sheet);
    const int fileWidth = sheet->getPixelsWide();
    const float kept = TextureCache::getInstance()->keptScale();
    EXPECT_EQ(held(sheet), static_cast<int>(std::lround(sheet->getPixelsWide() * kept)));

    // A pop that grows and shrinks again, frame by frame, is no reason, also
    // when it stays at its peak for a few frames (drawn at whole steps) while
    // other tiles slide.
    for (float s : {1.1f, 1.2f, 1.3f, 1.3f, 1.3f, 1.2f, 1.1f, 1.f}) {
        tile->setScale(s);
        Director::getInstance()->drawScene();
    }
    EXPECT_EQ(held(sheet), static_cast<int>(std::lround(sheet->getPixelsWide() * kept)));

    // Drawn so in frame after frame (something else on the screen moves).
    tile->setScale(1.5f);
    for (int i = 0; i < Texture::kLastingFrames + 1; ++i) Director::getInstance()->drawScene();
    EXPECT_NEAR(held(sheet), std::lround(sheet->getPixelsWide() * kept * 1.5f), 2);
    // Drawn once, then the scene rests.
    tile->setScale(1.8f);
    step(1.0);
    EXPECT_NEAR(held(sheet), std::lround(sheet->getPixelsWide() * kept * 1.8f), 2);
    EXPECT_EQ(sheet->getPixelsWide(), fileWidth);
}

// Pixels a picture got for one scene go back once another scene, at rest,
// draws it no larger than the window needs; given back from the full-size
// pixels held, they are the pixels a decode at that size gives.
TEST_F(TextureSizes, PixelsGrownForOneSceneGoBackOnTheNext) {
    auto* director = Director::getInstance();
    Scene* first = Scene::create();
    director->runWithScene(first);
    Sprite* tile = Sprite::createWithSpriteFrameName("1024.png");
    ASSERT_TRUE(tile);
    RefPtr<Sprite> keep(tile);  // moves from scene to scene
    tile->setPosition(150, 250);
    first->addChild(tile);
    step(0.1);
    Texture* sheet = tile->getTexture();
    ASSERT_TRUE(sheet);
    const float kept = TextureCache::getInstance()->keptScale();
    const int atWindowSize = static_cast<int>(std::lround(sheet->getPixelsWide() * kept));

    struct Step {
        const char* what;
        float scale;    // of the tile
        bool newScene;  // drawn on a scene of its own
        int held;       // picture pixels held across the sheet after resting
    };
    std::vector<uint8_t> decoded;
    const int mid = static_cast<int>(std::lround(sheet->getPixelsWide() * kept * 2.f));
    // Earlier tests may have left it larger: a scene of its own first.
    const Step steps[] = {
        {"a scene of its own", 1.f, true, atWindowSize},
        {"drawn larger: more pixels", 2.f, false, mid},
        {"smaller on the same scene: kept", 1.f, false, mid},
        {"another scene draws it no larger: back, decoded", 1.f, true, atWindowSize},
        {"larger than the file: all of its pixels", 8.f, false, static_cast<int>(sheet->getPixelsWide())},
        {"another scene again: back from the pixels held", 1.f, true, atWindowSize},
        {"a scene that does not draw it: stays small", 1.f, true, atWindowSize},
    };
    for (const Step& st : steps) {
        if (st.newScene) {
            tile->removeFromParent();
            Scene* next = Scene::create();
            if (std::strstr(st.what, "does not draw") == nullptr) next->addChild(tile);
            director->replaceScene(next);
        }
        tile->setScale(st.scale);
        step(1.0);
        EXPECT_NEAR(held(sheet), st.held, 2) << st.what;
        if (std::strstr(st.what, "decoded")) decoded = pixelsOf(sheet);
    }
    ASSERT_FALSE(decoded.empty());
    EXPECT_TRUE(pixelsOf(sheet) == decoded);
}

// A logo drawn far larger than the rest of its sheet has a picture of its
// own, so only that picture is held large; the sheet stays at the window's size.
TEST_F(TextureSizes, AFrameWithAPictureOfItsOwnGrowsAlone) {
    Scene* scene = Scene::create();
    Director::getInstance()->runWithScene(scene);
    Sprite* tile = Sprite::createWithSpriteFrameName("1024.png");
    Sprite* logo = Sprite::createWithSpriteFrameName("logo-with-rope.png");
    ASSERT_TRUE(tile && logo);
    tile->setPosition(150, 250);
    logo->setPosition(150, 400);
    logo->setScale(1.6f);
    scene->addChild(tile);
    scene->addChild(logo);
    step(1.0);
    Texture* sheet = tile->getTexture();
    Texture* own = logo->getTexture();
    ASSERT_TRUE(sheet && own);
    EXPECT_NE(sheet, own);
    // The whole of its own picture.
    EXPECT_EQ(logo->getTextureRect().origin, Vec2(0, 0));
    EXPECT_EQ(logo->getContentSize(), own->getContentSize());
    const float kept = TextureCache::getInstance()->keptScale();
    EXPECT_EQ(held(sheet), static_cast<int>(std::lround(sheet->getPixelsWide() * kept)));
    EXPECT_NEAR(held(own), std::lround(own->getPixelsWide() * kept * 1.6f), 2);
}

// Frames naming a picture of their own that is not there are left out; the
// sheet's other frames still load.
TEST_F(TextureSizes, AFrameWhosePictureIsMissingIsLeftOut) {
    Image dot;
    dot.width = dot.height = 4;
    dot.rgba.assign(4 * 4 * 4, 255);
    const std::string dir = dir_.path();
    ASSERT_TRUE(testsupport::headless::backend()->savePng(dot, dir + "sheet.png", engine::PngChannels::Rgba));
    ASSERT_TRUE(testsupport::headless::backend()->savePng(dot, dir + "own.png", engine::PngChannels::Rgba));
    auto frame = [](const char* name, const char* body) {
        return std::string("<key>") + name + "</key><dict>" + body + "</dict>";
    };
    auto integer = [](const char* key, int v) {
        return std::string("<key>") + key + "</key><integer>" + std::to_string(v) + "</integer>";
    };
    const std::string size = integer("width", 4) + integer("height", 4);
    const std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>frames</key><dict>" +
        frame("cut.png", (integer("x", 0) + integer("y", 0) + size).c_str()) +
        frame("own.png", ("<key>file</key><string>own.png</string>" + size).c_str()) +
        frame("gone.png", ("<key>file</key><string>gone.png</string>" + size).c_str()) +
        "</dict><key>metadata</key><dict><key>textureFileName</key><string>sheet.png</string>" + size +
        "</dict></dict></plist>";
    FILE* f = std::fopen((dir + "test.plist").c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(plist.c_str(), f);
    std::fclose(f);

    auto* frames = SpriteFrameCache::getInstance();
    ASSERT_TRUE(frames->addSpriteFramesWithFile(dir + "test.plist"));
    ASSERT_TRUE(frames->getSpriteFrameByName("cut.png"));
    ASSERT_TRUE(frames->getSpriteFrameByName("own.png"));
    EXPECT_FALSE(frames->getSpriteFrameByName("gone.png"));
    EXPECT_NE(frames->getSpriteFrameByName("own.png")->getTexture(),
              frames->getSpriteFrameByName("cut.png")->getTexture());
}

}  // namespace
