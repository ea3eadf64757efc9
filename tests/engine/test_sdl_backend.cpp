// The SDL backend on the in-memory software screen and the dummy video and
// audio drivers: nothing here needs a display or a sound card.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlAudio.h"
#include "engine/backend/sdl/SdlHost.h"
#include "engine/backend/sdl/SdlImageIo.h"
#include "engine/backend/sdl/SdlPixelScale.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/nodes/LayerColor.h"
#include "engine/ui/Layout.h"

namespace {

using engine::Color4B;
using engine::Image;
using engine::InputEvent;
using engine::Quad;
using engine::Rect;
using engine::SdlRenderBackend;

// Corners in the engine's order: bottom-left, bottom-right, top-right, top-left.
Quad quadOf(engine::Vec2 bl, engine::Vec2 br, engine::Vec2 tr, engine::Vec2 tl) {
    return Quad{{bl, br, tr, tl}};
}

Quad rectQuad(float x, float y, float w, float h) {
    return quadOf({x, y + h}, {x + w, y + h}, {x + w, y}, {x, y});
}

Image solid(int w, int h, Color4B c) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return img;
}

constexpr Color4B kRed{255, 0, 0, 255};
constexpr Color4B kGreen{0, 255, 0, 255};
constexpr Color4B kBlue{0, 0, 255, 255};
constexpr Color4B kWhite{255, 255, 255, 255};
constexpr Color4B kBlack{0, 0, 0, 255};

// 4x4 picture, one colour per 2x2 quadrant, so any flip or turn shows.
Image quadrants() {
    Image img(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Color4B c = y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
            uint8_t* p = img.pixel(x, y);
            p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
        }
    return img;
}

::testing::AssertionResult pixelNear(const Image& img, int x, int y, Color4B want, int tolerance = 2) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return ::testing::AssertionFailure()
               << "(" << x << "," << y << ") outside " << img.width << "x" << img.height;
    const uint8_t* p = img.pixel(x, y);
    const int got[4] = {p[0], p[1], p[2], p[3]};
    const int expected[4] = {want.r, want.g, want.b, want.a};
    for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel (" << x << "," << y << ") is " << got[0] << "," << got[1] << "," << got[2] << ","
                   << got[3] << " want " << expected[0] << "," << expected[1] << "," << expected[2] << ","
                   << expected[3];
    return ::testing::AssertionSuccess();
}

class HeadlessBackend : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        backend_ = SdlRenderBackend::createHeadless(64, 64, &error);
        ASSERT_TRUE(backend_) << error;
        backend_->clear(kBlack);
    }
    Image frame() {
        Image img;
        EXPECT_TRUE(backend_->readPixels(img));
        return img;
    }
    std::unique_ptr<SdlRenderBackend> backend_;
};

TEST_F(HeadlessBackend, OpaqueTextureUnderHalfTransparentFill) {
    auto red = backend_->createTexture(solid(20, 20, kRed));
    ASSERT_TRUE(red);
    EXPECT_TRUE(red->isOpaque());
    backend_->drawTexture(red.get(), Rect(0, 0, 20, 20), rectQuad(10, 10, 20, 20), kWhite);
    backend_->fillQuad(rectQuad(20, 20, 20, 20), Color4B(0, 0, 255, 128));
    const Image img = frame();
    ASSERT_EQ(img.width, 64);
    ASSERT_EQ(img.height, 64);
    EXPECT_TRUE(pixelNear(img, 5, 5, kBlack));
    EXPECT_TRUE(pixelNear(img, 15, 15, kRed));
    EXPECT_TRUE(pixelNear(img, 25, 25, Color4B(127, 0, 128, 255)));
    EXPECT_TRUE(pixelNear(img, 35, 35, Color4B(0, 0, 128, 255)));
    EXPECT_TRUE(pixelNear(img, 45, 45, kBlack));
}

struct OrientationCase {
    const char* name;
    Quad quad;
    // Screen quadrants of the 40x40 area at (10,10): top-left, top-right, bottom-left, bottom-right.
    Color4B expected[4];
};

