// The desktop command line: kavrel2048 [--headless] [--fullscreen] [--size WxH]
// [--data-dir DIR] [--seed N] [--renderer R] [--script FILE|-] [--resources DIR]
// [--offline] [--verbose] [--help] [--version], or --autoplay-bench
// --games N --seed S [--think-ms T] [--jobs J] [--rules R] [--evaluation E]
// --log FILE.
// Every option with a value
// also takes it as --option=value.
#pragma once

#include <string>

namespace app {

struct Options {
    bool headless = false;
    bool fullscreen = false;
    bool hasSize = false;  // --size given: it wins over the window's remembered size
    int width = 432;
    int height = 768;
    bool offline = false;  // --offline (KAVREL_OFFLINE=1 is read by the game itself)
    bool verbose = false;
    std::string dataDir;
    bool hasSeed = false;
    unsigned seed = 0;
    std::string renderer = "auto";
    std::string script;  // "" none, "-" standard input
    std::string resources;
    bool help = false;
    bool version = false;
    // --autoplay-bench: the solver plays whole games and reports how far.
    bool autoplayBench = false;
    int games = 0;
    double thinkMs = 2.0;  // also the hint's and the autoplayer's budget
    int jobs = 1;
    std::string rules = "game";  // or "standard"
    // The search's leaves: the hand-built evaluation, or the rule set's
    // trained network (when its file loads; it is not yet the stronger).
    std::string evaluation = "hand";  // or "network"
    std::string logPath;
};

// Answers false with a one-line error for a bad flag or value.
bool parseCommandLine(int argc, const char* const* argv, Options& out, std::string& error);
std::string usageText();

// The game's folder under the XDG data directory; the engine knows no name
// and saves only where the app points it.
inline constexpr const char* kDataFolderName = "kavrel2048";
// $XDG_DATA_HOME/kavrel2048/, else ~/.local/share/kavrel2048/ (ends with '/');
// "" when neither names an absolute directory.
std::string defaultDataDir();
// Resources/ beside the binary (build tree), else the installed data
// directory, found relative to the binary or at the configured prefix; ""
// when none exists.
std::string findResources(const std::string& executablePath);
// Where an installed game keeps its Resources (fixed when it was configured).
std::string installedResources();

}  // namespace app
