#include "app/DesktopApp.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

#include "GameApplication.h"
#include "PlayAssistant.h"
#include "app/RunningCopy.h"
#include "app/ScriptDriver.h"
#include "app/SessionRecorder.h"
#include "app/StartResources.h"
#include "app/StateReport.h"
#include "engine/audio/AudioEngine.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/backend/sdl/SdlHost.h"
#include "engine/core/Log.h"
#include "engine/events/InputRouter.h"
#include "engine/files/AtomicFile.h"
#include "engine/files/FileUtils.h"
#include "engine/files/Settings.h"
#include "engine/net/HttpClient.h"
#include "engine/nodes/Node.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/FrameLoop.h"
#include "engine/runtime/View.h"
#include "engine/ui/EditBox.h"
#include "platform/AppConfig.h"
#include "platform/DesktopGameServices.h"
#include "platform/DesktopHostBridge.h"
#include "platform/DesktopSocialNetwork.h"
#include "platform/GameServices.h"
#include "platform/SocialNetwork.h"
#include "platform/UrlOpener.h"

namespace app {
namespace {
constexpr double kFrame = engine::FrameLoop::kFrameSeconds;
// Where and how large the window was when the game last closed: "X,Y,W,H",
// the frame's top-left corner and the size of the inside, as it was before
// it went fullscreen or maximised; and whether it was either.
const char* const kWindowKey = "desktop_window";
const char* const kFullscreenKey = "desktop_fullscreen";
const char* const kMaximizedKey = "desktop_maximized";
// The running copy's door for a second start, beside its lock.
const char* const kSocketName = "kavrel2048.sock";
constexpr int kPokeMs = 3000;
// Every screen stays readable down to the short side of the design size.
constexpr int kMinWindowSide = 384;

// False covers a missing or damaged entry; the outputs may then be partly written, so callers must
// use them only after true. Positions are not range-checked, as a window may sit at negative
// coordinates.
bool readWindowPlace(int& x, int& y, int& w, int& h) {
    const std::string text = engine::Settings::getInstance()->getStringForKey(kWindowKey, "");
    char tail = 0;
    // The extra %c catches trailing text: "10,20,800,600" fills four fields and passes,
    // "10,20,800,600x" fills five and is refused.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &x, &y, &w, &h, &tail) != 4) return false;
    return w >= 64 && h >= 64 && w <= 16384 && h <= 16384;
}

// Far more than any hand-written or generated script needs; a bound keeps a
// device such as /dev/zero from being read for ever.
constexpr size_t kMaxScriptBytes = 4u << 20;

bool readScript(const std::string& source, std::string& text, std::string& error) {
    const bool standardInput = source == "-";
    const std::string name = standardInput ? "from standard input" : source;
    int fd = standardInput ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the script " + name + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // A directory opens for reading without an error and fails only at read(), so it is caught
    // here with a clearer message. If fstat itself fails, the read loop decides.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot read the script " + name + ": it is a directory";
        if (!standardInput) close(fd);
        return false;
    }
    text.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came; this is no error, so it is tried
            // again.
            if (errno == EINTR) continue;
            error = "cannot read the script " + name + ": " + std::strerror(errno);
            ok = false;
            break;
        }
        // Tested before appending, so text never grows beyond the limit. 4u << 20 is 4194304
        // bytes: a script of exactly that size passes, and the shift back by 20 prints it as 4.
        if (text.size() + static_cast<size_t>(n) > kMaxScriptBytes) {
            error =
                "the script " + name + " is longer than " + std::to_string(kMaxScriptBytes >> 20) + " MiB";
            ok = false;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    if (!standardInput) close(fd);
    return ok;
}

std::string withSlash(std::string dir) {
    // An empty name stays empty: with a slash added it would name the root directory.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string currentDirectory() {
    char buf[4096];
    // A path that does not fit the buffer makes getcwd fail too and gives the empty string.
    return getcwd(buf, sizeof buf) ? withSlash(buf) : std::string();
}
}  // namespace

// Defined here rather than in the header, which only forward-declares the types held by
// unique_ptr; constructor and destructor need them complete.
DesktopApp::DesktopApp() = default;

