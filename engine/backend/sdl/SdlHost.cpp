#include "engine/backend/sdl/SdlHost.h"

#include <SDL.h>
#include <SDL_image.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>

#include "engine/backend/sdl/SdlAudio.h"
#include "engine/core/Log.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/View.h"
#include "engine/ui/EditBox.h"

namespace engine {
namespace {

std::atomic<bool> quitSignalled{false};
std::atomic<bool> raiseAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

// The handlers in place before open(), kept so that close() can put them back.
struct sigaction previousTerm;
struct sigaction previousInt;
struct sigaction previousHup;

// A handler may interrupt any code, even the allocator, so it does nothing but store the flag;
// saving and logging wait for the normal loop.
extern "C" void onQuitSignal(int) { quitSignalled.store(true); }

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking wait should return and let the loop see the flag.
    action.sa_flags = 0;
    sigaction(SIGTERM, &action, &previousTerm);
    sigaction(SIGINT, &action, &previousInt);
    // A closed terminal is a quit like any other: the game is saved first.
    sigaction(SIGHUP, &action, &previousHup);
}

void restoreSignalHandlers() {
    sigaction(SIGTERM, &previousTerm, nullptr);
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGHUP, &previousHup, nullptr);
}

// Maps an SDL key to the engine's key name. Keypad Enter and the main Return key share one name. A
// key SDL has no name for gives an empty string, and translate() then sends no event for it.
std::string keyName(SDL_Keycode sym) {
    if (sym == SDLK_KP_ENTER) return "return";
    // The phone's back key is the desktop's Escape.
    if (sym == SDLK_AC_BACK) return "escape";
    // SDL's names lower-cased are the engine's: "Left" -> "left", "Return" -> "return".
    std::string name = SDL_GetKeyName(sym);
    // The cast to unsigned char matters: SDL's names are UTF-8, and tolower() is undefined for
    // negative values.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

InputEvent makeEvent(InputEvent::Type type) {
    InputEvent e;
    e.type = type;
    return e;
}

InputEvent keyEvent(const std::string& name) {
    InputEvent e = makeEvent(InputEvent::Type::Key);
    e.key = name;
    return e;
}

// Returns null for buttons without an engine name, such as the shoulder buttons, and their presses
// are then dropped.
const char* controllerButtonName(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return "gamepad a";
        case SDL_CONTROLLER_BUTTON_B:
            return "gamepad b";
        case SDL_CONTROLLER_BUTTON_X:
            return "gamepad x";
        case SDL_CONTROLLER_BUTTON_Y:
            return "gamepad y";
        case SDL_CONTROLLER_BUTTON_BACK:
            return "gamepad back";
        case SDL_CONTROLLER_BUTTON_START:
            return "gamepad start";
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return "gamepad up";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return "gamepad down";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return "gamepad left";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return "gamepad right";
        default:
            return nullptr;
    }
}

// The left stick counts as pushed past 60 % of its travel and as back in
// the middle under 30 %, so a stick resting near the edge sends one press.
constexpr int kStickPressed = 32767 * 6 / 10;
// In axis units the limits are 19660 for a press and 9830 for a release. Between the two the stick
// keeps its last state.
constexpr int kStickReleased = 32767 * 3 / 10;

// The screens there are now, less their panels and docks.
std::vector<ScreenRect> workAreas() {
    std::vector<ScreenRect> out;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(i, &r) != 0 && SDL_GetDisplayBounds(i, &r) != 0) continue;
        if (r.w > 0 && r.h > 0) out.push_back(ScreenRect{r.x, r.y, r.w, r.h});
    }
    return out;
}

// How long the window manager gets to frame a new window, or to carry out a
// fullscreen request, before the host stops waiting for it.
constexpr uint64_t kWindowManagerMs = 600;
// A maximise shows as a move and a resize first and only then as maximised.
constexpr uint64_t kNormalSettleMs = 400;

// A variable that is set but empty counts as not set.
bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

SdlHost::SdlHost() = default;

SdlHost::~SdlHost() { close(); }