class Orientation : public HeadlessBackend, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(Orientation, PictureLandsTurnedAsTheCornersSay) {
    const OrientationCase& c = GetParam();
    auto tex = backend_->createTexture(quadrants());
    ASSERT_TRUE(tex);
    backend_->drawTexture(tex.get(), Rect(0, 0, 4, 4), c.quad, kWhite);
    const Image img = frame();
    const int probes[4][2] = {{20, 20}, {40, 20}, {20, 40}, {40, 40}};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(pixelNear(img, probes[i][0], probes[i][1], c.expected[i])) << c.name;
    EXPECT_TRUE(pixelNear(img, 5, 5, kBlack)) << c.name;
    EXPECT_TRUE(pixelNear(img, 55, 55, kBlack)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SdlBackend, Orientation,
    ::testing::Values(
        OrientationCase{"upright", rectQuad(10, 10, 40, 40), {kRed, kGreen, kBlue, kWhite}},
        OrientationCase{
            "mirrored", quadOf({50, 50}, {10, 50}, {10, 10}, {50, 10}), {kGreen, kRed, kWhite, kBlue}},
        OrientationCase{
            "upsideDown", quadOf({10, 10}, {50, 10}, {50, 50}, {10, 50}), {kBlue, kWhite, kRed, kGreen}},
        OrientationCase{
            "halfTurn", quadOf({50, 10}, {10, 10}, {10, 50}, {50, 50}), {kWhite, kBlue, kGreen, kRed}},
        OrientationCase{"quarterClockwise",
                        quadOf({10, 10}, {10, 50}, {50, 50}, {50, 10}),
                        {kBlue, kRed, kWhite, kGreen}},
        OrientationCase{
            "quarterCounter", quadOf({50, 50}, {50, 10}, {10, 10}, {10, 50}), {kGreen, kWhite, kRed, kBlue}}),
    [](const ::testing::TestParamInfo<OrientationCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

TEST_F(HeadlessBackend, ClipKeepsDrawsInsideItsBoxUntilLifted) {
    const Rect box(10, 10, 20, 20);
    backend_->setClip(&box);
    backend_->fillQuad(rectQuad(0, 0, 64, 64), kRed);
    auto white = backend_->createTexture(solid(64, 8, kWhite));
    ASSERT_TRUE(white);
    backend_->drawTexture(white.get(), Rect(0, 0, 64, 8), rectQuad(0, 12, 64, 8), Color4B::WHITE);
    backend_->setClip(nullptr);
    backend_->fillQuad(rectQuad(40, 40, 10, 10), kGreen);
    Image img = frame();
    EXPECT_TRUE(pixelNear(img, 20, 25, kRed));
    EXPECT_TRUE(pixelNear(img, 15, 15, kWhite));
    EXPECT_TRUE(pixelNear(img, 5, 15, kBlack));   // left of the box: the texture stayed out
    EXPECT_TRUE(pixelNear(img, 35, 15, kBlack));  // right of it
    EXPECT_TRUE(pixelNear(img, 20, 35, kBlack));  // below it: the fill stayed out
    EXPECT_TRUE(pixelNear(img, 45, 45, kGreen));  // after the clip was lifted
}

// A list scrolled so that a row sticks out of its clipping layout: only the
// part inside is drawn, also where two clipping layouts nest.
TEST_F(HeadlessBackend, ClippingLayoutsCutTheirChildrenAtTheirEdges) {
    engine::RefPtr<engine::ui::Layout> outer(engine::ui::Layout::create());
    outer->setContentSize(engine::Size(40, 40));
    outer->setPosition(engine::Vec2(10, 10));
    outer->setClippingEnabled(true);
    engine::ui::Layout* inner = engine::ui::Layout::create();
    inner->setContentSize(engine::Size(40, 20));
    inner->setPosition(engine::Vec2(20, 0));  // its right half lies outside the outer layout
    inner->setClippingEnabled(true);
    outer->addChild(inner);
    engine::LayerColor* row = engine::LayerColor::create(kRed, 80, 10);
    row->setPosition(engine::Vec2(-30, 15));  // pokes out above and to both sides of the inner layout
    inner->addChild(row);

    engine::DrawContext ctx;
    ctx.backend = backend_.get();
    outer->visit(ctx, engine::AffineTransform(), 1.f);
    Image img = frame();
    EXPECT_TRUE(pixelNear(img, 35, 27, kRed));    // inside both
    EXPECT_TRUE(pixelNear(img, 35, 33, kBlack));  // above the inner layout's top edge
    EXPECT_TRUE(pixelNear(img, 25, 27, kBlack));  // left of the inner layout
    EXPECT_TRUE(pixelNear(img, 55, 27, kBlack));  // inside the inner layout, outside the outer
    EXPECT_FALSE(ctx.clipped) << "the clip must be lifted after the layout";
    engine::ReleasePool::instance().drain();  // no frame runs here to let the factories' nodes go
}

TEST_F(HeadlessBackend, RotatedQuadCoversItsDiamondOnly) {
    auto tex = backend_->createTexture(solid(8, 8, kWhite));
    ASSERT_TRUE(tex);
    // 45 degrees about (30,30): a diamond reaching 20px along each axis.
    backend_->drawTexture(tex.get(), Rect(0, 0, 8, 8), quadOf({10, 30}, {30, 50}, {50, 30}, {30, 10}),
                          kWhite);
    backend_->fillQuad(quadOf({40, 60}, {60, 40}, {50, 30}, {30, 50}), kGreen);
    const Image img = frame();
    EXPECT_TRUE(pixelNear(img, 30, 30, kWhite));
    EXPECT_TRUE(pixelNear(img, 30, 14, kWhite));
    EXPECT_TRUE(pixelNear(img, 14, 30, kWhite));
    EXPECT_TRUE(pixelNear(img, 13, 13, kBlack));  // inside the bounding box, outside the diamond
    EXPECT_TRUE(pixelNear(img, 47, 13, kBlack));
    EXPECT_TRUE(pixelNear(img, 45, 45, kGreen));  // the rotated fill
    EXPECT_TRUE(pixelNear(img, 58, 58, kBlack));
}

struct ModulateCase {
    const char* name;
    Color4B texel;
    Quad quad;
    Color4B modulate;
    Color4B expected;  // over black
};

class Modulate : public HeadlessBackend, public ::testing::WithParamInterface<ModulateCase> {};

TEST_P(Modulate, ColourAndAlphaReachThePixels) {
    const ModulateCase& c = GetParam();
    auto tex = backend_->createTexture(solid(8, 8, c.texel));
    ASSERT_TRUE(tex);
    backend_->drawTexture(tex.get(), Rect(0, 0, 8, 8), c.quad, c.modulate);
    EXPECT_TRUE(pixelNear(frame(), 30, 30, c.expected, 3)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SdlBackend, Modulate,
    ::testing::Values(ModulateCase{"tinted", kWhite, rectQuad(20, 20, 20, 20), Color4B(255, 0, 0, 255), kRed},
                      ModulateCase{"fadedOpaque", kWhite, rectQuad(20, 20, 20, 20),
                                   Color4B(255, 255, 255, 128), Color4B(128, 128, 128, 255)},
                      ModulateCase{"translucentTexels", Color4B(255, 255, 255, 128), rectQuad(20, 20, 20, 20),
                                   kWhite, Color4B(128, 128, 128, 255)},
                      ModulateCase{"tintedRotated", kWhite, quadOf({10, 30}, {30, 50}, {50, 30}, {30, 10}),
                                   Color4B(0, 255, 0, 255), kGreen},
                      ModulateCase{"fadedRotated", kWhite, quadOf({10, 30}, {30, 50}, {50, 30}, {30, 10}),
                                   Color4B(255, 255, 255, 128), Color4B(128, 128, 128, 255)}),
    [](const ::testing::TestParamInfo<ModulateCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HeadlessBackend, BlendModeFollowsEachDrawsAlpha) {
    auto red = backend_->createTexture(solid(8, 8, kRed));
    ASSERT_TRUE(red);
    backend_->drawTexture(red.get(), Rect(0, 0, 8, 8), rectQuad(0, 0, 10, 10), kWhite);
    backend_->drawTexture(red.get(), Rect(0, 0, 8, 8), rectQuad(20, 20, 10, 10), Color4B(255, 255, 255, 128));
    const Image img = frame();
    EXPECT_TRUE(pixelNear(img, 5, 5, kRed));
    EXPECT_TRUE(pixelNear(img, 25, 25, Color4B(128, 0, 0, 255)));
}

TEST_F(HeadlessBackend, SourceRectPicksPartOfTheTexture) {
    auto tex = backend_->createTexture(quadrants());
    ASSERT_TRUE(tex);
    backend_->drawTexture(tex.get(), Rect(2, 2, 2, 2), rectQuad(10, 10, 20, 20), kWhite);
    EXPECT_TRUE(pixelNear(frame(), 20, 20, kWhite));
}

TEST_F(HeadlessBackend, RenderTargetDrawnIntoThenReadAndComposited) {
    auto target = backend_->createRenderTarget(16, 16);
    ASSERT_TRUE(target);
    backend_->setTarget(target.get());
    backend_->clear(kGreen);
    backend_->fillQuad(rectQuad(0, 0, 8, 16), kRed);
    Image inside;
    ASSERT_TRUE(backend_->readPixels(inside));
    EXPECT_EQ(inside.width, 16);
    EXPECT_EQ(inside.height, 16);
    EXPECT_TRUE(pixelNear(inside, 4, 4, kRed));
    EXPECT_TRUE(pixelNear(inside, 12, 4, kGreen));
    EXPECT_EQ(backend_->getOutputSize(), engine::Size(64, 64));

    backend_->setTarget(nullptr);
    backend_->drawTexture(target.get(), Rect(0, 0, 16, 16), rectQuad(32, 32, 16, 16), kWhite);
    const Image img = frame();
    EXPECT_EQ(img.width, 64);
    EXPECT_TRUE(pixelNear(img, 36, 36, kRed));
    EXPECT_TRUE(pixelNear(img, 44, 44, kGreen));
    EXPECT_TRUE(pixelNear(img, 20, 20, kBlack));
}

TEST_F(HeadlessBackend, FreshRenderTargetIsTransparent) {
    auto target = backend_->createRenderTarget(8, 8);
    ASSERT_TRUE(target);
    backend_->drawTexture(target.get(), Rect(0, 0, 8, 8), rectQuad(0, 0, 8, 8), kWhite);
    EXPECT_TRUE(pixelNear(frame(), 4, 4, kBlack));
}

TEST_F(HeadlessBackend, ResizeKeepsTexturesUsable) {
    auto tex = backend_->createTexture(quadrants());
    auto target = backend_->createRenderTarget(4, 4);
    ASSERT_TRUE(tex && target);
    backend_->setTarget(target.get());
    backend_->clear(kBlue);
    backend_->setTarget(nullptr);

    ASSERT_TRUE(backend_->resize(100, 50));
    EXPECT_EQ(backend_->getOutputSize(), engine::Size(100, 50));
    backend_->clear(kBlack);
    backend_->drawTexture(tex.get(), Rect(0, 0, 4, 4), rectQuad(80, 30, 8, 8), kWhite);
    backend_->drawTexture(target.get(), Rect(0, 0, 4, 4), rectQuad(10, 10, 4, 4), kWhite);
    const Image img = frame();
    ASSERT_EQ(img.width, 100);
    ASSERT_EQ(img.height, 50);
    EXPECT_TRUE(pixelNear(img, 81, 31, kRed));
    EXPECT_TRUE(pixelNear(img, 86, 36, kWhite));
    EXPECT_TRUE(pixelNear(img, 12, 12, kBlue));
}

TEST_F(HeadlessBackend, TexturesOutlivingTheBackendAreInert) {
    auto tex = backend_->createTexture(solid(2, 2, kRed));
    ASSERT_TRUE(tex);
    backend_.reset();
    // SDL freed the texture with its renderer; the engine's handle must not free it again.
    EXPECT_EQ(static_cast<engine::SdlTexture*>(tex.get())->handle(), nullptr);
    tex.reset();
}

TEST_F(HeadlessBackend, RejectsWhatItCannotDraw) {
    engine::setLogToStderr(false);
    EXPECT_FALSE(backend_->createTexture(Image()));
    EXPECT_FALSE(backend_->createRenderTarget(0, 8));
    EXPECT_FALSE(SdlRenderBackend::createHeadless(0, 10, nullptr));
    auto plain = backend_->createTexture(solid(4, 4, kRed));
    backend_->setTarget(plain.get());  // not a render target: ignored, still on the screen
    backend_->clear(kGreen);
    engine::setLogToStderr(true);
    EXPECT_TRUE(pixelNear(frame(), 10, 40, kGreen));
}

// Smooth colour and alpha ramps: area averaging and the direct copy's
// sampling agree on them to within a couple of levels.
Image ramps(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
            p[2] = 90;
            p[3] = static_cast<uint8_t>(255 - x * 128 / (w - 1));
        }
    return img;
}

struct VariantCase {
    const char* name;
    Quad quad;
    Color4B modulate;
    // Resampling differs a little; a box between pixels also places the
    // variant's whole-pixel size up to a pixel off the direct draw's edges,
    // which is one step of the ramp (8 levels a pixel at 32 of 48).
    int tolerance = 6;
};

class Variants : public HeadlessBackend, public ::testing::WithParamInterface<VariantCase> {};

// The first frame draws directly, the second from a prepared variant.
TEST_P(Variants, PreparedDrawMatchesTheDirectOne) {
    const VariantCase& c = GetParam();
    auto tex = backend_->createTexture(ramps(48, 48));
    ASSERT_TRUE(tex);
    Image frames[2];
    for (Image& f : frames) {
        backend_->clear(Color4B(40, 80, 120, 255));
        backend_->drawTexture(tex.get(), Rect(0, 0, 48, 48), c.quad, c.modulate);
        f = frame();
        backend_->present();
    }
    EXPECT_EQ(backend_->variantCount(), 1u) << c.name;
    int worst = 0;
    for (size_t i = 0; i < frames[0].rgba.size(); ++i)
        worst = std::max(worst, std::abs(frames[0].rgba[i] - frames[1].rgba[i]));
    EXPECT_LE(worst, c.tolerance) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    SdlBackend, Variants,
    ::testing::Values(VariantCase{"shrunk", rectQuad(8, 8, 32, 32), kWhite},
                      VariantCase{"enlarged", rectQuad(0, 0, 64, 64), kWhite},
                      VariantCase{"tintedSameSize", rectQuad(4, 4, 48, 48), Color4B(0, 0, 0, 180)},
                      VariantCase{"shrunkFadedTinted", rectQuad(10, 20, 40, 24), Color4B(255, 128, 0, 100)},
                      // Boxes a pixel narrower and wider than the picture's size.
                      VariantCase{"shrunkBetweenPixels", rectQuad(8.6f, 8.6f, 31.8f, 31.8f), kWhite, 9},
                      VariantCase{"enlargedBetweenPixels", rectQuad(0.4f, 0.4f, 56.2f, 56.2f), kWhite, 9}),
    [](const ::testing::TestParamInfo<VariantCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(HeadlessBackend, VariantsLeaveWithTheirTextureAndOthersNeverHitThem) {
    const Rect src(0, 0, 16, 16);
    const Quad shrunk = rectQuad(0, 0, 8, 8);
    auto red = backend_->createTexture(solid(16, 16, kRed));
    for (int i = 0; i < 2; ++i) {
        backend_->drawTexture(red.get(), src, shrunk, kWhite);
        backend_->present();
    }
    ASSERT_EQ(backend_->variantCount(), 1u);
    red.reset();
    EXPECT_EQ(backend_->variantCount(), 0u);
    EXPECT_EQ(backend_->variantBytes(), 0u);

    // The allocator tends to hand the freed object straight back; either way
    // the green texture must show green, twice over.
    auto green = backend_->createTexture(solid(16, 16, kGreen));
    for (int i = 0; i < 2; ++i) {
        backend_->drawTexture(green.get(), src, shrunk, kWhite);
        EXPECT_TRUE(pixelNear(frame(), 4, 4, kGreen)) << "frame " << i;
        backend_->present();
    }
}

TEST(HeadlessBackendScreens, APictureCoveringALargeScreenIsPreparedOnce) {
    // At 2160 x 3840 a full-screen picture is 33 MiB, past half of a fixed
    // 64 MiB budget: it would be resampled in every frame.
    std::string error;
    auto backend = SdlRenderBackend::createHeadless(2160, 3840, &error);
    ASSERT_TRUE(backend) << error;
    auto picture = backend->createTexture(solid(64, 64, kRed));
    for (int i = 0; i < 3; ++i) {
        backend->drawTexture(picture.get(), Rect(0, 0, 64, 64), rectQuad(0, 0, 2160, 3840), kWhite);
        backend->present();
    }
    EXPECT_EQ(backend->variantCount(), 1u);
    EXPECT_GE(backend->variantBytes(), size_t{2160} * 3840 * 4);
}

TEST_F(HeadlessBackend, ChangingDrawsGetNoVariants) {
    auto tex = backend_->createTexture(solid(16, 16, kRed));
    for (int i = 0; i < 6; ++i) {
        // Growing a pixel a frame, then fading: every frame is a new key.
        const float size = static_cast<float>(4 + i);
        backend_->drawTexture(tex.get(), Rect(0, 0, 16, 16), rectQuad(0, 0, size, size), kWhite);
        backend_->drawTexture(tex.get(), Rect(0, 0, 16, 16), rectQuad(20, 20, 8, 8),
                              Color4B(255, 255, 255, static_cast<uint8_t>(250 - i * 20)));
        backend_->present();
    }
    EXPECT_EQ(backend_->variantCount(), 0u);
    // A draw that then holds still for two frames does get one.
    for (int i = 0; i < 2; ++i) {
        backend_->drawTexture(tex.get(), Rect(0, 0, 16, 16), rectQuad(0, 0, 9, 9), kWhite);
        backend_->present();
    }
    EXPECT_EQ(backend_->variantCount(), 1u);
}

// A pop passes through the same sizes at every merge, a frame at each: a
// size that comes back after a gap gets its variant then, but only for a
// small picture, so a large one fading out through the tints it faded in
// with is not prepared tint by tint.
TEST_F(HeadlessBackend, SizesThatComeBackGetVariantsWhenThePictureIsSmall) {
    struct Case {
        const char* what;
        int picture;  // side of the square texture
        float size;   // drawn in frames 1 and 3
        size_t variants;
    };
    const Case cases[] = {
        {"small, back after a frame", 16, 8, 1},
        {"large, back after a frame", 512, 400, 0},
    };
    for (const Case& c : cases) {
        auto tex = backend_->createTexture(solid(c.picture, c.picture, kRed));
        const Rect src(0, 0, static_cast<float>(c.picture), static_cast<float>(c.picture));
        for (float size : {c.size, c.size + 3, c.size}) {
            backend_->clear(kBlack);
            backend_->drawTexture(tex.get(), src, rectQuad(0, 0, size, size), kWhite);
            backend_->present();
        }
        EXPECT_EQ(backend_->variantCount(), c.variants) << c.what;
        tex.reset();
    }
}

TEST_F(HeadlessBackend, RenderTargetsAreNeverPrepared) {
    auto target = backend_->createRenderTarget(16, 16);
    ASSERT_TRUE(target);
    const Color4B fills[] = {kRed, kBlue, kGreen};
    for (const Color4B& fill : fills) {
        backend_->setTarget(target.get());
        backend_->clear(fill);
        backend_->setTarget(nullptr);
        backend_->drawTexture(target.get(), Rect(0, 0, 16, 16), rectQuad(0, 0, 8, 8), kWhite);
        EXPECT_TRUE(pixelNear(frame(), 4, 4, fill));
        backend_->present();
    }
    EXPECT_EQ(backend_->variantCount(), 0u);
}

// Rounded corners, straight edges: opaque rows and columns, as a tile.
Image roundedCorners(int w, int h) {
    Image img = solid(w, h, Color4B(30, 200, 120, 255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = std::max({0, 2 - x, x - (w - 3)}), dy = std::max({0, 2 - y, y - (h - 3)});
            if (dx > 0 && dy > 0)
                img.pixel(x, y)[3] = dx + dy >= 4 ? 0 : static_cast<uint8_t>(380 - (dx + dy) * 90);
            img.pixel(x, y)[2] = static_cast<uint8_t>(40 + y * 15);
        }
    return img;
}

// Pictures whose middle is wholly opaque (a rounded tile) have that band
// copied on the screen and only the rest blended. That must give the pixels
// blending all of it gives, which is what drawing into a render target does,
// drawn 1:1 and through a prepared variant, for bands of rows, of columns and
// both (only the corners blended), also when the box is a pixel wider or
// narrower than the picture because it lies between pixels.
TEST_F(HeadlessBackend, OpaqueBandCopiedGivesTheBlendedPixels) {
    auto rounded = [](int w, int h, bool acrossRows) {
        Image img = solid(w, h, Color4B(250, 200, 20, 255));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int edge = acrossRows ? std::min(y, h - 1 - y) : std::min(x, w - 1 - x);
                const int side = acrossRows ? std::min(x, w - 1 - x) : std::min(y, h - 1 - y);
                // Two soft lines at the ends, their corners clear.
                if (edge < 2) img.pixel(x, y)[3] = side < 2 - edge ? 0 : static_cast<uint8_t>(90 + edge * 80);
                img.pixel(x, y)[0] = static_cast<uint8_t>(40 + x * 15);
            }
        return img;
    };
    struct Case {
        const char* what;
        Image picture;
        float drawnW, drawnH;  // the picture is 12 x 10
        float x = 5, y = 7;
    };
    const Case cases[] = {
        {"band of rows, 1:1", rounded(12, 10, true), 12, 10},
        {"band of columns, 1:1", rounded(12, 10, false), 12, 10},
        {"band of rows, prepared larger", rounded(12, 10, true), 18, 15},
        {"band of columns, prepared smaller", rounded(12, 10, false), 9, 8},
        {"no band: translucent all over", solid(12, 10, Color4B(250, 200, 20, 128)), 12, 10},
        {"rows and columns, 1:1", roundedCorners(12, 10), 12, 10},
        {"rows and columns, prepared larger", roundedCorners(12, 10), 17, 14},
        // 5.4 to 24.6: a box 20 pixels wide for a picture of 19.
        {"rows and columns, prepared, box a pixel wider", roundedCorners(12, 10), 19.2f, 15.2f, 5.4f, 7.4f},
        // 5.6 to 23.4: a box 17 pixels wide for a picture of 18.
        {"rows and columns, prepared, box a pixel narrower", roundedCorners(12, 10), 17.8f, 14.8f, 5.6f,
         7.6f},
        {"rows, 1:1 box a pixel wider", rounded(12, 10, true), 12.2f, 10.2f, 5.4f, 7.4f},
    };
    auto target = backend_->createRenderTarget(64, 64);
    ASSERT_TRUE(target);
    for (const Case& c : cases) {
        auto tex = backend_->createTexture(c.picture);
        ASSERT_TRUE(tex) << c.what;
        Image screen, blended;
        // Twice: a draw at another size gets its prepared variant the second time.
        for (int i = 0; i < 2; ++i) {
            backend_->setTarget(nullptr);
            backend_->clear(kBlue);
            backend_->drawTexture(tex.get(), Rect(0, 0, 12, 10), rectQuad(c.x, c.y, c.drawnW, c.drawnH),
                                  kWhite);
            ASSERT_TRUE(backend_->readPixels(screen));
            backend_->present();
        }
        backend_->setTarget(target.get());
        backend_->clear(kBlue);
        backend_->drawTexture(tex.get(), Rect(0, 0, 12, 10), rectQuad(c.x, c.y, c.drawnW, c.drawnH), kWhite);
        ASSERT_TRUE(backend_->readPixels(blended));
        backend_->setTarget(nullptr);
        EXPECT_TRUE(screen.rgba == blended.rgba) << c.what;
        EXPECT_FALSE(
            pixelNear(screen, 5 + static_cast<int>(c.drawnW) / 2, 7 + static_cast<int>(c.drawnH) / 2, kBlue))
            << c.what << ": nothing drawn";
    }
}

// Every pixel that differs between two frames lies in what present() says it showed.
::testing::AssertionResult shownCovers(const SdlRenderBackend& b, const Image& before, const Image& after) {
    if (b.lastPresentWasFull()) return ::testing::AssertionSuccess();
    for (int y = 0; y < after.height; ++y)
        for (int x = 0; x < after.width; ++x) {
            if (std::memcmp(before.pixel(x, y), after.pixel(x, y), 4) == 0) continue;
            const auto& boxes = b.lastPresentBoxes();
            if (std::none_of(boxes.begin(), boxes.end(), [&](const SdlRenderBackend::PixelBox& r) {
                    return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h;
                }))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << "," << y << ") changed but was not shown";
        }
    return ::testing::AssertionSuccess();
}

// The same frames drawn with the static layer and without it: what does not
// change goes into the layer (also a header drawn after what moves), and the
// pixels must be the same either way, also when the opening run gets shorter,
// something moving passes under the header, the header goes, or a picture in
// the frame goes away in the middle of it. Frames over the layer restore and
// show only where things moved, so a tile leaves no trail behind, and what
// changed on the screen is always shown.
TEST_F(HeadlessBackend, StaticLayerLeavesEveryFrameAsAFullDrawWouldMakeIt) {
    std::string error;
    auto plain = SdlRenderBackend::createHeadless(64, 64, &error);
    ASSERT_TRUE(plain) << error;
    plain->setStaticLayer(false);
    SdlRenderBackend* both[2] = {backend_.get(), plain.get()};
    engine::RefPtr<engine::Texture> ground[2], tile[2], badge[2];
    for (int i = 0; i < 2; ++i) {
        ground[i] = both[i]->createTexture(quadrants());
        tile[i] = both[i]->createTexture(solid(8, 8, Color4B(250, 200, 20, 160)));
        badge[i] = both[i]->createTexture(solid(6, 6, kGreen));
    }
    struct Frame {
        const char* what;
        float tileX, tileY;
        Color4B panel;
        bool badge;         // drawn under the tile
        bool dropBadge;     // let the badge texture go right after drawing it
        bool header;        // drawn last, above the tile's path
        size_t layerDraws;  // draws the layer holds after the frame
        bool shownInPart;   // present() showed only boxes
    };
    const Color4B panel(20, 40, 200, 128), red(200, 40, 20, 128);
    const Frame frames[] = {
        {"first", 2, 42, panel, true, false, true, 0, false},
        {"tile moves, layer made", 6, 42, panel, true, false, true, 5, false},
        // The screen does not hold the new layer yet: all of it is copied and shown.
        {"tile moves over the layer", 10, 42, panel, true, false, true, 5, false},
        {"tile moves on over the layer", 14, 42, panel, true, false, true, 5, true},
        {"tile jumps far off its spot", 50, 20, panel, true, false, true, 5, true},
        {"tile back on the panel", 14, 42, panel, true, false, true, 5, true},
        // The badge lies on the changed panel, so it is drawn over the layer
        // too; the frame is mended where the panel and badge lie.
        {"panel changes: shorter run", 14, 42, red, true, false, true, 3, true},
        {"same again", 18, 42, red, true, false, true, 5, true},
        {"tile passes under the header", 20, 4, red, true, false, true, 4, true},
        {"header gone", 22, 42, red, true, false, false, 4, true},
        {"header back", 24, 42, red, true, false, true, 4, true},
        {"picture gone while the frame is drawn", 26, 42, red, true, true, true, 4, false},
        {"without it", 28, 42, red, false, false, true, 4, false},
        {"still", 28, 42, red, false, false, true, 5, true},
        // The resting tile is in the layer now.
        {"still, over the layer", 28, 42, red, false, false, true, 5, true},
        {"moves again", 30, 42, red, false, false, true, 4, true},
    };
    Image before;
    for (const Frame& f : frames) {
        Image out[2];
        for (int i = 0; i < 2; ++i) {
            SdlRenderBackend* b = both[i];
            b->setTarget(nullptr);
            b->clear(kBlack);
            b->drawTexture(ground[i].get(), Rect(0, 0, 4, 4), rectQuad(0, 0, 64, 64), kWhite);
            b->fillQuad(rectQuad(4, 40, 56, 20), f.panel);
            if (f.badge && badge[i]) {
                b->drawTexture(badge[i].get(), Rect(0, 0, 6, 6), rectQuad(30, 44, 6, 6), kWhite);
                if (f.dropBadge) badge[i].reset();
            }
            b->drawTexture(tile[i].get(), Rect(0, 0, 8, 8), rectQuad(f.tileX, f.tileY, 8, 8), kWhite);
            if (f.header) b->fillQuad(rectQuad(16, 2, 40, 10), Color4B(240, 240, 240, 200));
            ASSERT_TRUE(b->readPixels(out[i]));
            b->present();
        }
        EXPECT_TRUE(out[0].rgba == out[1].rgba) << f.what;
        EXPECT_EQ(backend_->staticLayerDraws(), f.layerDraws) << f.what;
        EXPECT_EQ(!backend_->lastPresentWasFull(), f.shownInPart) << f.what;
        if (!before.empty()) {
            EXPECT_TRUE(shownCovers(*backend_, before, out[0])) << f.what;
        }
        before = out[0];
    }
    EXPECT_EQ(plain->staticLayerDraws(), 0u);
    backend_->releaseIdleMemory();
    EXPECT_EQ(backend_->staticLayerDraws(), 0u);
}

// Tiles with an opaque middle sliding over the static layer by less than
// their size: the layer is not copied back under what their middles cover
// again, and every frame must still be what a full draw makes, also when
// two tiles overlap, one is cut by a clip, and they jump or stop.
TEST_F(HeadlessBackend, SlidingOpaqueTilesLeaveEveryFrameAsAFullDrawWouldMakeIt) {
    std::string error;
    auto plain = SdlRenderBackend::createHeadless(64, 64, &error);
    ASSERT_TRUE(plain) << error;
    plain->setStaticLayer(false);
    SdlRenderBackend* both[2] = {backend_.get(), plain.get()};
    engine::RefPtr<engine::Texture> ground[2], tile[2];
    for (int i = 0; i < 2; ++i) {
        ground[i] = both[i]->createTexture(quadrants());
        tile[i] = both[i]->createTexture(roundedCorners(12, 10));
    }
    struct Frame {
        float x, y;  // the first tile; the second follows 9 px right, 4 down
        float size;  // drawn size of both: 12 is 1:1, else a prepared variant once held
        bool clipped;
    };
    const Frame frames[] = {
        {2, 30, 12, false},
        {2, 30, 12, false},
        {4, 31, 12, false},
        {7, 31, 12, false},
        {9, 33, 12, false},
        {12, 33, 12, false},
        {12, 33, 12, false},
        {40, 4, 12, false},
        {42, 6, 12, true},
        {43, 7, 12, true},
        {44, 7, 12, false},
        {44, 7, 15, false},
        {45, 9, 15, false},
        {47.4f, 10.6f, 15, false},
        {49.6f, 12.2f, 15, false},
        {20, 40, 15, false},
        {21, 40, 15, false},
        {21, 40, 15, false},
        {21, 40, 15, false},
        // Straight down, then straight across, a few pixels a frame.
        {21, 42, 15, false},
        {21, 45, 15, false},
        {21, 47, 15, false},
        {23, 47, 15, false},
        {26, 47, 15, false},
        {28, 47, 15, false},
    };
    int n = 0;
    for (const Frame& f : frames) {
        Image out[2];
        for (int i = 0; i < 2; ++i) {
            SdlRenderBackend* b = both[i];
            b->clear(kBlack);
            b->drawTexture(ground[i].get(), Rect(0, 0, 4, 4), rectQuad(0, 0, 64, 64), kWhite);
            b->fillQuad(rectQuad(4, 24, 56, 30), Color4B(20, 40, 200, 128));
            const float h = f.size * 10 / 12;
            b->drawTexture(tile[i].get(), Rect(0, 0, 12, 10), rectQuad(f.x, f.y, f.size, h), kWhite);
            const Rect clip(0, 0, 64, f.y + 6);
            if (f.clipped) b->setClip(&clip);
            b->drawTexture(tile[i].get(), Rect(0, 0, 12, 10), rectQuad(f.x + 9, f.y + 4, f.size, h), kWhite);
            b->setClip(nullptr);
            ASSERT_TRUE(b->readPixels(out[i]));
            b->present();
        }
        EXPECT_TRUE(out[0].rgba == out[1].rgba) << "frame " << n;
        ++n;
    }
    EXPECT_TRUE(backend_->hasStaticLayer());
    EXPECT_GT(backend_->variantCount(), 0u);
}

std::string tempPath(const std::string& name) { return ::testing::TempDir() + "sdl_backend_" + name; }

TEST(SdlImageIo, PngRoundTripKeepsStraightAlpha) {
    Image img(3, 2);
    const uint8_t pixels[] = {200, 100, 50, 128, 0, 0,  0, 0,   255, 255, 255, 255,
                              1,   2,   3,  4,   9, 80, 7, 255, 30,  60,  90,  200};
    img.rgba.assign(std::begin(pixels), std::end(pixels));
    const std::string path = tempPath("roundtrip.png");
    ASSERT_TRUE(engine::sdlSavePng(img, path, true));
    Image back;
    ASSERT_TRUE(engine::sdlLoadImage(path, back));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.rgba, img.rgba);
    std::remove(path.c_str());
}

TEST(SdlImageIo, JpgKeepsTheColoursRoughly) {
    const std::string path = tempPath("solid.jpg");
    ASSERT_TRUE(engine::sdlSaveJpg(solid(16, 8, Color4B(200, 40, 90, 255)), path, 95));
    Image back;
    ASSERT_TRUE(engine::sdlLoadImage(path, back));
    ASSERT_EQ(back.width, 16);
    ASSERT_EQ(back.height, 8);
    EXPECT_TRUE(pixelNear(back, 8, 4, Color4B(200, 40, 90, 255), 8));
    std::remove(path.c_str());
}

TEST(SdlImageIo, FailuresAnswerFalse) {
    engine::setLogToStderr(false);
    Image out;
    EXPECT_FALSE(engine::sdlLoadImage(tempPath("does-not-exist.png"), out));
    EXPECT_FALSE(engine::sdlSavePng(Image(), tempPath("empty.png"), true));
    const char junk[] = "not an image";
    EXPECT_FALSE(engine::sdlDecodeImage(junk, sizeof junk, out));
    engine::setLogToStderr(true);
}

Color4B argbAt(const Image& img, int x, int y) {
    uint32_t p;
    std::memcpy(&p, img.pixel(x, y), 4);
    return Color4B(static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                   static_cast<uint8_t>(p >> 24));
}

// A sheet of two frames side by side, 4 x 4 pixels each: red, then blue.
// Each test its own file: CTest runs them side by side.
std::string twoFrameSheet(const std::string& name) {
    Image sheet = solid(8, 4, kRed);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) std::memcpy(sheet.pixel(x, y), &kBlue, 4);
    const std::string path = tempPath(name);
    EXPECT_TRUE(engine::sdlSavePng(sheet, path, true));
    return path;
}

// Scales where the seam between the frames lands on a whole pixel and where
// it does not: each frame keeps only its own colour either way.
TEST(SdlImageIo, ScaledDecodeResamplesEachFrameOnItsOwn) {
    const std::string path = twoFrameSheet("sheet-scaled.png");
    const std::vector<Rect> frames{Rect(0, 0, 4, 4), Rect(4, 0, 4, 4)};
    for (float scale : {1.f, 0.5f, 0.375f, 0.3f}) {
        Image out;
        int fullW = 0, fullH = 0;
        ASSERT_TRUE(engine::sdlLoadImageScaled(path, scale, frames, out, &fullW, &fullH)) << scale;
        EXPECT_EQ(fullW, 8);
        EXPECT_EQ(fullH, 4);
        EXPECT_EQ(out.layout, Image::Layout::Argb32);
        EXPECT_EQ(out.width, std::max(1, static_cast<int>(std::lround(8 * scale)))) << scale;
        const int seam = engine::scaledEdge(4.f, 8, out.width);
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const Color4B want = x < seam ? kRed : kBlue;
                const Color4B got = argbAt(out, x, y);
                EXPECT_TRUE(got == want)
                    << "scale " << scale << " pixel " << x << "," << y << " is " << int(got.r) << ","
                    << int(got.g) << "," << int(got.b) << "," << int(got.a);
            }
    }
    // Without its frames the sheet is one picture, and the seam pixel mixes both.
    Image whole;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::sdlLoadImageScaled(path, 0.375f, {}, whole, &w, &h));
    ASSERT_EQ(whole.width, 3);
    const Color4B mixed = argbAt(whole, 1, 1);
    EXPECT_GT(mixed.r, 40);
    EXPECT_GT(mixed.b, 40);
    // Pixels outside every frame stay transparent.
    Image left;
    ASSERT_TRUE(engine::sdlLoadImageScaled(path, 0.5f, {Rect(0, 0, 4, 4)}, left, &w, &h));
    EXPECT_EQ(argbAt(left, 3, 1).a, 0);
    EXPECT_TRUE(argbAt(left, 0, 1) == kRed);
    std::remove(path.c_str());
}

TEST(SdlImageIo, ScaledDecodeOfAJpgIsOpaque) {
    const std::string path = tempPath("scaled.jpg");
    ASSERT_TRUE(engine::sdlSaveJpg(solid(40, 20, Color4B(200, 40, 90, 255)), path, 95));
    Image out;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::sdlLoadImageScaled(path, 0.25f, {}, out, &w, &h));
    EXPECT_EQ(out.width, 10);
    EXPECT_EQ(out.height, 5);
    EXPECT_TRUE(out.isOpaque());
    const Color4B c = argbAt(out, 5, 2);
    EXPECT_NEAR(c.r, 200, 8);
    EXPECT_NEAR(c.g, 40, 8);
    EXPECT_NEAR(c.b, 90, 8);
    std::remove(path.c_str());
}

// A shrunk JPEG may be decoded at a reduced size first. Whatever the route, it
// gives the size asked for, and it stays as close to the picture that was
// saved, averaged down, as the full decode averaged down does (JPEG's own loss
// is in both). Scales on one of the decoder's eighths, between them, just
// under full size, and tiny.
TEST(SdlImageIo, ShrunkJpgIsAsCloseToThePictureAsTheFullDecode) {
    // Smooth ramps with hard-edged blocks: both what a background has and
    // where a reduced decode would go wrong (shifts, swapped channels, seams).
    Image picture(96, 64);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint8_t* p = picture.pixel(x, y);
            const bool block = (x / 16 + y / 16) % 2 == 0;
            p[0] = static_cast<uint8_t>(x * 255 / 95);
            p[1] = static_cast<uint8_t>(y * 255 / 63);
            p[2] = block ? 220 : 30;
            p[3] = 255;
        }
    const std::string path = tempPath("shrunk.jpg");
    ASSERT_TRUE(engine::sdlSaveJpg(picture, path, 95));
    Image full;
    ASSERT_TRUE(engine::sdlLoadImage(path, full));
    struct Error {
        int worst = 0;
        double mean = 0;
    };
    // Channel differences between an ARGB result and `from` averaged to its size.
    const auto errorAgainst = [](const Image& argb, const Image& from) {
        std::vector<uint32_t> want(static_cast<size_t>(argb.width) * argb.height);
        engine::scalePixels(from.rgba.data(), engine::SourcePixels::Rgba8, from.width * 4, from.width,
                            from.height, want.data(), argb.width, argb.width, argb.height, Color4B::WHITE);
        Error e;
        long total = 0;
        for (int y = 0; y < argb.height; ++y)
            for (int x = 0; x < argb.width; ++x) {
                const Color4B got = argbAt(argb, x, y);
                const uint32_t p = want[static_cast<size_t>(y) * argb.width + x];
                for (int d : {std::abs(got.r - static_cast<int>((p >> 16) & 0xff)),
                              std::abs(got.g - static_cast<int>((p >> 8) & 0xff)),
                              std::abs(got.b - static_cast<int>(p & 0xff)), std::abs(got.a - 255)}) {
                    e.worst = std::max(e.worst, d);
                    total += d;
                }
            }
        e.mean = static_cast<double>(total) / (4.0 * argb.width * argb.height);
        return e;
    };
    for (float scale : {0.375f, 0.3f, 0.6f, 0.9f, 0.02f}) {
        Image out;
        int w = 0, h = 0;
        ASSERT_TRUE(engine::sdlLoadImageScaled(path, scale, {}, out, &w, &h)) << scale;
        EXPECT_EQ(w, 96);
        EXPECT_EQ(h, 64);
        ASSERT_EQ(out.width, std::max(1, static_cast<int>(std::lround(96 * scale)))) << scale;
        ASSERT_EQ(out.height, std::max(1, static_cast<int>(std::lround(64 * scale)))) << scale;
        EXPECT_EQ(out.layout, Image::Layout::Argb32);
        Image viaFull(out.width, out.height, Image::Layout::Argb32);
        engine::scalePixels(full.rgba.data(), engine::SourcePixels::Rgba8, full.width * 4, full.width,
                            full.height, reinterpret_cast<uint32_t*>(viaFull.rgba.data()), out.width,
                            out.width, out.height, Color4B::WHITE);
        const Error shrunk = errorAgainst(out, picture), reference = errorAgainst(viaFull, picture);
        EXPECT_LE(shrunk.worst, reference.worst + 6) << scale;
        EXPECT_LE(shrunk.mean, reference.mean + 1.0) << scale;
    }
    std::remove(path.c_str());
}

