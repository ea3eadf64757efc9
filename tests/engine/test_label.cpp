// TrueType labels with the game's fonts: line breaks and wrapping in the
// content size, letters as sprites placed where they are drawn, and looks
// (shadow, font) that must not move the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

constexpr const char* kFont = "UTM AVO.TTF";
constexpr float kFontSize = 18.f;

// Runs an empty scene before each test, so that labels are built with the director already running
// and have a parent to hang from.
class LabelTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        scene_ = Scene::create();
        Director::getInstance()->runWithScene(scene_);
        frame();
    }
    // A null from createWithTTF is passed on instead of being added to the scene, which lets the
    // calling test fail on its own assertion.
    Label* label(const std::string& text) {
        Label* l = Label::createWithTTF(text, kFont, kFontSize);
        if (l) scene_->addChild(l);
        return l;
    }
    Scene* scene_ = nullptr;
};

// Heights are compared with a measured single line, not with fixed numbers, because the line
// height comes from the font. The half unit of tolerance leaves room for rounding.
TEST_F(LabelTest, EachLineBreakAddsOneLineOfHeight) {
    Label* one = label("AB");
    Label* two = label("AB\nCD");
    Label* three = label("AB\nCD\nEF");
    ASSERT_TRUE(one && two && three);
    const float lineH = one->getContentSize().height;
    // With a zero line height the multiples below would hold for labels that have no height at
    // all.
    ASSERT_GT(lineH, 0.f);
    EXPECT_NEAR(two->getContentSize().height, 2 * lineH, 0.5f);
    EXPECT_NEAR(three->getContentSize().height, 3 * lineH, 0.5f);
    EXPECT_LT(two->getContentSize().width, label("ABCD")->getContentSize().width)
        << "the width is the widest line, not the whole text";
}

TEST_F(LabelTest, MaxLineWidthWrapsAtSpaces) {
    Label* l = label("alpha beta gamma delta");
    ASSERT_NE(l, nullptr);
    const Size oneLine = l->getContentSize();

    // Half the measured width cannot hold the whole text, so at least one break is forced whatever
    // the font's metrics are.
    const float limit = oneLine.width / 2.f;
    l->setMaxLineWidth(limit);
    EXPECT_LE(l->getContentSize().width, limit);
    // Only a lower bound: where the words fall may give two lines or more.
    EXPECT_GE(l->getContentSize().height, 2 * oneLine.height - 0.5f);

    l->setMaxLineWidth(0.f);
    EXPECT_EQ(l->getContentSize(), oneLine) << "0 lifts the limit";
}

// Wrapping breaks at spaces only. A word without one stays whole and sticks out past the limit of
// 5, rather than being cut or dropped.
TEST_F(LabelTest, WordWiderThanTheLimitKeepsOneLine) {
    Label* word = label("abcdefghijkl");
    ASSERT_NE(word, nullptr);
    const Size oneLine = word->getContentSize();
    word->setMaxLineWidth(5.f);
    EXPECT_EQ(word->getContentSize(), oneLine);
}

TEST_F(LabelTest, EmptyStringHasNoWidth) {
    Label* l = label("2048");
    ASSERT_NE(l, nullptr);
    ASSERT_GT(l->getContentSize().width, 0.f);
    l->setString("");
    EXPECT_EQ(l->getContentSize().width, 0.f);
    // A label that has been emptied must still be usable, so text set afterwards has to bring the
    // width back.
    l->setString("16");
    EXPECT_GT(l->getContentSize().width, 0.f);
}

// Letter indices count every character of the string, spaces included: in "AB C" the C is letter
// 3, and index 2 gives null. Indices outside 0 to 3 give null too.
TEST_F(LabelTest, LettersAreSpritesLeftToRightAndNullForSpaces) {
    Label* l = label("AB C");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->getStringLength(), 4);
    Sprite* a = l->getLetter(0);
    Sprite* b = l->getLetter(1);
    Sprite* c = l->getLetter(3);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(l->getLetter(2), nullptr) << "space";
    EXPECT_EQ(l->getLetter(4), nullptr);
    EXPECT_EQ(l->getLetter(-1), nullptr);

    EXPECT_LT(a->getPositionX(), b->getPositionX());
    EXPECT_LT(b->getPositionX(), c->getPositionX());
    // A and B are direct neighbours while B and C have the space between them, so the second gap
    // has to be the wider one.
    EXPECT_GT(c->getPositionX() - b->getPositionX(), b->getPositionX() - a->getPositionX())
        << "the space between B and C takes room";
    EXPECT_FLOAT_EQ(a->getPositionY(), c->getPositionY());
    for (Sprite* s : {a, b, c}) {
        // Letters are children of the label and their positions are in its content space, so each
        // must lie strictly inside the content size.
        EXPECT_EQ(s->getParent(), l);
        EXPECT_GT(s->getPositionX(), 0.f);
        EXPECT_LT(s->getPositionX(), l->getContentSize().width);
        EXPECT_GT(s->getPositionY(), 0.f);
        EXPECT_LT(s->getPositionY(), l->getContentSize().height);
    }
    EXPECT_EQ(l->getLetter(0), a) << "asking again gives the same sprite";
}

