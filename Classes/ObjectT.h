// A tile on the board: shows its value's picture, grows in when spawned,
// slides to the cell the board gives it, pops after a merge and leaves the
// board when a merge swallowed it. The scene keeps tiles that left for the
// next spawns (Reset makes one as good as new).
#pragma once

#include <functional>
#include <utility>

#include "engine/nodes/Sprite.h"

class ObjectT;

// Where tiles live, as they see it: the cells they slide to and the hand
// that takes a swallowed tile off the board. The play scene is one; a tile
// knows nothing more of it.
class TileHost {
public:
    // The centre of each cell in the board picture.
    engine::Vec2 cellPositions[4][4];

    // Called once a swallowed tile's slide has ended.
    void takeBack(ObjectT* tile) {
        if (takeBack_) takeBack_(tile);
    }

protected:
    std::function<void(ObjectT*)> takeBack_;
};

class ObjectT : public engine::Sprite {
public:
    static ObjectT* create(TileHost* scene);
    bool init(TileHost* owner);

    void Init();
    // Back to the state create() gives: no actions, grown to nothing, fully
    // opaque, upright, in no cell. Only for a tile off the board.
    void Reset();
    void SetType(int value, bool merged);
    void Move(bool merged);
    void MoveEnd();

    TileHost* scene = nullptr;
    std::pair<float, float> destination{-1.f, -1.f};
    std::pair<float, float> spawnCell{0.f, 0.f};
    bool isNew = true;
    bool isAbsorbed = false;

protected:
    ObjectT() = default;

private:
    int shownValue_ = 0;  // the value whose picture the tile shows; 0 before the first
    // Tiles are only made for a scene.
    using engine::Sprite::init;
};
