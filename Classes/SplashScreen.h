// The first scene: shows the logo for a moment, then leads to the tutorial
// on the very first start and straight to the resumed game afterwards.
#pragma once

#include "BaseScreen.h"
#include "GReaderUtils.h"

namespace engine {
class Scene;
class Sprite;
}  // namespace engine

namespace kavrel2048 {

class SplashScreen : public BaseScreen {
public:
    static constexpr float SplashScreenDelay = 1.5f;

    static SplashScreen* create();
    static engine::Scene* scene();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    void onEnter() override;
    void onChangeOrientation() override;

protected:
    // Runs once, SplashScreenDelay after the splash entered the stage.
    void moveOn();

    engine::Sprite* logo = nullptr;
};

KAVREL_DECLARE_LOADER(SplashScreen)

}  // namespace kavrel2048
