#include "app/CommandLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>

#ifndef KAVREL_RESOURCE_DIR
#define KAVREL_RESOURCE_DIR "/usr/local/share/kavrel2048/Resources"
#endif
#ifndef KAVREL_RESOURCE_DIR_FROM_BIN
// Joined to the binary's own directory: a binary in /opt/k/bin/ gives
// /opt/k/bin/../share/kavrel2048/Resources.
#define KAVREL_RESOURCE_DIR_FROM_BIN "../share/kavrel2048/Resources"
#endif

namespace app {
namespace {

// Writes w and h only when both numbers pass, so a refused text leaves the old size alone.
bool parseSize(const std::string& text, int& w, int& h) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    char* end = nullptr;
    long pw = std::strtol(text.c_str(), &end, 10);
    // The first number must end exactly at the x: "800x600" stops there with 800, while "800 x600"
    // stops at the space and is refused.
    if (end != text.c_str() + x) return false;
    long ph = std::strtol(text.c_str() + x + 1, &end, 10);
    // A missing number is read as 0, so "x600" and "800x" fall to the lower bound. A number too
    // large for long is clamped by strtol and falls to the upper one.
    if (*end != '\0' || pw < 64 || ph < 64 || pw > 16384 || ph > 16384) return false;
    w = static_cast<int>(pw);
    h = static_cast<int>(ph);
    return true;
}

bool parseSeed(const std::string& text, unsigned& seed) {
    if (text.empty() || text[0] == '-') return false;
    // unsigned long is 32 bits on 32-bit processors, where strtoul would clamp
    // 4294967296 to UINT_MAX instead of refusing it; long long is 64 bits on all.
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v > UINT_MAX) return false;
    seed = static_cast<unsigned>(v);
    return true;
}