// Members are destroyed only after this body has run, so the global handlers and current-service
// pointers are cleared while their targets still exist. HTTP is shut down first, ahead of the
// objects that use it.
DesktopApp::~DesktopApp() {
    engine::HttpClient::getInstance()->shutdown();
    engine::ui::EditBox::textInputSwitch = nullptr;
    engine::Director::getInstance()->reset();
    engine::AudioEngine::setBackend(nullptr);
    engine::Device::setMessageBoxHandler(nullptr);
    engine::Device::setUrlHandler(nullptr);
    platform::HostBridge::setCurrent(nullptr);
    platform::GameServicesPlugin::setCurrent(nullptr);
    platform::ServicesKit::setCurrent(nullptr);
    platform::SocialNetwork::setCurrent(nullptr);
    // Closing the descriptor gives up the lock. A start that failed in takeLock also ends here, as
    // it leaves lockFd_ open.
    if (lockFd_ >= 0) close(lockFd_);
}

bool DesktopApp::takeLock(const std::string& dataDir, std::string& error) {
    std::string path = dataDir + "kavrel2048.lock";
    lockFd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (lockFd_ < 0) {
        error = "cannot use the data directory " + dataDir + " (no lock file can be made there)";
        return false;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        lockHeldElsewhere_ = true;
        error = "another copy of the game is already running on " + dataDir;
        return false;
    }
    return true;
}

// Chosen once, and absolute from then on: every saved file is found there
// whatever the current directory or the resource search paths.
bool DesktopApp::chooseDataDirectory(const Options& options, std::string& dataDir, std::string& error) {
    dataDir = options.dataDir.empty() ? defaultDataDir() : options.dataDir;
    if (dataDir.empty()) {
        error = "no place for the saved data: neither HOME nor XDG_DATA_HOME is set (use --data-dir DIR)";
        return false;
    }
    if (dataDir[0] != '/') {
        std::string cwd = currentDirectory();
        if (cwd.empty()) {
            error = "cannot tell where the data directory " + dataDir + " is (use an absolute --data-dir)";
            return false;
        }
        // currentDirectory() ends with a slash, so in /tmp the option "saves" becomes /tmp/saves
        // and then /tmp/saves/.
        dataDir = cwd + dataDir;
    }
    dataDir = withSlash(dataDir);
    auto* files = engine::FileUtils::getInstance();
    // Creating is not enough: a directory that already exists may be read-only, which access()
    // finds before anything tries to save.
    if (!files->createDirectory(dataDir) || access(dataDir.c_str(), W_OK) != 0) {
        error = "cannot write to the data directory " + dataDir;
        return false;
    }
    return true;
}

bool DesktopApp::prepare(const Options& options, std::string& error) {
    // Only a scripted run reports what was played and shown; a session
    // played by hand keeps none of it, however long it runs.
    if (!options.script.empty()) {
        recorder_ = std::make_unique<SessionRecorder>();
        recorder_->install();
    }
    auto* files = engine::FileUtils::getInstance();
    std::string resources = options.resources.empty() ? findResources("") : withSlash(options.resources);
    if (resources.empty() || access((resources + "ipadhd/main.plist").c_str(), R_OK) != 0) {
        error = resources.empty()
                    ? "cannot find the game's Resources directory, neither beside the binary nor in " +
                          installedResources() + " (use --resources DIR)"
                    : "the game's resources are missing from " + resources;
        return false;
    }
    files->setResourceRoot(resources);

    std::string dataDir;
    if (!chooseDataDirectory(options, dataDir, error)) return false;
    dataDir_ = dataDir;
    if (!takeLock(dataDir, error)) return false;
    // Holding the lock, no other copy is writing here: what a killed one left half-written goes.
    engine::removeStaleTemporaries(dataDir);
    files->setWritablePath(dataDir);
    engine::Settings::getInstance()->load();

    kavrel2048::PlayAssistant::setThinkMs(options.thinkMs);
    kavrel2048::PlayAssistant::setAnswerByNextFrame(!options.script.empty());
    srand(options.hasSeed ? options.seed : static_cast<unsigned>(engine::SdlHost::ticksNs() ^ time(nullptr)));

    if (options.headless) setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    host_ = std::make_unique<engine::SdlHost>();
    engine::HostOptions hostOptions;
    hostOptions.headless = options.headless;
    hostOptions.width = options.width;
    hostOptions.height = options.height;
    hostOptions.title = "Kavrel 2048";
    hostOptions.appId = KAVREL_APP_ID;
    hostOptions.iconPath = resources + "icon.png";
    hostOptions.renderer = options.renderer;
    if (!options.headless) {
        int x, y, w, h;
        if (readWindowPlace(x, y, w, h)) {
            hostOptions.hasPosition = true;
            hostOptions.x = x;
            hostOptions.y = y;
            if (!options.hasSize) {
                hostOptions.width = w;
                hostOptions.height = h;
            }
        }
        hostOptions.fullscreen =
            options.fullscreen || engine::Settings::getInstance()->getBoolForKey(kFullscreenKey, false);
        hostOptions.maximized =
            !options.hasSize && engine::Settings::getInstance()->getBoolForKey(kMaximizedKey, false);
        hostOptions.minWidth = kMinWindowSide;
        hostOptions.minHeight = kMinWindowSide;
    }
    if (!host_->open(hostOptions, &error)) return false;
    headless_ = options.headless;
    if (!headless_) {
        runningCopy_ = std::make_unique<RunningCopy>();
        engine::SdlHost* host = host_.get();
        runningCopy_->listen(dataDir + kSocketName, [host] { host->raiseSoon(); });
    }
    if (!checkStartResources(resources, host_->renderer(), error)) return false;

    view_ = host_->attachEngine("Kavrel 2048");
    engine::HttpClient::getInstance()->setTransport(std::make_shared<engine::CurlHttpTransport>());
    // Headless runs open addresses only through $BROWSER: that is how tests play the browser.
    opener_ = std::make_unique<platform::UrlOpener>(headless_);
    {
        platform::UrlOpener* opener = opener_.get();
        engine::Device::setUrlHandler([opener](const std::string& url) { return opener->open(url); });
    }

    bridge_ = std::make_unique<platform::DesktopHostBridge>(dataDir);
    bridge_->setServerOnThisMachine(
        platform::DesktopHostBridge::isLoopbackAddress(platform::AppConfig::get().serverUrl));
    platform::HostBridge::setCurrent(bridge_.get());
    installOnlineServices(dataDir);

    game_ = std::make_unique<GameApplication>();
    loop_ = std::make_unique<engine::FrameLoop>(*host_, *game_);
    game_->initGLContextAttrs();
    if (!game_->applicationDidFinishLaunching()) {
        error = "the game could not start";
        return false;
    }
    return true;
}