bool SdlHost::open(const HostOptions& options, std::string* error) {
    if (open_) close();
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        close();
        return false;
    };
    // Our own handlers deliver SIGINT/SIGTERM/SIGHUP; SDL's would add a second SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    headless_ = options.headless;
    // Game controllers start with the first pass of events, after the first
    // frame: looking for them takes as long as the rest of SDL's start.
    const Uint32 systems = headless_ ? 0u : SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    if (!headless_) {
        const std::string problem = displayProblem();
        if (!problem.empty()) {
            if (error) *error = problem;
            return false;
        }
    }
    if (!headless_ && !options.appId.empty()) {
        // SDL 2.26 reads these from the environment when video starts, not as
        // hints; a value the user set wins.
        SDL_setenv("SDL_VIDEO_X11_WMCLASS", options.appId.c_str(), 0);
        SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", options.appId.c_str(), 0);
    }
    if (SDL_Init(systems) != 0) {
        if (error) *error = std::string("SDL_Init failed: ") + SDL_GetError();
        return false;
    }
    open_ = true;
    quitSignalled.store(false);
    installSignalHandlers();

    std::string why;
    if (headless_) {
        renderer_ = SdlRenderBackend::createHeadless(options.width, options.height, &why);
        if (!renderer_) return fail(why);
    } else {
        if (options.renderer == "software") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (!envSet("SDL_VIDEODRIVER") && (driver == "offscreen" || driver == "dummy"))
            return fail("no display to open the window on (use --headless to run without one)");
        request_ = WindowRequest{options.hasPosition, options.x,        options.y,        options.width,
                                 options.height,      options.minWidth, options.minHeight};
        // The frame is not known before the window is shown: placed as if it
        // had none, then again once the window manager has framed it.
        const ScreenRect first = fitWindow(request_, workAreas(), FrameExtents{});
        Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.maximized && !options.fullscreen) flags |= SDL_WINDOW_MAXIMIZED;
        window_ = SDL_CreateWindow(options.title.c_str(), first.x, first.y, first.width, first.height, flags);
        if (!window_) return fail(std::string("cannot create window: ") + SDL_GetError());
        if (!options.iconPath.empty()) {
            if (SDL_Surface* icon = IMG_Load(options.iconPath.c_str())) {
                SDL_SetWindowIcon(window_, icon);
                SDL_FreeSurface(icon);
            } else {
                log("host: no window icon: %s", IMG_GetError());
            }
        }
        if (options.minWidth > 0 && options.minHeight > 0)
            SDL_SetWindowMinimumSize(window_, options.minWidth, options.minHeight);
        normalPlace_ = WindowPlace{first.x, first.y, first.width, first.height, false, false};
        fitPending_ = true;
        fitDeadlineMs_ = ticksMs() + kWindowManagerMs;
        manualFullscreen_ = false;
        windowManager_ = false;
        normalPending_ = false;
        fullscreenAtStart_ = options.fullscreen;
        renderer_ = SdlRenderBackend::createForWindow(window_, options.renderer, &why);
        if (!renderer_) return fail(why);
        // Desktop SDL starts with text input on; only text fields want it.
        SDL_StopTextInput();
    }
    audio_ = std::make_unique<SdlAudio>(options.audio);
    mouseDown_ = false;
    minimized_ = false;
    return true;
}

// Needs a successful open(), since it uses the renderer at once. The caller owns the returned view
// and must keep it alive while the director uses it; the renderer and audio backend stay the
// host's. The text input switch captures this host, so it must not be called after the host is
// gone.
std::unique_ptr<View> SdlHost::attachEngine(const std::string& title) {
    Size output = renderer_->getOutputSize();
    auto view = std::make_unique<View>(title);
    view->setFrameSize(output.width, output.height);
    auto* director = Director::getInstance();
    director->setView(view.get());
    director->setRenderBackend(renderer_.get());
    AudioEngine::setBackend(audio());
    ui::EditBox::textInputSwitch = [this](bool on) {
        if (on) {
            startTextInput();
        } else {
            stopTextInput();
        }
    };
    return view;
}