// A sheet held at half size: source rects stay in the sheet's own pixels and
// each picks its frame, drawn 1:1 without a prepared variant.
TEST_F(HeadlessBackend, PictureHeldSmallerDrawsItsFramesByTheirFullSizeRects) {
    const std::string path = twoFrameSheet("sheet-held.png");
    Image half;
    int w = 0, h = 0;
    ASSERT_TRUE(engine::sdlLoadImageScaled(path, 0.5f, {Rect(0, 0, 4, 4), Rect(4, 0, 4, 4)}, half, &w, &h));
    auto tex = backend_->createTexture(half, w, h);
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->getPixelsWide(), 8);
    EXPECT_EQ(tex->getPixelsHigh(), 4);
    EXPECT_TRUE(tex->isOpaque());
    for (int i = 0; i < 2; ++i) {
        backend_->clear(kBlack);
        backend_->drawTexture(tex.get(), Rect(4, 0, 4, 4), rectQuad(10, 10, 2, 2), kWhite);
        backend_->drawTexture(tex.get(), Rect(0, 0, 4, 4), rectQuad(20, 10, 2, 2), kWhite);
        backend_->present();
    }
    Image img = frame();
    EXPECT_TRUE(pixelNear(img, 10, 10, kBlue, 0));
    EXPECT_TRUE(pixelNear(img, 11, 11, kBlue, 0));
    EXPECT_TRUE(pixelNear(img, 12, 11, kBlack, 0));
    EXPECT_TRUE(pixelNear(img, 21, 11, kRed, 0));
    EXPECT_EQ(backend_->variantCount(), 0u);

    // New pixels for another size keep the logical size and the handle the engine holds.
    Image full;
    ASSERT_TRUE(engine::sdlLoadImageScaled(path, 1.f, {}, full, &w, &h));
    ASSERT_TRUE(backend_->replaceTexture(tex.get(), full));
    EXPECT_EQ(tex->getPixelsWide(), 8);
    EXPECT_EQ(static_cast<engine::SdlTexture*>(tex.get())->storedWidth(), 8);
    backend_->clear(kBlack);
    backend_->drawTexture(tex.get(), Rect(4, 0, 4, 4), rectQuad(10, 10, 4, 4), kWhite);
    img = frame();
    EXPECT_TRUE(pixelNear(img, 13, 13, kBlue, 0));
    EXPECT_TRUE(pixelNear(img, 14, 13, kBlack, 0));
    std::remove(path.c_str());
}