void DesktopApp::installOnlineServices(const std::string& dataDir) {
    const platform::AppConfig& config = platform::AppConfig::get();
    // Offline: no social network and no leaderboard at all, so nothing is
    // contacted; a login then fails at once and the leaderboard stays away.
    if (config.offline) return;
    // Through the engine, so a scripted run records every address; the
    // opener hears of a browser program that gave up.
    platform::UrlOpener* opener = opener_.get();
    auto open = [opener](const std::string& url, std::function<void(const std::string&)> failed) {
        opener->watchNext(std::move(failed));
        bool started = engine::Device::openUrl(url);
        opener->watchNext(nullptr);
        return started;
    };
    // One owner of tokens.json for both plugins: each writes it from the same memory.
    auto tokens = std::make_shared<platform::TokenFile>(dataDir + "tokens.json");
    social_ = std::make_unique<platform::DesktopSocialNetwork>(
        platform::DesktopSocialNetwork::Addresses{config.serverUrl, config.graphUrl, config.authUrl,
                                                  config.fbAppId},
        tokens, open, config.networkName);
    platform::SocialNetwork::setCurrent(social_.get());
    games_ = std::make_unique<platform::DesktopGameServices>(
        platform::DesktopGameServices::Addresses{config.serverUrl, config.gamesUrl, config.authUrl,
                                                 config.fbAppId},
        tokens, open, config.networkName);
    platform::GameServicesPlugin::setCurrent(games_.get());
    platform::ServicesKit::setCurrent(games_.get());
}