// Takes the session down in reverse: controllers, audio and renderer go before the window, and
// SDL_Quit() comes last because the earlier steps still call SDL. A repeated call returns at once,
// so the destructor may follow an explicit close().
void SdlHost::close() {
    if (!open_) return;
    closeControllers();
    // SDL_Quit() also ends the controller subsystem, so a reopened host has to start it again.
    padsStarted_ = false;
    audio_.reset();
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
    restoreSignalHandlers();
    SDL_Quit();
    open_ = false;
}

AudioBackend* SdlHost::audio() { return audio_.get(); }

// exchange() reads and clears the flag in one step, so a signal arriving at that moment is not
// lost. Several signals between two calls become one Quit.
bool SdlHost::takeSignalQuit(std::vector<InputEvent>& out) {
    if (!quitSignalled.exchange(false)) return false;
    out.push_back(makeEvent(InputEvent::Type::Quit));
    return true;
}

void SdlHost::pollEvents(std::vector<InputEvent>& out, int timeoutMs) {
    if (!open_) return;
    if (takeSignalQuit(out)) return;
    if (headless_) {
        if (timeoutMs > 0) {
            // A signal cuts the sleep short.
            timespec wait{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
            nanosleep(&wait, nullptr);
        }
        takeSignalQuit(out);
        return;
    }
    if (!padsStarted_) {
        padsStarted_ = true;
        // Pads already plugged in arrive as added devices, like new ones.
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            log("host: no game controllers: %s", SDL_GetError());
    }
    SDL_Event event;
    if (timeoutMs > 0 ? SDL_WaitEventTimeout(&event, timeoutMs) : SDL_PollEvent(&event)) {
        translate(event, out);
        while (SDL_PollEvent(&event)) translate(event, out);
    }
    if (raiseAsked.exchange(false)) raiseWindow();
    settleWindow();
    takeSignalQuit(out);
}

void SdlHost::raiseSoon() {
    raiseAsked.store(true);
    // Wakes SDL_WaitEventTimeout; the event itself means nothing.
    SDL_Event wake{};
    wake.type = SDL_USEREVENT;
    SDL_PushEvent(&wake);
}

void SdlHost::raiseWindow() {
    if (!window_) return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
}

FrameExtents SdlHost::frameExtents() const {
    FrameExtents e;
    if (!window_ || manualFullscreen_ ||
        SDL_GetWindowBordersSize(window_, &e.top, &e.left, &e.bottom, &e.right) != 0)
        return FrameExtents{};
    return e;
}

void SdlHost::framePosition(int& x, int& y) const {
    SDL_GetWindowPosition(window_, &x, &y);
    const FrameExtents e = frameExtents();
    x -= e.left;
    y -= e.top;
}

void SdlHost::placeInside(const ScreenRect& inside) {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    if (w != inside.width || h != inside.height) SDL_SetWindowSize(window_, inside.width, inside.height);
    if (x != inside.x || y != inside.y) SDL_SetWindowPosition(window_, inside.x, inside.y);
}

void SdlHost::settleWindow() {
    if (!window_) return;
    const uint64_t now = ticksMs();
    const Uint32 flags = SDL_GetWindowFlags(window_);
    const bool normal = !(flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) && !manualFullscreen_;
    if (fitPending_) {
        const FrameExtents e = frameExtents();
        const bool framed = e.top || e.left || e.bottom || e.right;
        windowManager_ = windowManager_ || framed;
        if (framed || now >= fitDeadlineMs_) {
            fitPending_ = false;
            // Now with the frame: all of it on the screen, the title bar
            // included. Fitted from where the window is by now, which the
            // player may already have moved it to.
            WindowRequest current = request_;
            current.hasPosition = true;
            framePosition(current.frameX, current.frameY);
            SDL_GetWindowSize(window_, &current.width, &current.height);
            const ScreenRect inside = fitWindow(normal ? current : request_, workAreas(), e);
            normalPlace_ =
                WindowPlace{inside.x - e.left, inside.y - e.top, inside.width, inside.height, false, false};
            if (normal) placeInside(inside);
        }
    }
    if (fullscreenAtStart_ && !fitPending_) {
        fullscreenAtStart_ = false;
        setFullscreen(true);
    }
    if (normalPending_ && now >= normalSinceMs_ + kNormalSettleMs) {
        normalPending_ = false;
        if (normal && !fitPending_) {
            framePosition(normalPlace_.x, normalPlace_.y);
            SDL_GetWindowSize(window_, &normalPlace_.width, &normalPlace_.height);
        }
    }
}

// Scales window coordinates to output pixels, which differ on high-DPI displays: in an 800 wide
// window with 1600 pixels of output, x = 100 becomes 200. If either size is zero the point comes
// back unscaled, which avoids a division by zero.
Vec2 SdlHost::windowToPixels(float x, float y) const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    const Size output = renderer_->getOutputSize();
    if (ww <= 0 || wh <= 0 || output.isZero()) return Vec2(x, y);
    return Vec2(x * output.width / static_cast<float>(ww), y * output.height / static_cast<float>(wh));
}