bool parseWhole(const std::string& text, int low, int high, int& out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

enum class BenchFlag { NotOne, Taken, Refused };

// The bench's own flags.
BenchFlag parseBenchFlag(const std::string& flag, const std::function<bool(std::string&)>& value,
                         Options& out, std::string& error) {
    std::string v;
    if (flag == "--games" || flag == "--jobs") {
        if (!value(v)) return BenchFlag::Refused;
        int& target = flag == "--games" ? out.games : out.jobs;
        if (parseWhole(v, 1, 1000000, target)) return BenchFlag::Taken;
        error = flag + " wants a whole number from 1 to 1000000, not \"" + v + "\"";
        return BenchFlag::Refused;
    }
    if (flag == "--think-ms") {
        if (!value(v)) return BenchFlag::Refused;
        char* end = nullptr;
        out.thinkMs = std::strtod(v.c_str(), &end);
        if (!v.empty() && *end == '\0' && out.thinkMs > 0 && out.thinkMs <= 10000) return BenchFlag::Taken;
        error = "--think-ms wants milliseconds above 0 and up to 10000, not \"" + v + "\"";
        return BenchFlag::Refused;
    }
    if (flag == "--rules") {
        if (!value(out.rules)) return BenchFlag::Refused;
        if (out.rules == "game" || out.rules == "standard") return BenchFlag::Taken;
        error = "--rules is game or standard, not \"" + out.rules + "\"";
        return BenchFlag::Refused;
    }
    if (flag == "--evaluation") {
        if (!value(out.evaluation)) return BenchFlag::Refused;
        if (out.evaluation == "network" || out.evaluation == "hand") return BenchFlag::Taken;
        error = "--evaluation is network or hand, not \"" + out.evaluation + "\"";
        return BenchFlag::Refused;
    }
    if (flag == "--log") {
        if (!value(out.logPath)) return BenchFlag::Refused;
        if (!out.logPath.empty()) return BenchFlag::Taken;
        error = "--log needs a file";
        return BenchFlag::Refused;
    }
    return BenchFlag::NotOne;
}

bool isDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory counts as one.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool parseCommandLine(int argc, const char* const* argv, Options& out, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // --size=WxH is --size WxH.
        std::string inlineValue;
        bool hasInline = false;
        const size_t equals = flag.find('=');
        if (flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = flag.substr(equals + 1);
            flag = flag.substr(0, equals);
            hasInline = true;
        }
        auto value = [&](std::string& v) {
            if (hasInline) {
                v = inlineValue;
                return true;
            }
            if (i + 1 >= argc) {
                error = flag + " needs a value";
                return false;
            }
            v = argv[++i];
            return true;
        };
        auto noValue = [&] {
            if (!hasInline) return true;
            error = flag + " takes no value";
            return false;
        };
        std::string v;
        if (flag == "--headless" || flag == "--fullscreen" || flag == "--offline" || flag == "--verbose" ||
            flag == "--help" || flag == "-h" || flag == "--version" || flag == "--autoplay-bench") {
            if (!noValue()) return false;
        }
        if (flag == "--headless") {
            out.headless = true;
        } else if (flag == "--fullscreen") {
            out.fullscreen = true;
        } else if (flag == "--offline") {
            out.offline = true;
        } else if (flag == "--verbose") {
            out.verbose = true;
        } else if (flag == "--help" || flag == "-h") {
            out.help = true;
        } else if (flag == "--version") {
            out.version = true;
        } else if (flag == "--size") {
            if (!value(v)) return false;
            if (!parseSize(v, out.width, out.height)) {
                error = "--size wants WxH in pixels (64 to 16384), not \"" + v + "\"";
                return false;
            }
            out.hasSize = true;
        } else if (flag == "--data-dir") {
            if (!value(out.dataDir)) return false;
            if (out.dataDir.empty()) {
                error = "--data-dir needs a directory";
                return false;
            }
        } else if (flag == "--seed") {
            if (!value(v)) return false;
            if (!parseSeed(v, out.seed)) {
                error = "--seed wants a whole number from 0 to " + std::to_string(UINT_MAX) + ", not \"" + v +
                        "\"";
                return false;
            }
            out.hasSeed = true;
        } else if (flag == "--renderer") {
            if (!value(out.renderer)) return false;
            if (out.renderer != "auto" && out.renderer != "gpu" && out.renderer != "software") {
                error = "--renderer is auto, gpu or software, not \"" + out.renderer + "\"";
                return false;
            }
        } else if (flag == "--script") {
            if (!value(out.script)) return false;
            if (out.script.empty()) {
                error = "--script needs a file or -";
                return false;
            }
        } else if (flag == "--resources") {
            if (!value(out.resources)) return false;
        } else if (flag == "--autoplay-bench") {
            out.autoplayBench = true;
        } else if (BenchFlag b = parseBenchFlag(flag, value, out, error); b != BenchFlag::NotOne) {
            if (b == BenchFlag::Refused) return false;
        } else {
            error = "unknown option \"" + flag + "\" (see --help)";
            return false;
        }
    }
    if (out.autoplayBench && (out.games == 0 || !out.hasSeed || out.logPath.empty())) {
        error = "--autoplay-bench needs --games N, --seed S and --log FILE";
        return false;
    }
    return true;
}

