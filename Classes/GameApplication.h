// The application object: sets up the surface, design resolution and search
// paths at launch, shows the first scene, and saves the running game when
// the application leaves the foreground.
#pragma once

#include "engine/runtime/Application.h"

class GameApplication : public engine::Application {
public:
    void initGLContextAttrs() override;
    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationScreenSizeChanged(int width, int height) override;
};
