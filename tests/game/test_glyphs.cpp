// Every character the game draws is one its font has: a missing one shows as
// an empty box. The texts are taken from the screens and dialogs as they are
// built (layouts and code alike) and from the game's own sources, where a
// text for a message box or a label is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CongratScene.h"
#include "FeedbackDialog.h"
#include "FriendRankingScreen.h"
#include "GUtils.h"
#include "MainPlayScene.h"
#include "MenuDialog.h"
#include "MessageBoxLayer.h"
#include "ScoreScene.h"
#include "SplashScreen.h"
#include "StatisticScreen.h"
#include "ThankDialog.h"
#include "TutorialScreen.h"
#include "WaitingDialog.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/core/Utf8.h"
#include "engine/files/FileUtils.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Scene.h"
#include "engine/render/FontFace.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "support/GameFixture.h"

namespace {

using kavrel2048::GUtils;
using kavrel2048::MessageBoxLayer;

const char* const kFonts[] = {"UTM AVO.TTF", "UTM AVOBOLD.TTF", "UTM ERICSSON CAPITAL.TTF"};

class Glyphs : public testsupport::GameFixture {
protected:
    engine::FontFace* font(const std::string& file) {
        auto it = fonts_.find(file);
        if (it != fonts_.end()) return it->second.get();
        const std::string path = engine::FileUtils::getInstance()->fullPathForFilename(file);
        auto& slot = fonts_[file];
        if (!path.empty()) slot = testsupport::headless::backend()->openFont(path, 20);
        return slot.get();
    }
    // What of `text` `file` cannot draw, as "U+XXXX" each; "no font" when it
    // does not open at all.
    std::string missing(const std::string& text, const std::string& file) {
        engine::FontFace* face = font(file);
        if (!face) return "no font";
        std::string out;
        for (size_t i = 0; i < text.size();) {
            const engine::Utf8Sequence seq = engine::decodeUtf8(text, i);
            i += seq.length;
            if (seq.codePoint < 0x20 || face->hasGlyph(seq.codePoint)) continue;
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X ", static_cast<unsigned>(seq.codePoint));
            out += code;
        }
        return out;
    }
    // Checks every label now on the stage; `where` names the state.
    void checkStage(const std::string& where) {
        for (engine::Scene* scene : engine::Director::getInstance()->getSceneStack())
            for (engine::Node* node : GUtils::getDescendant(scene))
                if (auto* label = dynamic_cast<engine::Label*>(node)) {
                    ++labels_;
                    const std::string gaps = missing(label->getString(), label->getFontFile());
                    EXPECT_TRUE(gaps.empty()) << where << ": \"" << label->getString() << "\" in "
                                              << label->getFontFile() << ": " << gaps;
                }
    }
    void push(engine::Scene* scene) {
        ASSERT_NE(scene, nullptr);
        engine::Director::getInstance()->pushScene(scene);
        step(0.5);
    }
    void pop() {
        engine::Director::getInstance()->popScene();
        step(0.5);
    }
    template <class Dialog>
    void showAndCheck(Dialog* dialog, const std::string& where) {
        ASSERT_NE(dialog, nullptr) << where;
        dialog->show();
        step(0.6);
        checkStage(where);
        dialog->hide();
        step(0.6);
    }

    std::map<std::string, std::unique_ptr<engine::FontFace>> fonts_;
    int labels_ = 0;
};

// The check itself: a tick is not in the game's fonts, a letter is.
TEST_F(Glyphs, TheFontsTellWhatTheyCannotDraw) {
    for (const char* file : kFonts) {
        SCOPED_TRACE(file);
        EXPECT_EQ(missing("Score 2048", file), "");
        EXPECT_EQ(missing("\xE2\x9C\x93", file), "U+2713 ") << "a tick";
    }
}

TEST_F(Glyphs, EveryScreenAndDialogDrawsOnlyWhatItsFontsHave) {
    launch();
    checkStage("play");
    play()->addChild(CongratScene::create(), 100);
    step(1.0);
    checkStage("2048 overlay");
    ScoreScene* score = ScoreScene::create();
    play()->addChild(score, 100);
    score->DoAnimation();
    step(1.0);
    checkStage("score screen");
    score->removeFromParent();

    // Every page of the menu is built with it.
    showAndCheck(kavrel2048::MenuDialog::dialog(), "menu");
    showAndCheck(kavrel2048::FeedbackDialog::dialog(), "feedback");
    showAndCheck(kavrel2048::ThankDialog::dialog(), "thanks");
    showAndCheck(kavrel2048::WaitingDialog::dialog(), "waiting");
    engine::Device::showMessageBox("Alert", "There's no internet available, please check your connection");
    step(0.2);
    checkStage("message box");
    while (MessageBoxLayer* box = MessageBoxLayer::top()) box->close();

    push(kavrel2048::StatisticScreen::scene());
    checkStage("statistics");
    pop();
    push(kavrel2048::FriendRankingScreen::scene());
    checkStage("friends' ranking");
    pop();
    push(kavrel2048::TutorialScreen::scene(true));
    for (int page = 0; page < 3; ++page) {
        checkStage("tutorial page " + std::to_string(page + 1));
        swipe("left");
        step(0.8);
    }
    pop();
    push(kavrel2048::SplashScreen::scene());
    checkStage("splash");
    EXPECT_GT(labels_, 40) << "the screens were not built";
}

// Texts written in the game's code (message boxes, labels set from code)
// are drawn in one of the game's fonts: any character outside ASCII in a
// string there must be in all of them.
TEST_F(Glyphs, TheTextsInTheGamesSourcesAreInEveryFont) {
    std::set<std::string> literals;
    for (const auto& entry : std::filesystem::directory_iterator(KAVREL_SOURCE_DIR "/Classes")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (size_t i = 0; i < source.size(); ++i) {
            if (source[i] != '"') continue;
            std::string literal;
            size_t j = i + 1;
            for (; j < source.size() && source[j] != '"' && source[j] != '\n'; ++j) {
                if (source[j] == '\\' && j + 1 < source.size()) {
                    // Only byte escapes can make a character outside ASCII.
                    if (source[j + 1] == 'x' && j + 3 < source.size()) {
                        literal += static_cast<char>(std::stoi(source.substr(j + 2, 2), nullptr, 16));
                        j += 3;
                    } else {
                        ++j;
                    }
                    continue;
                }
                literal += source[j];
            }
            i = j;
            bool wide = false;
            for (unsigned char c : literal) wide = wide || c >= 0x80;
            if (wide) literals.insert(literal);
        }
    }
    for (const std::string& literal : literals)
        for (const char* file : kFonts)
            EXPECT_EQ(missing(literal, file), "") << "\"" << literal << "\" in " << file;
}

}  // namespace