TEST_F(HeadlessBackend, FontRendersWhiteCoverageOfLineHeight) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (!std::ifstream(path)) GTEST_SKIP() << "no DejaVuSans.ttf";
    auto font = backend_->openFont(path, 32);
    ASSERT_TRUE(font);
    EXPECT_GT(font->lineHeight(), 30);
    EXPECT_GT(font->ascent(), 0);
    EXPECT_LT(font->ascent(), font->lineHeight());
    EXPECT_GT(font->measure("2048"), font->measure("20"));

    Image text;
    ASSERT_TRUE(font->render("2048", text));
    EXPECT_EQ(text.height, font->lineHeight());
    EXPECT_NEAR(text.width, font->measure("2048"), 2);
    int covered = 0;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            const uint8_t* p = text.pixel(x, y);
            if (p[3] == 0) continue;
            ++covered;
            EXPECT_EQ(p[0] + p[1] + p[2], 3 * 255) << "text pixels are white";
        }
    EXPECT_GT(covered, text.width * text.height / 10);

    Image empty;
    EXPECT_TRUE(font->render("", empty));
    EXPECT_EQ(empty.width, 0);
    engine::setLogToStderr(false);
    EXPECT_FALSE(backend_->openFont(tempPath("missing.ttf"), 32));
    engine::setLogToStderr(true);
}

