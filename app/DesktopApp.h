// The desktop process: finds resources and the data directory, takes the
// single-copy lock, opens the window (or the headless screen), installs the
// desktop services, launches the game and runs its frame loop or script.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/CommandLine.h"

namespace engine {
class FrameLoop;
class SdlHost;
class View;
struct KeyPress;
}  // namespace engine
namespace platform {
class DesktopHostBridge;
class DesktopGameServices;
class DesktopSocialNetwork;
class UrlOpener;
}  // namespace platform
class GameApplication;

namespace app {

class RunningCopy;
class SessionRecorder;

class DesktopApp {
public:
    DesktopApp();
    ~DesktopApp();
    // Exit code: 0 after a clean exit, 2 for bad input or an unusable set-up.
    int run(const Options& options);

private:
    bool prepare(const Options& options, std::string& error);
    static bool chooseDataDirectory(const Options& options, std::string& dataDir, std::string& error);
    bool takeLock(const std::string& dataDir, std::string& error);
    void enterBackground();
    void resize(int width, int height);
    // The window's own keys first (quit, fullscreen), then the game's. True: quit.
    bool key(const engine::KeyPress& press);
    void toggleFullscreen();
    void rememberWindow();
    void quit();
    int runLoop();
    void installOnlineServices(const std::string& dataDir);
    std::string state() const;

    // Only for a scripted run (its state report); outlives everything below.
    std::unique_ptr<SessionRecorder> recorder_;
    std::unique_ptr<engine::SdlHost> host_;
    // Raises host_'s window for a second start; goes before host_ does.
    std::unique_ptr<RunningCopy> runningCopy_;
    std::unique_ptr<engine::View> view_;
    std::unique_ptr<platform::DesktopHostBridge> bridge_;
    std::unique_ptr<platform::UrlOpener> opener_;
    std::unique_ptr<platform::DesktopSocialNetwork> social_;
    std::unique_ptr<platform::DesktopGameServices> games_;
    std::unique_ptr<GameApplication> game_;
    std::unique_ptr<engine::FrameLoop> loop_;
    int lockFd_ = -1;
    bool lockHeldElsewhere_ = false;
    std::string dataDir_;
    bool headless_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace app