struct LetterLineCase {
    const char* name;
    const char* text;
    float maxLineWidth;  // 0: no limit; otherwise a fraction of the one-line width
    // Both indices count characters of the text, with the line break or the space included, so in
    // "AB\nCD" the second line starts at 3.
    int firstOfLineOne;
    int firstOfLineTwo;
};

class LabelLetterLinesTest : public LabelTest, public ::testing::WithParamInterface<LetterLineCase> {};

TEST_P(LabelLetterLinesTest, SecondLineLettersSitBelowTheFirst) {
    const LetterLineCase& c = GetParam();
    Label* l = label(c.text);
    ASSERT_NE(l, nullptr);
    // The fraction is turned into a width only here, after the unwrapped label has been measured.
    // The order matters, since the content size changes once the limit is set.
    if (c.maxLineWidth > 0) l->setMaxLineWidth(l->getContentSize().width * c.maxLineWidth);
    Sprite* top = l->getLetter(c.firstOfLineOne);
    Sprite* below = l->getLetter(c.firstOfLineTwo);
    ASSERT_TRUE(top && below);
    EXPECT_LT(below->getPositionY(), top->getPositionY());
    EXPECT_NEAR(below->getPositionX(), top->getPositionX(), 3.f) << "both start their line";
    // In both cases index 2 is the character where the line ends: the newline in one, the space
    // used for wrapping in the other.
    EXPECT_EQ(l->getLetter(c.firstOfLineTwo - 1), nullptr) << "the break itself has no sprite";
}

// A limit of 0.7 of the full width is too narrow for "WW WW" but wide enough for one "WW", which
// takes less than half, so the only break is at the space.
INSTANTIATE_TEST_SUITE_P(Cases, LabelLetterLinesTest,
                         ::testing::Values(LetterLineCase{"lineBreak", "AB\nCD", 0.f, 0, 3},
                                           LetterLineCase{"wrappedAtSpace", "WW WW", 0.7f, 0, 3}),
                         [](const ::testing::TestParamInfo<LetterLineCase>& caseInfo) {
                             // Becomes part of the test's name, where gtest takes only letters,
                             // digits and underscores; hence the names without spaces.
                             return std::string(caseInfo.param.name);
                         });

// Letter sprites are made on demand and for the whole string at once: asking for letter 0 of "ABC"
// gives the label three children. A new string removes them all, and none come back until a letter
// is asked for again.
TEST_F(LabelTest, NewStringDropsTheOldLetters) {
    Label* l = label("ABC");
    ASSERT_NE(l, nullptr);
    // The extra reference keeps the sprite alive after the label drops it. Without it getParent()
    // could read freed memory, and the new letter could land at the same address and seem to be
    // the old one.
    RefPtr<Sprite> old(l->getLetter(0));
    ASSERT_TRUE(old);
    ASSERT_EQ(l->getChildrenCount(), 3u);

    l->setString("XY");
    EXPECT_EQ(old->getParent(), nullptr);
    EXPECT_EQ(l->getChildrenCount(), 0u);
    Sprite* x = l->getLetter(0);
    ASSERT_NE(x, nullptr);
    EXPECT_NE(x, old.get());
    EXPECT_EQ(l->getLetter(2), nullptr) << "beyond the new, shorter string";
    EXPECT_EQ(l->getChildrenCount(), 2u);
}

// The shadow's offset and blur reach beyond the letters, but the content size must stay that of
// the text, or switching a shadow on would shift whatever is laid out around the label.
TEST_F(LabelTest, ShadowDoesNotChangeTheLayout) {
    Label* l = label("Best 2048");
    ASSERT_NE(l, nullptr);
    const Size plain = l->getContentSize();
    l->enableShadow(Color4B(0, 0, 0, 128), Size(2, -2), 2);
    EXPECT_EQ(l->getContentSize(), plain);
    l->disableShadow();
    EXPECT_EQ(l->getContentSize(), plain);
}