void SdlHost::translate(const SDL_Event& event, std::vector<InputEvent>& out) {
    using Type = InputEvent::Type;
    switch (event.type) {
        case SDL_QUIT:
            out.push_back(makeEvent(Type::Quit));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Touches arrive as finger events; SDL's mouse copies of them would double up.
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) break;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            if (!down && !mouseDown_) break;
            mouseDown_ = down;
            InputEvent e = makeEvent(down ? Type::TouchDown : Type::TouchUp);
            const Vec2 p =
                windowToPixels(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
            e.x = p.x;
            e.y = p.y;
            out.push_back(e);
            break;
        }
        case SDL_MOUSEMOTION: {
            if (event.motion.which == SDL_TOUCH_MOUSEID || !mouseDown_ ||
                !(event.motion.state & SDL_BUTTON_LMASK))
                break;
            InputEvent e = makeEvent(Type::TouchMove);
            const Vec2 p =
                windowToPixels(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
            e.x = p.x;
            e.y = p.y;
            out.push_back(e);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            InputEvent e = makeEvent(event.type == SDL_FINGERDOWN ? Type::TouchDown
                                     : event.type == SDL_FINGERUP ? Type::TouchUp
                                                                  : Type::TouchMove);
            // Mouse is touch 0, so fingers start at 1.
            e.id = static_cast<int>(event.tfinger.fingerId) + 1;
            const Size output = renderer_->getOutputSize();
            e.x = event.tfinger.x * output.width;
            e.y = event.tfinger.y * output.height;
            out.push_back(e);
            break;
        }
        case SDL_KEYDOWN: {
            if (event.key.repeat) break;
            const SDL_Keycode sym = event.key.keysym.sym;
            if (sym == SDLK_v && (event.key.keysym.mod & (KMOD_CTRL | KMOD_GUI))) {
                InputEvent e = makeEvent(Type::Paste);
                if (char* text = SDL_GetClipboardText()) {
                    e.text = text;
                    SDL_free(text);
                }
                out.push_back(e);
                break;
            }
            InputEvent e = makeEvent(Type::Key);
            e.key = keyName(sym);
            const Uint16 mod = event.key.keysym.mod;
            e.ctrl = (mod & (KMOD_CTRL | KMOD_GUI)) != 0;
            e.alt = (mod & KMOD_ALT) != 0;
            e.shift = (mod & KMOD_SHIFT) != 0;
            if (!e.key.empty()) out.push_back(e);
            break;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERAXISMOTION:
            translateController(event, out);
            break;
        case SDL_TEXTINPUT: {
            InputEvent e = makeEvent(Type::Text);
            e.text = event.text.text;
            out.push_back(e);
            break;
        }
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_TAKE_FOCUS:
                    windowManager_ = true;
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    normalPending_ = true;
                    normalSinceMs_ = ticksMs();
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    normalPending_ = true;
                    normalSinceMs_ = ticksMs();
                    renderer_->resize(0, 0);
                    const Size output = renderer_->getOutputSize();
                    InputEvent e = makeEvent(Type::Resize);
                    e.width = static_cast<int>(output.width);
                    e.height = static_cast<int>(output.height);
                    out.push_back(e);
                    out.push_back(makeEvent(Type::Redraw));
                    break;
                }
                // Without a compositor an uncovered window shows nothing
                // until it is drawn again.
                case SDL_WINDOWEVENT_EXPOSED:
                case SDL_WINDOWEVENT_SHOWN:
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Frames may show only what changed; this one must show everything.
                    renderer_->invalidateScreen();
                    out.push_back(makeEvent(Type::Redraw));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    if (!minimized_) out.push_back(makeEvent(Type::Background));
                    minimized_ = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    // The move and resize that came with a maximise are not a normal place.
                    if (event.window.event == SDL_WINDOWEVENT_MAXIMIZED) normalPending_ = false;
                    if (minimized_) out.push_back(makeEvent(Type::Foreground));
                    minimized_ = false;
                    renderer_->invalidateScreen();
                    out.push_back(makeEvent(Type::Redraw));
                    break;
                default:
                    break;
            }
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            out.push_back(makeEvent(Type::Background));
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            out.push_back(makeEvent(Type::Foreground));
            break;
        default:
            break;
    }
}

