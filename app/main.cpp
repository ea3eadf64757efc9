// kavrel2048: the desktop build of the game.
#include <iostream>

#include "app/AutoplayBench.h"
#include "app/CommandLine.h"
#include "app/DesktopApp.h"

int main(int argc, char** argv) {
    app::Options options;
    std::string error;
    if (!app::parseCommandLine(argc, argv, options, error)) {
        std::cerr << "kavrel2048: " << error << "\n";
        return 2;
    }
    if (options.help) {
        std::cout << app::usageText();
        return 0;
    }
    if (options.version) {
        std::cout << "kavrel2048 " << KAVREL_VERSION << "\n";
        return 0;
    }
    if (options.autoplayBench) return app::runAutoplayBench(options);
    app::DesktopApp desktop;
    return desktop.run(options);
}
