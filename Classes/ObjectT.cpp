#include "ObjectT.h"

#include <new>
#include <string>

#include "SoundManager.h"
#include "engine/actions/Action.h"
#include "engine/render/TextureCache.h"

using namespace engine;

namespace {
// Steps of about six pixels on a tall phone screen: too fine to see in a
// pop, coarse enough that every pop meets the same sizes.
constexpr int kPopScaleSteps = 32;
}  // namespace

ObjectT* ObjectT::create(TileHost* scene) { return initAutoreleased(new (std::nothrow) ObjectT(), scene); }

bool ObjectT::init(TileHost* owner) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName("2.png");
    if (!frame || !initWithSpriteFrame(frame)) return false;
    sourceName_ = "2.png";
    scene = owner;
    Init();
    return true;
}

void ObjectT::Init() {
    setScale(0.f);
    setDrawnScaleSteps(kPopScaleSteps);
}

void ObjectT::Reset() {
    stopAllActions();
    Init();
    setOpacity(255);
    setColor(Color3B::WHITE);
    setRotation(0.f);
    setVisible(true);
    setLocalZOrder(0);
    destination = {-1.f, -1.f};
    shownValue_ = 0;
    spawnCell = {0.f, 0.f};
    isNew = true;
    isAbsorbed = false;
}

void ObjectT::SetType(int value, bool merged) {
    // Most tiles keep their value through a move: no frame to look up then.
    if (value != shownValue_) {
        setSpriteFrame(std::to_string(value) + ".png");
        shownValue_ = value;
    }
    if (isNew) {
        isNew = false;
        runAction(EaseBackOut::create(ScaleTo::create(0.15f, 1.0f)));
        return;
    }
    if (merged) {
        kavrel2048::SoundManager::getInstance()->playSound(kavrel2048::SoundId::Move);
        runAction(Sequence::create(EaseSineOut::create(ScaleTo::create(0.125f, 1.2f)),
                                   ScaleTo::create(0.125f, 1.0f)));
    }
}

void ObjectT::Move(bool merged) {
    // The pair (-1, -1) means no destination was set.
    if (destination.first == -1.f && destination.second == -1.f) return;
    // Both values lift a sliding tile above the resting ones at 0.
    setLocalZOrder(merged ? 10 : 15);
    int row = static_cast<int>(destination.first);
    int column = static_cast<int>(destination.second);
    runAction(Sequence::create(MoveTo::create(0.175f, scene->cellPositions[row][column]),
                               CallFunc::create([this] { MoveEnd(); })));
}

void ObjectT::MoveEnd() {
    setLocalZOrder(0);
    // Arrived: a tile the next move leaves where it is has nowhere to go.
    destination = {-1.f, -1.f};
    if (isAbsorbed) scene->takeBack(this);
}