TEST_F(LabelTest, MissingFontKeepsTheOldOne) {
    EXPECT_EQ(Label::createWithTTF("x", "no-such-font.ttf", 12), nullptr);
    Label* l = label("2048");
    ASSERT_NE(l, nullptr);
    const Size size = l->getContentSize();
    // A failed change must be all or nothing: the size of 30 may not be kept when the font file is
    // refused, so file, font size and layout are all compared with the values from before.
    EXPECT_FALSE(l->setTTF("no-such-font.ttf", 30));
    EXPECT_EQ(l->getFontFile(), kFont);
    EXPECT_EQ(l->getFontSize(), kFontSize);
    EXPECT_EQ(l->getContentSize(), size);
    // After a refusal the label still takes a valid font, and the doubled size shows in the
    // layout.
    EXPECT_TRUE(l->setTTF(kFont, 2 * kFontSize));
    EXPECT_GT(l->getContentSize().height, size.height);
}

// One way to change the label "2048" before it is drawn. Each entry must give pixels unlike those
// of every other entry, since the test compares them pair by pair.
struct Look {
    const char* name;
    std::function<void(Label*)> apply;
    bool letters;  // letters have no blur of their own
};

const std::vector<Look>& looks() {
    // Built once and kept for the whole run, so the test may hold pointers to the entries.
    static const std::vector<Look> all = {
        {"plain", [](Label*) {}, true},
        {"other text", [](Label* l) { l->setString("4096"); }, true},
        {"red", [](Label* l) { l->setTextColor(Color4B(250, 30, 30, 255)); }, true},
        {"shadow", [](Label* l) { l->enableShadow(Color4B(0, 0, 0, 200), Size(2, -2), 0); }, true},
        {"other shadow colour", [](Label* l) { l->enableShadow(Color4B(90, 0, 0, 200), Size(2, -2), 0); },
         true},
        {"other shadow offset", [](Label* l) { l->enableShadow(Color4B(0, 0, 0, 200), Size(-2, -2), 0); },
         true},
        {"blurred shadow", [](Label* l) { l->enableShadow(Color4B(0, 0, 0, 200), Size(2, -2), 2); }, false},
        {"bigger", [](Label* l) { l->setTTF(kFont, 2 * kFontSize); }, true},
        {"boxed left", [](Label* l) { l->setDimensions(Size(150, 30)); }, true},
        {"boxed right",
         [](Label* l) {
             // The same box as in "boxed left", so the alignment is the only difference between
             // the two.
             l->setDimensions(Size(150, 30));
             l->setHorizontalAlignment(TextHAlignment::Right);
         },
         true},
    };
    return all;
}

// Labels that would look the same share one picture (and one picture per
// letter); anything that changes the look must keep them apart, and a look
// comes back the same every time, whole or letter by letter.
TEST_F(LabelTest, ALookIsDrawnTheSameEveryTimeAndNoTwoLooksShareAPicture) {
    auto* backend = Director::getInstance()->getRenderBackend();
    for (bool letters : {false, true}) {
        SCOPED_TRACE(letters ? "letter by letter" : "whole");
        auto draw = [&](const Look& look) {
            // Each picture starts from an empty scene, otherwise earlier labels would show in the
            // pixels.
            scene_->removeAllChildren();
            Label* l = label("2048");
            look.apply(l);
            // The bottom left corner is pinned for every look, so a repeated draw lands on the
            // same pixels.
            l->setAnchorPoint(Vec2(0, 0));
            l->setPosition(40, 300);
            if (letters) {
                // Asking for the letters is what switches the label to drawing by sprites. It has
                // to come after apply, because a new string drops the letters made before.
                for (int i = 0; i < l->getStringLength(); ++i) EXPECT_NE(l->getLetter(i), nullptr);
            }
            // Two frames: what is drawn in two frames in a row may go through
            // the renderer's prepared copies, which can round an edge apart.
            Director::getInstance()->drawScene();
            Director::getInstance()->drawScene();
            Image img;
            EXPECT_TRUE(backend->readPixels(img));
            return img;
        };
        // Blurred shadows are left out of the letter pass, which leaves nine of the ten looks.
        std::vector<const Look*> kept;
        for (const Look& look : looks())
            if (!letters || look.letters) kept.push_back(&look);
        std::vector<Image> first;
        // All looks are drawn once before any is drawn again, so a picture wrongly shared with a
        // later look would show up in the second drawing.
        for (const Look* look : kept) first.push_back(draw(*look));
        for (size_t i = 0; i < kept.size(); ++i) {
            // The buffers are compared inside EXPECT_TRUE so that a failure prints the two names
            // and not all the pixels.
            EXPECT_TRUE(draw(*kept[i]).rgba == first[i].rgba) << kept[i]->name << " drawn again";
            // Taking only j below i meets each pair once and never a look with itself: 45 pairs
            // for the ten whole labels, 36 for the nine by letter.
            for (size_t j = 0; j < i; ++j)
                EXPECT_TRUE(first[i].rgba != first[j].rgba)
                    << kept[i]->name << " looks like " << kept[j]->name;
        }
    }
}

}  // namespace
