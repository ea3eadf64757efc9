#include "SplashScreen.h"

#include <new>

#include "GUtils.h"
#include "MainPlayScene.h"
#include "TutorialScreen.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {

SplashScreen* SplashScreen::create() { return engine::initAutoreleased(new (std::nothrow) SplashScreen()); }

engine::Scene* SplashScreen::scene() {
    KAVREL_LOG_CALL();
    auto* screen = dynamic_cast<SplashScreen*>(GReaderUtils::openNode("SplashScreen"));
    if (!screen) return nullptr;
    engine::Scene* scene = engine::Scene::create();
    if (!scene) return nullptr;
    scene->addChild(screen);
    return scene;
}

bool SplashScreen::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseScreen::onAssignMember(target, memberName, node)) return true;
    if (target != this || memberName != "logo") return false;
    logo = dynamic_cast<engine::Sprite*>(node);
    // A logo of the wrong kind is logged and stays null, yet the name counts as handled;
    // onChangeOrientation therefore checks the pointer.
    if (!logo) logMissingMember(__FILE__, "SplashScreen::onAssignMember", __LINE__);
    return true;
}

void SplashScreen::initialize() { KAVREL_LOG_CALL(); }

void SplashScreen::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    // The next screen's pictures decode while the logo shows, after its first frame.
    runAction(engine::CallFunc::create([] {
        // main.png is loaded in both cases; the second picture depends on whether the game or the
        // tutorial comes next.
        engine::TextureCache::getInstance()->preload(
            {"main.png", GUtils::isCompleteGame() ? "game_board.png" : "images.png"});
    }));
    runAction(engine::Sequence::create(engine::DelayTime::create(SplashScreenDelay),
                                       engine::CallFunc::create([this] { moveOn(); })));
}

void SplashScreen::onChangeOrientation() {
    KAVREL_LOG_CALL();
    BaseScreen::onChangeOrientation();
    if (logo) logo->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
}

void SplashScreen::moveOn() {
    KAVREL_LOG_CALL();
    auto* director = engine::Director::getInstance();
    if (GUtils::isCompleteGame()) {
        // Passing true asks for the resumed game; the tutorial passes false when it goes on to
        // play.
        director->replaceScene(MainPlayScene::createScene(true));
        return;
    }
    // Set before the tutorial shows, so leaving during it still skips it next time.
    GUtils::setCompleteGame(true);
    // False means not opened from the menu, so the tutorial's button replaces it with the game
    // instead of popping.
    director->replaceScene(TutorialScreen::scene(false));
}

}  // namespace kavrel2048
