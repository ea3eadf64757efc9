#include "ObjectT.h"

#include <string>

#include "MainPlayScene.h"
#include "SoundManager.h"
#include "engine/actions/Action.h"
#include "engine/render/TextureCache.h"

using namespace engine;

ObjectT* ObjectT::create(MainPlayScene* scene) {
    auto* tile = new ObjectT();
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName("2.png");
    if (!frame || !tile->initWithSpriteFrame(frame)) {
        delete tile;
        return nullptr;
    }
    tile->sourceName_ = "2.png";
    tile->scene = scene;
    tile->Init();
    tile->autorelease();
    return tile;
}

void ObjectT::Init() { setScale(0.f); }

void ObjectT::SetType(int value, bool merged) {
    setSpriteFrame(std::to_string(value) + ".png");
    if (isNew) {
        isNew = false;
        runAction(EaseBackOut::create(ScaleTo::create(0.15f, 1.0f)));
        return;
    }
    if (merged) {
        kavrel2048::SoundManager::getInstance()->playSound(kavrel2048::SoundId::Move);
        runAction(Sequence::create(EaseSineOut::create(ScaleTo::create(0.125f, 1.2f)), ScaleTo::create(0.125f, 1.0f)));
    }
}

void ObjectT::Move(bool merged) {
    if (destination.first == -1.f && destination.second == -1.f) return;
    setLocalZOrder(merged ? 10 : 15);
    int row = static_cast<int>(destination.first);
    int column = static_cast<int>(destination.second);
    runAction(Sequence::create(MoveTo::create(0.175f, scene->cellPositions[row][column]),
                               CallFunc::create([this] { MoveEnd(); })));
}

void ObjectT::MoveEnd() {
    setLocalZOrder(0);
    if (isAbsorbed) {
        retain();
        removeFromParentAndCleanup(true);
        release();
    }
}