// Does nothing on a closed host or for a size that is not positive. With a window, SDL answers
// with a size change event and translate() updates the renderer then; headless runs get no such
// event, so the renderer is resized here.
void SdlHost::setWindowSize(int width, int height) {
    if (!open_ || width <= 0 || height <= 0) return;
    if (headless_)
        renderer_->resize(width, height);
    else
        SDL_SetWindowSize(window_, width, height);
}

// Opens and closes controllers as they come and go, and turns buttons and the left stick into key
// events. The key names do not say which controller sent them.
void SdlHost::translateController(const SDL_Event& event, std::vector<InputEvent>& out) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // Also sent at start for every controller already plugged in.
            SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which);
            if (!controller) {
                logWarning("host: cannot open game controller %d: %s", event.cdevice.which, SDL_GetError());
                break;
            }
            // The added event carries a device index, but the later events carry the instance id,
            // so pads_ is keyed by the id.
            const int id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            // SDL counts opens of the same controller, so this close gives back only the extra one
            // and the stored handle stays valid.
            if (pads_.count(id)) {
                SDL_GameControllerClose(controller);  // the same one, opened already
                break;
            }
            pads_[id].controller = controller;
            const char* name = SDL_GameControllerName(controller);
            log("host: game controller %s connected", name ? name : "(unnamed)");
            break;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = pads_.find(event.cdevice.which);
            if (it == pads_.end()) break;
            SDL_GameControllerClose(it->second.controller);
            pads_.erase(it);
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            if (const char* name = controllerButtonName(event.cbutton.button)) out.push_back(keyEvent(name));
            break;
        case SDL_CONTROLLERAXISMOTION: {
            // Stick state is kept per controller and per axis, so two pads do not disturb each
            // other.
            auto it = pads_.find(event.caxis.which);
            if (it == pads_.end()) break;
            const bool horizontal = event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX;
            if (!horizontal && event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) break;
            int& state = horizontal ? it->second.stickX : it->second.stickY;
            // Held as an int, so std::abs() also works for -32768, which has no positive 16-bit
            // counterpart.
            const int value = event.caxis.value;
            // One push gives one press. On the x axis, 25000 sets state to 1 and sends "gamepad
            // right"; 15000 changes nothing; 5000 sets it back to 0, and only then can the next
            // push count.
            if (std::abs(value) < kStickReleased) {
                state = 0;
            } else if (state == 0 && std::abs(value) > kStickPressed) {
                state = value < 0 ? -1 : 1;
                // SDL's y axis points down, like the screen.
                out.push_back(keyEvent(horizontal ? (state < 0 ? "gamepad left" : "gamepad right")
                                                  : (state < 0 ? "gamepad up" : "gamepad down")));
            }
            break;
        }
        default:
            break;
    }
}

// Must run before SDL_Quit(), while the handles are still valid.
void SdlHost::closeControllers() {
    for (auto& entry : pads_) SDL_GameControllerClose(entry.second.controller);
    pads_.clear();
}