std::string usageText() {
    return "usage: kavrel2048 [--headless] [--fullscreen] [--size WxH] [--data-dir DIR] [--seed N]\n"
           "                  [--renderer auto|gpu|software] [--script FILE|-] [--resources DIR]\n"
           "                  [--offline] [--verbose] [--help] [--version]\n"
           "       kavrel2048 --headless --autoplay-bench --games N --seed S [--think-ms T] [--jobs J]\n"
           "                  [--rules game|standard] [--evaluation network|hand] --log FILE\n"
           "Options with a value also take it as --option=value.\n"
           "  --headless       draw into memory, no window (for scripts and tests)\n"
           "  --fullscreen     start in fullscreen (F11 or Alt+Enter switches)\n"
           "  --size WxH       window size in pixels (default: the size it had last time, else 432x768)\n"
           "  --data-dir DIR   where the game keeps its saved data\n"
           "                   (default $XDG_DATA_HOME/kavrel2048 or ~/.local/share/kavrel2048)\n"
           "  --seed N         seed the tile spawns, so a replay is reproducible\n"
           "  --renderer R     auto, gpu or software (headless always draws in software)\n"
           "  --script FILE    run driver commands from FILE (- for standard input)\n"
           "  --resources DIR  the game's Resources directory\n"
           "  --offline        contact no server at all (country lookup, feedback, store page)\n"
           "  --verbose        write the debug and trace lines to stderr too\n"
           "  --think-ms T     the solver's time for one move in ms, hint and autoplay too (default 2)\n"
           "  --autoplay-bench the solver plays --games N games, the games of seeds S, S+1, ..., one\n"
           "                   a core and --jobs J at once, writes a line a game to --log FILE and\n"
           "                   prints a table; --rules standard spawns a 4 in 1/10 (default: game);\n"
           "                   --evaluation network values the search's leaves by the rule set's\n"
           "                   trained network instead of the hand-built evaluation (default: hand)\n"
           "Environment (a value that is not an address, id or 0/1 as asked is warned of and ignored):\n"
           "  KAVREL_OFFLINE=1|0     1: as --offline; 0: online even in a build that defaults to offline\n"
           "  KAVREL_LOG=debug       as --verbose (default: warnings and errors only)\n"
           "  KAVREL_SERVER_URL      the game's own server (default http://127.0.0.1:8765);\n"
           "                         the next four default to addresses on it\n"
           "  KAVREL_FEEDBACK_URL    feedback (posted to /api/feedback)\n"
           "  KAVREL_GRAPH_URL       friends' scores, score posts, pictures, photo shares\n"
           "  KAVREL_GAMES_URL       leaderboard submissions\n"
           "  KAVREL_AUTH_URL        sign-in (/oauth/authorize, /oauth/token, /oauth/revoke)\n"
           "  KAVREL_FB_APP_ID       the application id the server knows the game by\n"
           "  KAVREL_LEADERBOARD_ID  the game's one leaderboard\n"
           "  KAVREL_PACKAGE_ID      the package identifier sent with feedback\n"
           "  KAVREL_GEO_URL         an IP-geolocation service to ask for the country at start;\n"
           "                         unset, nothing is asked and the country comes from the locale\n"
           "  KAVREL_STORE_URL       the store page of the developer's other games\n"
           "  LC_ALL, LC_MESSAGES, LANG  the first one set gives the country sent with feedback\n"
           "  KAVREL_NETWORK_NAME    what messages call the online network (default Kavrel Online)\n"
           "  BROWSER                browsers for the sign-in page, ':'-separated, %s the address\n"
           "                         (default xdg-open; a browser that exits non-zero counts as failed)\n"
           "  XDG_DATA_HOME, HOME    where the data directory is made (see --data-dir)\n"
           "Keys: arrows or W A S D move, Ctrl+Z or U undoes the last move, H shows a hint,\n"
           "  P lets the solver play (any key or touch takes over again), Escape goes back,\n"
           "  Tab moves between buttons, Enter or Space presses, F11 fullscreen, Ctrl+Q quits.\n";
}

std::string defaultDataDir() {
    // A relative XDG_DATA_HOME is invalid and ignored; a relative or missing
    // HOME gives no place at all rather than one under whatever the current
    // directory happens to be.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        return {};
    }
    // Both branches above leave base starting with a slash, so back() has a character to read.
    // XDG_DATA_HOME=/data and /data/ both give /data/kavrel2048/.
    if (base.back() != '/') base += '/';
    return base + kDataFolderName + "/";
}

std::string installedResources() { return KAVREL_RESOURCE_DIR; }

std::string findResources(const std::string& executablePath) {
    std::string exe = executablePath;
    char resolved[PATH_MAX];
    // readlink adds no terminating zero, hence the byte held back. If it fails, the path passed in
    // is used instead.
    ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n > 0) {
        resolved[n] = '\0';
        exe = resolved;
    }
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the directory comes out empty
    // and the next line makes it the current one. /opt/k/bin/game gives /opt/k/bin/.
    std::string dir = exe.substr(0, exe.find_last_of('/') + 1);
    if (dir.empty()) dir = "./";
    // The build tree first, then the installed tree relative to the binary
    // (it may have been unpacked elsewhere), then the configured prefix.
    for (const std::string& candidate :
         {dir + "Resources", dir + KAVREL_RESOURCE_DIR_FROM_BIN, std::string(KAVREL_RESOURCE_DIR)}) {
        // Only the directory's existence is tested; DesktopApp::prepare checks that it holds the
        // game's files.
        if (isDirectory(candidate)) return candidate + "/";
    }
    return "";
}

}  // namespace app
