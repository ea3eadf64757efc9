// The overlay that celebrates the first 2048 tile on top of the board, then
// removes itself; it swallows every touch while it is up.
#pragma once

#include "BaseNode.h"

namespace engine {
class Label;
class Sprite;
}  // namespace engine

class CongratScene : public kavrel2048::BaseNode {
public:
    static CongratScene* create();
    bool init() override;
    void initialize() override;
    void onChangeOrientation() override;

    void SetupEventListener();
    void SetupUI();
    void DoAnimation();
    void ChangeScene();

    engine::Label* congratLabel = nullptr;
    engine::Sprite* congratSprite = nullptr;
    engine::Sprite* congratSprite2 = nullptr;
    engine::Sprite* dimSprite = nullptr;
    bool isLaidOut = false;

private:
    CongratScene() = default;
};