// Half a second of a quiet 440 Hz tone, 16-bit mono.
std::string writeTestWav() {
    const std::string path = tempPath("tone.wav");
    const uint32_t rate = 22050, samples = rate / 2, dataBytes = samples * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4), u32(36 + dataBytes), f.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    f.write("data", 4), u32(dataBytes);
    for (uint32_t i = 0; i < samples; ++i)
        u16(static_cast<uint16_t>(static_cast<int16_t>((i / 25 % 2) ? 2000 : -2000)));
    return path;
}

TEST(SdlAudio, PlaysOnTheDummyDeviceAndStops) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::setLogToStderr(false);
    const std::string wav = writeTestWav();
    {
        engine::SdlAudio audio;
        EXPECT_EQ(audio.play(tempPath("missing.wav"), false, 1.f, 0.f, 1.f), -1);
        const int channel = audio.play(wav, true, 1.5f, -0.5f, 0.7f);
        ASSERT_GE(channel, 0);
        EXPECT_EQ(Mix_Playing(channel), 1);
        EXPECT_EQ(Mix_Volume(channel, -1), static_cast<int>(0.7f * MIX_MAX_VOLUME + 0.5f));
        const int second = audio.play(wav, false, 1.f, 1.f, 1.f);
        EXPECT_GE(second, 0);
        EXPECT_NE(second, channel);
        audio.stopAll();
        EXPECT_EQ(Mix_Playing(-1), 0);
    }
    engine::SdlAudio disabled(false);
    EXPECT_EQ(disabled.play(wav, false, 1.f, 0.f, 1.f), -1);
    engine::setLogToStderr(true);
    std::remove(wav.c_str());
}