int DesktopApp::run(const Options& options) {
    const char* logLevel = std::getenv("KAVREL_LOG");
    const std::string level = logLevel ? logLevel : "";
    if (options.verbose || level == "debug") engine::setStderrLevel(engine::LogLevel::Debug);
    if (!level.empty() && level != "debug" && level != "warning" && level != "warnings")
        engine::logWarning("kavrel2048: KAVREL_LOG='%s' is not debug or warnings; using warnings", logLevel);
    if (options.offline) platform::AppConfig::goOffline();
    std::string error;
    std::vector<ScriptCommand> commands;
    if (!options.script.empty()) {
        std::string text;
        if (!readScript(options.script, text, error)) {
            std::cerr << "kavrel2048: " << error << "\n";
            return 2;
        }
        if (!parseScript(text, commands, error)) {
            std::cerr << error << "\n";
            return 2;
        }
    }
    if (!prepare(options, error)) {
        // Started again from a launcher: the player wants the game, which is there.
        if (lockHeldElsewhere_ && !options.headless && RunningCopy::poke(dataDir_ + kSocketName, kPokeMs)) {
            std::cerr << "kavrel2048: the game is already running on " << dataDir_
                      << "; its window was brought to the front\n";
            return 0;
        }
        std::cerr << "kavrel2048: " << error << "\n";
        return 2;
    }
    // The first frame puts the first scene on the stage.
    loop_->frame(static_cast<float>(kFrame));
    engine::log(
        "First frame drawn %.1f ms after start",
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_).count());

    if (!options.script.empty()) {
        ScriptHost scriptHost;
        scriptHost.advance = [this](double s) {
            // Scripted time stands still while a request is on the wire, so a
            // reply lands at the same point of the script however fast the
            // server is (bounded, so an unreachable server cannot stall a run).
            engine::HttpClient::getInstance()->waitForIdle(std::chrono::seconds(5));
            // Likewise a browser that was sent to sign in: its answer is handled in
            // the next frame, and what that answer sends is on the wire before time goes on.
            if (opener_->waitForPrograms(std::chrono::seconds(15))) {
                loop_->frame(static_cast<float>(kFrame));
                engine::HttpClient::getInstance()->waitForIdle(std::chrono::seconds(5));
                s -= kFrame;
            }
            loop_->advance(s);
        };
        scriptHost.resize = [this](int w, int h) { resize(w, h); };
        scriptHost.background = [this] { enterBackground(); };
        scriptHost.foreground = [this] { game_->applicationWillEnterForeground(); };
        scriptHost.screenshot = [](const std::string& path) {
            return engine::Director::getInstance()->saveScreenshot(path);
        };
        scriptHost.state = [this] { return state(); };
        scriptHost.key = [this](const engine::KeyPress& press) { return key(press); };
        ScriptDriver driver(scriptHost);
        if (!driver.run(commands, error)) {
            std::cerr << error << "\n";
            quit();
            return 2;
        }
        if (headless_ || driver.quitRequested()) {
            quit();
            return 0;
        }
    }
    return runLoop();
}

void DesktopApp::enterBackground() { loop_->enterBackground(); }

void DesktopApp::quit() {
    // Goes first, so the window's place is already in Settings when the loop enters the
    // background.
    rememberWindow();
    enterBackground();
}

void DesktopApp::rememberWindow() {
    engine::WindowPlace place;
    if (headless_ || !host_ || !host_->windowPlace(place)) return;
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", place.x, place.y, place.width, place.height);
    auto* settings = engine::Settings::getInstance();
    settings->setStringForKey(kWindowKey, text);
    settings->setBoolForKey(kFullscreenKey, place.fullscreen);
    settings->setBoolForKey(kMaximizedKey, place.maximized);
}

void DesktopApp::toggleFullscreen() {
    if (headless_) return;
    host_->setFullscreen(!host_->isFullscreen());
    // The switch changes no node, so the scene is marked by hand to be drawn again.
    engine::markSceneDirty();
}

// Used by both the live loop and the script driver, so scripted keys act like real ones. It only
// reports the wish to quit; the caller does the closing.
bool DesktopApp::key(const engine::KeyPress& press) {
    if (press.ctrl && !press.alt && press.key == "q") return true;
    // Other combinations, such as Ctrl+F11 or Ctrl+Alt+Enter, fall through to the game's own
    // input.
    if ((press.plain() && press.key == "f11") || (press.alt && !press.ctrl && press.key == "return")) {
        toggleFullscreen();
        return false;
    }
    engine::Director::getInstance()->getInputRouter()->key(press);
    return false;
}

void DesktopApp::resize(int width, int height) {
    host_->setWindowSize(width, height);
    // The game is told the renderer's real output size, which can differ from the window size
    // asked for, for example on a high-density display.
    engine::Size output = host_->renderer()->getOutputSize();
    game_->applicationScreenSizeChanged(static_cast<int>(output.width), static_cast<int>(output.height));
}

std::string DesktopApp::state() const {
    ReportSources sources;
    sources.analytics = &bridge_->events();
    // Stays null in a session played by hand; the script host is what calls state(), and a
    // scripted run has a recorder.
    sources.recorded = recorder_.get();
    return buildStateJson(sources);
}

int DesktopApp::runLoop() {
    // Ctrl+Q saves like closing the window.
    loop_->hostKey = [this](const engine::KeyPress& press) { return key(press); };
    loop_->run();
    quit();
    return 0;
}

}  // namespace app
