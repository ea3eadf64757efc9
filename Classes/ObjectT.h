// A tile on the board: shows its value's picture, grows in when spawned,
// slides to the cell the board gives it, pops after a merge and removes
// itself when a merge swallowed it.
#pragma once

#include <utility>

#include "engine/nodes/Sprite.h"

class MainPlayScene;

class ObjectT : public engine::Sprite {
public:
    static ObjectT* create(MainPlayScene* scene);

    void Init();
    void SetType(int value, bool merged);
    void Move(bool merged);
    void MoveEnd();

    MainPlayScene* scene = nullptr;
    std::pair<float, float> destination{-1.f, -1.f};
    std::pair<float, float> spawnCell{0.f, 0.f};
    bool isNew = true;
    bool isAbsorbed = false;

protected:
    ObjectT() = default;
};