TEST(SdlHostHeadless, SignalsBecomeOneQuitEach) {
    engine::SdlHost host;
    engine::HostOptions options;
    options.headless = true;
    options.width = 32;
    options.height = 48;
    options.audio = false;
    std::string error;
    ASSERT_TRUE(host.open(options, &error)) << error;
    ASSERT_TRUE(host.renderer());
    EXPECT_TRUE(host.renderer()->isHeadless());
    EXPECT_EQ(host.renderer()->getOutputSize(), engine::Size(32, 48));

    std::vector<InputEvent> events;
    host.pollEvents(events, 0);
    EXPECT_TRUE(events.empty());
    std::raise(SIGTERM);
    std::raise(SIGINT);  // lands before the poll: still one Quit
    host.pollEvents(events, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, InputEvent::Type::Quit);
    events.clear();
    host.pollEvents(events, 0);
    EXPECT_TRUE(events.empty());
    // A closed terminal quits the same way (the default would end the process unsaved).
    for (int signal : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::raise(signal);
        host.pollEvents(events, 0);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, InputEvent::Type::Quit);
        events.clear();
    }

    host.setWindowSize(40, 20);
    EXPECT_EQ(host.renderer()->getOutputSize(), engine::Size(40, 20));
    EXPECT_EQ(host.audio()->play("/nonexistent.wav", false, 1.f, 0.f, 1.f), -1);
    host.close();
}

