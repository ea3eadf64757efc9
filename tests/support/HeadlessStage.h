// The engine set up headless for tests and benchmarks alike: one software
// target and view per process, the game's resources and search paths, and a
// throw-away writable directory. No GoogleTest here, so the bench can use it.
#pragma once

#include <string>

class GameApplication;
class MainPlayScene;

namespace app {
class SessionRecorder;
}

namespace engine {
class SdlRenderBackend;
class View;
}  // namespace engine

namespace platform {
class HostBridge;
}

namespace testsupport {

// A new empty directory under /tmp, removed with everything in it at the end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kavrel-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }  // ends with '/'

private:
    std::string path_;
};

namespace headless {

// The process's one software target, made on first use, so textures and
// sprite frames loaded on one stage stay valid for the next. Null when it
// cannot be made; the reason then goes to *error.
engine::SdlRenderBackend* backend(std::string* error = nullptr);
engine::View& view();
// What the stages showed, played and sent, as the state report keeps it;
// installed by setUp, kept across stages (tests count what they add).
app::SessionRecorder& recorded();

// Resets the director, files, settings, audio and orientation, points them
// at the game's resources, `writableDir` and `host`, and puts the director on
// the software target with a `width` x `height` frame.
void setUp(const std::string& writableDir, platform::HostBridge* host, int width, int height);
void tearDown();
// Resizes the software target and the view (no orientation logic).
void setFrame(int width, int height);

// Launches `app` as the desktop does, then shows the play scene in the
// splash screen's place, as for a returning player, and runs one frame.
// False when the launch itself fails.
bool launchOnPlay(GameApplication& app);
MainPlayScene* runningPlay();
// Replaces every cell and re-creates the tiles to match.
void setBoard(MainPlayScene& play, const int (&cells)[4][4]);

}  // namespace headless
}  // namespace testsupport
