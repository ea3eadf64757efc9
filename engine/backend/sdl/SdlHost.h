// The desktop (or headless) process around the engine: SDL init and quit, the
// window or in-memory screen, audio, input translation, signals and the clock.
// One host may be open at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/events/InputEvent.h"

struct SDL_Window;
union SDL_Event;

namespace engine {

class SdlAudio;

struct HostOptions {
    bool headless = false;
    int width = 540;   // window size, or the headless screen in pixels
    int height = 960;
    std::string title = "2048";
    // The desktop file's id, given to the window manager as the X11 class and
    // the Wayland app id so docks match the window with its launcher.
    std::string appId;
    std::string iconPath;           // PNG shown as the window's icon; "" keeps SDL's
    std::string renderer = "auto";  // auto | gpu | software
    bool audio = true;              // false: plays answer -1 and no device is opened
};

class SdlHost {
public:
    SdlHost();
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    bool open(const HostOptions& options, std::string* error);
    void close();
    bool isOpen() const { return open_; }
    bool isHeadless() const { return headless_; }

    SdlRenderBackend* renderer() { return renderer_.get(); }
    AudioBackend* audio();

    // Appends input to out: waits up to timeoutMs for the first event, then
    // takes everything queued. SIGTERM/SIGINT/SIGHUP arrive here as one Quit each;
    // headless, that is the only event there is (the wait is a plain sleep
    // that a signal cuts short).
    void pollEvents(std::vector<InputEvent>& out, int timeoutMs);

    void setWindowSize(int width, int height);
    void startTextInput();
    void stopTextInput();
    // Headless does nothing: the caller keeps its own record.
    void showMessageBox(const std::string& title, const std::string& text);
    bool openUrl(const std::string& url);

    // Monotonic real clock.
    static uint64_t ticksMs();
    static uint64_t ticksNs();

private:
    void translate(const SDL_Event& event, std::vector<InputEvent>& out);
    bool takeSignalQuit(std::vector<InputEvent>& out);
    Vec2 windowToPixels(float x, float y) const;

    bool open_ = false;
    bool headless_ = false;
    bool mouseDown_ = false;
    bool minimized_ = false;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<SdlRenderBackend> renderer_;
    std::unique_ptr<SdlAudio> audio_;
};

}  // namespace engine
