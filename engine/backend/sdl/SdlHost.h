// The desktop (or headless) process around the engine: SDL init and quit, the
// window or in-memory screen, audio, input translation, signals and the clock.
// One host may be open at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/backend/sdl/SdlRenderBackend.h"
#include "engine/backend/sdl/WindowFit.h"
#include "engine/events/InputEvent.h"
#include "engine/runtime/FrameLoop.h"

struct SDL_Window;
struct _SDL_GameController;
union SDL_Event;

namespace engine {

class SdlAudio;
class View;

struct HostOptions {
    bool headless = false;
    int width = 540;  // window size, or the headless screen in pixels
    int height = 960;
    std::string title = "2048";
    // The desktop file's id, given to the window manager as the X11 class and
    // the Wayland app id so docks match the window with its launcher.
    std::string appId;
    std::string iconPath;           // PNG shown as the window's icon; "" keeps SDL's
    std::string renderer = "auto";  // auto | gpu | software
    bool audio = true;              // false: plays answer -1 and no device is opened
    bool fullscreen = false;        // the desktop's own resolution, no mode change
    bool maximized = false;         // opened maximised, x, y, width, height its normal place
    // x, y: where the window's frame was last time; else centred. Either way
    // the window is made to fit a screen there is now (see WindowFit.h).
    bool hasPosition = false;
    int x = 0;
    int y = 0;
    int minWidth = 0;  // the smallest window the player can make; 0: no limit
    int minHeight = 0;
};

// Where the window is: its frame's top-left corner in screen coordinates
// and the size of its inside, so that opening a window there puts it back
// exactly (a window manager places the frame where the window is asked to
// be). Fullscreen or maximised, the place it had before and goes back to.
struct WindowPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
    bool maximized = false;
};

class SdlHost : public FrameSource {
public:
    SdlHost();
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    bool open(const HostOptions& options, std::string* error);
    void close();
    bool isOpen() const { return open_; }
    bool isHeadless() const { return headless_; }

    SdlRenderBackend* renderer() { return renderer_.get(); }
    AudioBackend* audio();
    // Once open: a view for the drawable's size, and this host's screen,
    // sound and on-screen keyboard given to the director, the audio engine
    // and the text fields. The caller keeps the view as long as the host.
    std::unique_ptr<View> attachEngine(const std::string& title);

    // Appends input to out: waits up to timeoutMs for the first event, then
    // takes everything queued. SIGTERM/SIGINT/SIGHUP arrive here as one Quit each;
    // headless, that is the only event there is (the wait is a plain sleep
    // that a signal cuts short).
    void pollEvents(std::vector<InputEvent>& out, int timeoutMs) override;

    void setWindowSize(int width, int height);
    // From any thread: brings the window up and to the front at the next
    // pollEvents (waking a wait for events).
    void raiseSoon();
    // False headless or when the window manager refuses.
    bool setFullscreen(bool on);
    bool isFullscreen() const;
    bool windowPlace(WindowPlace& out) const;
    // Why a window cannot be opened here ("" when it can): no DISPLAY or
    // WAYLAND_DISPLAY and no video driver asked for by name, so SDL would
    // fall back to drawing nowhere.
    static std::string displayProblem();
    void startTextInput();
    void stopTextInput();
    bool openUrl(const std::string& url);

    // Monotonic real clock.
    static uint64_t ticksMs();
    static uint64_t ticksNs();
    uint64_t nowNs() const override { return ticksNs(); }

private:
    void translate(const SDL_Event& event, std::vector<InputEvent>& out);
    bool takeSignalQuit(std::vector<InputEvent>& out);
    void translateController(const SDL_Event& event, std::vector<InputEvent>& out);
    void closeControllers();
    Vec2 windowToPixels(float x, float y) const;

    // Window-manager work that shows only in later events: the frame's
    // extents, whether fullscreen was carried out, the normal place.
    void settleWindow();
    FrameExtents frameExtents() const;
    // A new window's frame goes where the window is asked to be, while SDL
    // moves and reports the inside of a window it has: places are kept as
    // the frame's, or the window creeps by the frame at every start.
    void framePosition(int& x, int& y) const;
    void placeInside(const ScreenRect& inside);
    void raiseWindow();

    bool open_ = false;
    bool headless_ = false;
    bool mouseDown_ = false;
    bool minimized_ = false;
    SDL_Window* window_ = nullptr;
    WindowPlace normalPlace_;  // the window's place while neither fullscreen nor maximised
    WindowRequest request_;    // as opened, fitted again once the frame is known
    bool fitPending_ = false;
    uint64_t fitDeadlineMs_ = 0;
    // Without a window manager nobody carries out SDL's fullscreen request
    // (SDL then draws for a screen-sized window that is not): the window
    // covers the screen by itself instead. A window manager shows itself by
    // framing the window or by handing it the focus.
    bool windowManager_ = false;
    bool manualFullscreen_ = false;
    bool fullscreenAtStart_ = false;  // once it is known who carries it out
    // A new normal place counts once it outlasts a maximise that may follow.
    bool normalPending_ = false;
    uint64_t normalSinceMs_ = 0;
    // Open game controllers by joystick instance id, with the direction the
    // left stick points to (0 centred, else the key it sent) on each.
    struct Pad {
        _SDL_GameController* controller = nullptr;
        int stickX = 0;
        int stickY = 0;
    };
    std::map<int, Pad> pads_;
    bool padsStarted_ = false;
    std::unique_ptr<SdlRenderBackend> renderer_;
    std::unique_ptr<SdlAudio> audio_;
};

}  // namespace engine