TEST(SdlHostWindow, RendererModesOnADisplayWithoutGpu) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    struct Case {
        const char* mode;
        bool opens;
        const char* errorMentions;
    };
    const Case cases[] = {{"software", true, ""},
                          {"auto", true, ""},
                          {"gpu", false, "accelerated"},
                          {"fast", false, "unknown renderer"}};
    engine::setLogToStderr(false);
    for (const Case& c : cases) {
        engine::SdlHost host;
        engine::HostOptions options;
        options.width = 120;
        options.height = 200;
        options.renderer = c.mode;
        options.audio = false;
        std::string error;
        EXPECT_EQ(host.open(options, &error), c.opens) << c.mode << ": " << error;
        EXPECT_NE(error.find(c.errorMentions), std::string::npos) << c.mode << ": " << error;
        if (c.opens) {
            EXPECT_EQ(host.renderer()->getOutputSize(), engine::Size(120, 200)) << c.mode;
        }
    }
    engine::setLogToStderr(true);
}

class WindowHost : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        engine::HostOptions options;
        options.width = 200;
        options.height = 100;
        options.renderer = "software";
        options.audio = false;
        std::string error;
        ASSERT_TRUE(host_.open(options, &error)) << error;
        drain();
    }
    std::vector<InputEvent> drain() {
        std::vector<InputEvent> events;
        host_.pollEvents(events, 0);
        return events;
    }
    engine::SdlHost host_;
};

SDL_Event keyDown(SDL_Keycode sym, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

SDL_Event mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x, e.motion.y = y, e.motion.state = button ? SDL_BUTTON(button) : 0;
    } else {
        e.button.x = x, e.button.y = y, e.button.button = button;
    }
    return e;
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

SDL_Event windowEvent(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

SDL_Event textInput(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

SDL_Event quitEvent() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

struct Expected {
    InputEvent::Type type;
    int id;
    float x, y;
    std::string key;
    std::string text;
    std::string modifiers = "";  // "ctrl", "alt", "shift" joined by '+'
};

std::string modifiersOf(const InputEvent& e) {
    std::string out;
    for (auto [on, name] : {std::pair{e.ctrl, "ctrl"}, std::pair{e.alt, "alt"}, std::pair{e.shift, "shift"}})
        if (on) out += (out.empty() ? "" : "+") + std::string(name);
    return out;
}

TEST_F(WindowHost, TranslatesSdlEvents) {
    using T = InputEvent::Type;
    SDL_SetClipboardText("4096");
    struct Case {
        const char* name;
        std::vector<SDL_Event> pushed;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"arrow", {keyDown(SDLK_LEFT)}, {{T::Key, 0, 0, 0, "left", ""}}},
        {"letter", {keyDown(SDLK_w)}, {{T::Key, 0, 0, 0, "w", ""}}},
        {"enter",
         {keyDown(SDLK_RETURN), keyDown(SDLK_KP_ENTER)},
         {{T::Key, 0, 0, 0, "return", ""}, {T::Key, 0, 0, 0, "return", ""}}},
        {"backspace", {keyDown(SDLK_BACKSPACE)}, {{T::Key, 0, 0, 0, "backspace", ""}}},
        {"phoneBackIsEscape",
         {keyDown(SDLK_AC_BACK), keyDown(SDLK_ESCAPE)},
         {{T::Key, 0, 0, 0, "escape", ""}, {T::Key, 0, 0, 0, "escape", ""}}},
        {"modifiers",
         {keyDown(SDLK_z, KMOD_LCTRL), keyDown(SDLK_TAB, KMOD_RSHIFT), keyDown(SDLK_RETURN, KMOD_LALT),
          keyDown(SDLK_F11)},
         {{T::Key, 0, 0, 0, "z", "", "ctrl"},
          {T::Key, 0, 0, 0, "tab", "", "shift"},
          {T::Key, 0, 0, 0, "return", "", "alt"},
          {T::Key, 0, 0, 0, "f11", ""}}},
        {"uncoveredOrFocusedRedraws",
         {windowEvent(SDL_WINDOWEVENT_EXPOSED), windowEvent(SDL_WINDOWEVENT_SHOWN),
          windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), windowEvent(SDL_WINDOWEVENT_FOCUS_LOST)},
         {{T::Redraw, 0, 0, 0, "", ""},
          {T::Redraw, 0, 0, 0, "", ""},
          {T::Redraw, 0, 0, 0, "", ""},
          {T::Redraw, 0, 0, 0, "", ""}}},
        {"repeatIgnored", {keyDown(SDLK_UP, KMOD_NONE, 1)}, {}},
        {"paste", {keyDown(SDLK_v, KMOD_LCTRL)}, {{T::Paste, 0, 0, 0, "", "4096"}}},
        {"text", {textInput("é")}, {{T::Text, 0, 0, 0, "", "é"}}},
        {"mouseDrag",
         {mouse(SDL_MOUSEBUTTONDOWN, 10, 20), mouse(SDL_MOUSEMOTION, 15, 25),
          mouse(SDL_MOUSEBUTTONUP, 30, 40)},
         {{T::TouchDown, 0, 10, 20, "", ""},
          {T::TouchMove, 0, 15, 25, "", ""},
          {T::TouchUp, 0, 30, 40, "", ""}}},
        {"hoverIgnored", {mouse(SDL_MOUSEMOTION, 15, 25, 0), mouse(SDL_MOUSEBUTTONUP, 5, 5)}, {}},
        {"rightButtonIgnored", {mouse(SDL_MOUSEBUTTONDOWN, 10, 20, SDL_BUTTON_RIGHT)}, {}},
        {"fingers",
         {finger(SDL_FINGERDOWN, 0, 0.5f, 0.25f), finger(SDL_FINGERMOTION, 0, 0.75f, 0.5f),
          finger(SDL_FINGERUP, 0, 0.75f, 0.5f), finger(SDL_FINGERDOWN, 6, 0.1f, 1.f)},
         {{T::TouchDown, 1, 100, 25, "", ""},
          {T::TouchMove, 1, 150, 50, "", ""},
          {T::TouchUp, 1, 150, 50, "", ""},
          {T::TouchDown, 7, 20, 100, "", ""}}},
        {"minimiseAndRestore",
         {windowEvent(SDL_WINDOWEVENT_RESTORED), windowEvent(SDL_WINDOWEVENT_MINIMIZED),
          windowEvent(SDL_WINDOWEVENT_RESTORED)},
         {{T::Redraw, 0, 0, 0, "", ""},
          {T::Background, 0, 0, 0, "", ""},
          {T::Foreground, 0, 0, 0, "", ""},
          {T::Redraw, 0, 0, 0, "", ""}}},
        {"quit", {quitEvent()}, {{T::Quit, 0, 0, 0, "", ""}}},
    };
    for (const Case& c : cases) {
        for (SDL_Event e : c.pushed) ASSERT_EQ(SDL_PushEvent(&e), 1) << c.name;
        const std::vector<InputEvent> got = drain();
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            const Expected& want = c.expected[i];
            EXPECT_EQ(got[i].type, want.type) << c.name << " #" << i;
            EXPECT_EQ(got[i].id, want.id) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(got[i].x, want.x) << c.name << " #" << i;
            EXPECT_FLOAT_EQ(got[i].y, want.y) << c.name << " #" << i;
            EXPECT_EQ(got[i].key, want.key) << c.name << " #" << i;
            EXPECT_EQ(got[i].text, want.text) << c.name << " #" << i;
            EXPECT_EQ(modifiersOf(got[i]), want.modifiers) << c.name << " #" << i;
        }
    }
}

