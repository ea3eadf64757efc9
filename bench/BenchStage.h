// A headless stage for the benchmarks: the software target, the game's
// resources, a throw-away data directory, and the game launched on it.
#pragma once

#include <string>

#include "platform/RecordingHostBridge.h"
#include "support/HeadlessStage.h"

class GameApplication;
class MainPlayScene;

namespace bench {

class Stage {
public:
    // Sets up the engine on a fresh data directory with a screen of that size.
    Stage(int width, int height);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    // Launches the game as the desktop does and shows the play scene.
    MainPlayScene* launch();
    // Replaces every cell and its tile.
    void setBoard(MainPlayScene* play, const int (&cells)[4][4]) const;
    const std::string& dataDir() const { return dir_.path(); }

private:
    testsupport::TempDir dir_{"kavrel-bench"};
    platform::RecordingHostBridge host_;
    GameApplication* app_ = nullptr;
};

}  // namespace bench