bool SdlHost::setFullscreen(bool on) {
    if (!window_ || on == isFullscreen()) return window_ != nullptr;
    const Uint32 flags = SDL_GetWindowFlags(window_);
    if (on && !(flags & SDL_WINDOW_MAXIMIZED)) {
        WindowPlace now;
        if (windowPlace(now)) normalPlace_ = now;
    }
    normalPending_ = false;
    if (on && !windowManager_) {
        SDL_Rect screen{};
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) != 0) return false;
        log("host: no window manager to make the window fullscreen; it covers the screen itself");
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, screen.x, screen.y);
        SDL_SetWindowSize(window_, screen.w, screen.h);
        manualFullscreen_ = true;
        return true;
    }
    if (!on && manualFullscreen_) {
        manualFullscreen_ = false;
        SDL_SetWindowBordered(window_, SDL_TRUE);
        const FrameExtents e = frameExtents();
        SDL_SetWindowSize(window_, normalPlace_.width, normalPlace_.height);
        SDL_SetWindowPosition(window_, normalPlace_.x + e.left, normalPlace_.y + e.top);
        return true;
    }
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        logWarning("host: cannot switch fullscreen %s: %s", on ? "on" : "off", SDL_GetError());
        return false;
    }
    if (!on && !(flags & SDL_WINDOW_MAXIMIZED)) {
        // Back where it was, not where SDL's own bookkeeping of the frame puts it.
        const FrameExtents e = frameExtents();
        SDL_SetWindowPosition(window_, normalPlace_.x + e.left, normalPlace_.y + e.top);
    }
    return true;
}

bool SdlHost::isFullscreen() const {
    return window_ &&
           (manualFullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0);
}

bool SdlHost::windowPlace(WindowPlace& out) const {
    if (!window_) return false;
    const bool maximized = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED) != 0;
    if (isFullscreen() || maximized) {
        out = normalPlace_;
        out.fullscreen = isFullscreen();
        out.maximized = maximized && !out.fullscreen;
        return true;
    }
    framePosition(out.x, out.y);
    SDL_GetWindowSize(window_, &out.width, &out.height);
    out.fullscreen = false;
    out.maximized = false;
    return true;
}

// Returns an empty string when there is no known obstacle. Outside desktop Linux the early return
// settles it, since these variables say nothing about a display there.
std::string SdlHost::displayProblem() {
#if !defined(__linux__) || defined(__ANDROID__)
    return "";
#endif
    // One of the three is enough; SDL_VIDEODRIVER counts because the user may have picked a driver
    // that needs no display.
    if (envSet("SDL_VIDEODRIVER") || envSet("DISPLAY") || envSet("WAYLAND_DISPLAY")) return "";
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set (use --headless to run without a window)";
}

// Headless runs have no window, so the text input calls do nothing there.
void SdlHost::startTextInput() {
    if (window_) SDL_StartTextInput();
}

void SdlHost::stopTextInput() {
    if (window_) SDL_StopTextInput();
}

// True means that SDL passed the address on to the system, not that a page was shown. Headless
// runs answer false without trying.
bool SdlHost::openUrl(const std::string& url) {
    if (!window_) return false;
    if (SDL_OpenURL(url.c_str()) == 0) return true;
    logWarning("host: cannot open %s: %s", url.c_str(), SDL_GetError());
    return false;
}

// Whole seconds and the remainder are converted separately. At 10000000 counts per second, a
// counter of 25000003 gives 2000000000 + 500000300 = 2500000300 ns. Multiplying the whole counter
// first would overflow 64 bits after about 18 seconds at a 1 GHz frequency. The frequency is fixed
// while the system runs, so it is read once.
uint64_t SdlHost::ticksNs() {
    static const uint64_t frequency = SDL_GetPerformanceFrequency();
    const uint64_t counter = SDL_GetPerformanceCounter();
    // Split so the multiplication cannot overflow for long uptimes.
    return counter / frequency * 1000000000ull + counter % frequency * 1000000000ull / frequency;
}

// Rounds down: 1999999 ns is 1 ms.
uint64_t SdlHost::ticksMs() { return ticksNs() / 1000000ull; }

}  // namespace engine