TEST_F(WindowHost, WindowResizeReportsTheNewOutputSize) {
    host_.setWindowSize(300, 150);
    const std::vector<InputEvent> got = drain();
    ASSERT_GE(got.size(), 2u);
    // The new size, then a redraw at it.
    const InputEvent& resize = got[got.size() - 2];
    EXPECT_EQ(resize.type, InputEvent::Type::Resize);
    EXPECT_EQ(resize.width, 300);
    EXPECT_EQ(resize.height, 150);
    EXPECT_EQ(got.back().type, InputEvent::Type::Redraw);
    EXPECT_EQ(host_.renderer()->getOutputSize(), engine::Size(300, 150));
}

TEST_F(WindowHost, DrawsAndReadsBackTheWindow) {
    engine::RenderBackend* r = host_.renderer();
    r->clear(kBlue);
    r->fillQuad(rectQuad(0, 0, 100, 100), kRed);
    Image img;
    ASSERT_TRUE(r->readPixels(img));
    EXPECT_EQ(img.width, 200);
    EXPECT_TRUE(pixelNear(img, 50, 50, kRed));
    EXPECT_TRUE(pixelNear(img, 150, 50, kBlue));
    r->present();
}

// In a window the software renderer shows only what changed once the screen
// holds the static layer; a window resized or uncovered is shown in full
// again, and a tile moving over the layer leaves no trail at any step: each
// frame is the one a backend drawing everything makes, within rounding.
TEST_F(WindowHost, ShowsOnlyWhatChangedUntilTheWindowNeedsAllOfIt) {
    SdlRenderBackend* r = host_.renderer();
    std::string error;
    auto plain = SdlRenderBackend::createHeadless(200, 100, &error);
    ASSERT_TRUE(plain) << error;
    plain->setStaticLayer(false);
    SdlRenderBackend* both[2] = {r, plain.get()};
    engine::RefPtr<engine::Texture> ground[2], tile[2];
    for (int i = 0; i < 2; ++i) {
        ground[i] = both[i]->createTexture(quadrants());
        tile[i] = both[i]->createTexture(solid(8, 8, Color4B(250, 200, 20, 160)));
    }
    enum class Event { None, Resize, Expose, Focus };
    struct Step {
        const char* what;
        Event event;
        bool shownInPart;
    };
    const Step steps[] = {
        {"first", Event::None, false},
        {"layer made", Event::None, false},
        {"all of the layer copied", Event::None, false},
        {"over the layer", Event::None, true},
        {"uncovered", Event::Expose, false},
        {"over the layer again", Event::None, true},
        {"focus came back", Event::Focus, false},
        {"over the layer once more", Event::None, true},
        {"resized", Event::Resize, false},
        {"layer made at the new size", Event::None, false},
        {"all of it copied", Event::None, false},
        {"over the new layer", Event::None, true},
    };
    float x = 2;
    for (const Step& step : steps) {
        if (step.event == Event::Resize) {
            host_.setWindowSize(240, 120);
            plain->resize(240, 120);
        } else if (step.event != Event::None) {
            SDL_Event e = windowEvent(step.event == Event::Expose ? SDL_WINDOWEVENT_EXPOSED
                                                                  : SDL_WINDOWEVENT_FOCUS_GAINED);
            ASSERT_EQ(SDL_PushEvent(&e), 1);
        }
        drain();
        x += 9;  // more than the tile's width: the last spot is left bare
        Image out[2];
        for (int i = 0; i < 2; ++i) {
            SdlRenderBackend* b = both[i];
            const engine::Size size = b->getOutputSize();
            b->clear(kBlack);
            b->drawTexture(ground[i].get(), Rect(0, 0, 4, 4), rectQuad(0, 0, size.width, size.height),
                           kWhite);
            b->drawTexture(tile[i].get(), Rect(0, 0, 8, 8), rectQuad(x, 40, 8, 8), kWhite);
            ASSERT_TRUE(b->readPixels(out[i]));
            b->present();
        }
        // The window's surface has no alpha of its own, so SDL rounds a blend a level differently.
        ASSERT_EQ(out[0].rgba.size(), out[1].rgba.size()) << step.what;
        int worst = 0;
        for (size_t i = 0; i < out[0].rgba.size(); ++i)
            worst = std::max(worst, std::abs(out[0].rgba[i] - out[1].rgba[i]));
        EXPECT_LE(worst, 2) << step.what;
        EXPECT_EQ(!r->lastPresentWasFull(), step.shownInPart) << step.what;
    }
}

}  // namespace

namespace {

std::string keysIn(const std::vector<InputEvent>& events) {
    std::string out;
    for (const InputEvent& e : events)
        if (e.type == InputEvent::Type::Key) out += (out.empty() ? "" : " ") + e.key;
    return out;
}

}  // namespace

TEST_F(WindowHost, FullscreenRemembersTheWindowedPlace) {
    engine::WindowPlace place;
    ASSERT_TRUE(host_.windowPlace(place));
    EXPECT_FALSE(place.fullscreen);
    EXPECT_EQ(place.width, 200);
    EXPECT_EQ(place.height, 100);
    ASSERT_TRUE(host_.setFullscreen(true));
    EXPECT_TRUE(host_.isFullscreen());
    ASSERT_TRUE(host_.windowPlace(place));
    // Kept for the next start: fullscreen, and the size to come back to.
    EXPECT_TRUE(place.fullscreen);
    EXPECT_EQ(place.width, 200);
    EXPECT_EQ(place.height, 100);
    ASSERT_TRUE(host_.setFullscreen(false));
    EXPECT_FALSE(host_.isFullscreen());
}

// SDL's virtual joystick stands for a pad plugged in while the game runs.
TEST_F(WindowHost, GamepadButtonsAndTheLeftStickArriveAsKeysAndPadsComeAndGo) {
    // The dummy window never has the focus, and SDL drops pad input for unfocused windows.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    drain();  // pads are looked for from the first pass of events on
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    if (!SDL_IsGameController(index)) {
        SDL_JoystickDetachVirtual(index);
        GTEST_SKIP() << "this SDL has no game-controller mapping for virtual joysticks";
    }
    drain();  // the host opens the pad it was told about
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    ASSERT_NE(pad, nullptr);
    auto button = [&](SDL_GameControllerButton b) {
        SDL_JoystickSetVirtualButton(pad, b, SDL_PRESSED);
        SDL_JoystickUpdate();
        SDL_JoystickSetVirtualButton(pad, b, SDL_RELEASED);
        SDL_JoystickUpdate();
    };
    auto stick = [&](SDL_GameControllerAxis axis, Sint16 value) {
        SDL_JoystickSetVirtualAxis(pad, axis, value);
        SDL_JoystickUpdate();
    };
    for (SDL_GameControllerButton b :
         {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_START,
          SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_LEFT})
        button(b);
    EXPECT_EQ(keysIn(drain()), "gamepad a gamepad b gamepad start gamepad up gamepad left");

    // One key per push past the edge; the stick must come back before the next.
    stick(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    stick(SDL_CONTROLLER_AXIS_LEFTX, -32000);
    stick(SDL_CONTROLLER_AXIS_LEFTX, -15000);  // still out of the middle
    stick(SDL_CONTROLLER_AXIS_LEFTX, -30000);
    stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
    stick(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    stick(SDL_CONTROLLER_AXIS_LEFTX, 0);
    stick(SDL_CONTROLLER_AXIS_LEFTY, 30000);
    stick(SDL_CONTROLLER_AXIS_LEFTY, 0);
    stick(SDL_CONTROLLER_AXIS_RIGHTX, 30000);  // the right stick moves nothing
    EXPECT_EQ(keysIn(drain()), "gamepad left gamepad right gamepad down");

    SDL_JoystickClose(pad);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    drain();
    // Plugged in again, it works again.
    const int again = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(again, 0);
    drain();
    pad = SDL_JoystickOpen(again);
    ASSERT_NE(pad, nullptr);
    button(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(keysIn(drain()), "gamepad a");
    SDL_JoystickClose(pad);
    SDL_JoystickDetachVirtual(again);
    drain();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, nullptr);
}
