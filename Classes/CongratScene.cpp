#include "CongratScene.h"

#include "OrientationManager.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

using namespace engine;
using kavrel2048::OrientationManager;
using kavrel2048::OrientationType;

CongratScene* CongratScene::create() { return engine::initAutoreleased(new CongratScene()); }

bool CongratScene::init() {
    if (!Node::init()) return false;
    isLaidOut = false;

    // The sprite has no picture; SetupUI gives it the visible area as its rectangle. An opacity of
    // 210 out of 255 lets about 18 percent of the board show through.
    dimSprite = Sprite::create();
    dimSprite->setName("dimSprite");
    dimSprite->setColor(Color3B(0, 0, 0));
    dimSprite->setOpacity(210);
    addChild(dimSprite, 0);

    congratLabel = Label::createWithTTF("CONGRATULATIONS\nYOU REACHED 2048 TILE!", "UTM ERICSSON CAPITAL.TTF",
                                        25, Size(), TextHAlignment::Center, TextVAlignment::Center);
    // A label or picture that cannot be created makes init fail before SetupUI, which uses all
    // four nodes without null checks.
    if (!congratLabel) return false;
    congratLabel->setName("congratLabel");
    congratLabel->setTextColor(Color4B(252, 228, 156, 255));
    addChild(congratLabel, 1);

    congratSprite = Sprite::create("congrat.png");
    congratSprite2 = Sprite::create("congrat.png");
    if (!congratSprite || !congratSprite2) return false;
    congratSprite->setName("congratSprite");
    congratSprite2->setName("congratSprite2");
    addChild(congratSprite, 1);
    addChild(congratSprite2, 1);

    SetupEventListener();
    SetupUI();
    return true;
}

void CongratScene::initialize() { KAVREL_LOG_CALL(); }

void CongratScene::onChangeOrientation() {
    KAVREL_LOG_CALL();
    SetupUI();
}

void CongratScene::SetupEventListener() {
    auto* listener = EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    // Swallowing applies to claimed touches, so the callback must return true for each of them.
    listener->onTouchBegan = [](Touch*, EventCustom*) { return true; };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, this);
}

void CongratScene::SetupUI() {
    // Drops a running animation or an earlier timer along with its pending ChangeScene, so a new
    // layout cannot lead to two removals. The animations of the children stop too, because they
    // run as actions of this node.
    stopAllActions();
    Size visible = Director::getInstance()->getVisibleSize();
    float w = visible.width, h = visible.height;
    dimSprite->setTextureRect(Rect(0, 0, w, h));
    dimSprite->setPosition(w / 2.f, h / 2.f);

    bool landscape = OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape;
    // True only on the first call, which selects the start pose. In landscape with a height of
    // 1000, the pictures start at y = 800 and the label at 450; later calls put them at 860 and
    // 500.
    bool start = !isLaidOut;
    isLaidOut = true;

    congratSprite2->setVisible(landscape);
    if (landscape) {
        congratSprite->setScale(0.7821f);
        congratSprite2->setScale(0.7821f);
    } else {
        congratSprite->setScale(1.0f);
    }
    congratLabel->setScale(start ? 0.f : 1.f);
    congratLabel->setPosition(w / 2.f, start ? 0.45f * h : h / 2.f);
    uint8_t opacity = start ? 0 : 255;
    if (landscape) {
        float y = start ? 0.8f * h : 0.86f * h;
        congratSprite->setPosition(0.2871f * w, y);
        congratSprite->setOpacity(opacity);
        congratSprite2->setPosition(0.8457f * w, y);
        congratSprite2->setOpacity(opacity);
    } else {
        congratSprite->setPosition(w / 2.f, start ? 0.77f * h : 0.805f * h);
        congratSprite->setOpacity(opacity);
    }
    // The start pose gets no timer, since DoAnimation brings its own delay and removal.
    if (!start)
        runAction(Sequence::create(DelayTime::create(3.5f), CallFunc::create([this] { ChangeScene(); })));
}

void CongratScene::DoAnimation() {
    Size visible = Director::getInstance()->getVisibleSize();
    float w = visible.width, h = visible.height;
    auto pictureLift = [h](Sprite* picture) {
        // The targeted action changes the picture but belongs to this node, so stopAllActions here
        // ends it.
        return TargetedAction::create(
            picture,
            Sequence::create(DelayTime::create(0.25f),
                             Spawn::create(FadeIn::create(1.0f), MoveBy::create(1.0f, Vec2(0, 0.06f * h)))));
    };
    std::vector<FiniteTimeAction*> parts;
    // The label rises from 0.45 to 0.525 of the height, then sinks to the middle. The two moves
    // take 0.85 + 0.4 = 1.25 s, the same as the scaling.
    parts.push_back(TargetedAction::create(
        congratLabel,
        Spawn::create(EaseSineIn::create(Sequence::create(MoveTo::create(0.85f, Vec2(w / 2.f, 0.525f * h)),
                                                          MoveTo::create(0.4f, Vec2(w / 2.f, h / 2.f)))),
                      EaseBackOut::create(ScaleTo::create(1.25f, 1.0f)))));
    parts.push_back(pictureLift(congratSprite));
    if (OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape)
        parts.push_back(pictureLift(congratSprite2));
    // The pictures need 0.25 + 1.0 s, so all parts end together at 1.25 s. With the 3.5 s pause
    // the overlay is removed after 4.75 s.
    runAction(Sequence::create(Spawn::create(parts), DelayTime::create(3.5f),
                               CallFunc::create([this] { ChangeScene(); })));
}

void CongratScene::ChangeScene() {
    // The parent may hold the last reference, so this one keeps the object alive during its own
    // removal. The release may destroy it, and nothing may touch a member afterwards.
    retain();
    removeFromParentAndCleanup(true);
    release();
}
