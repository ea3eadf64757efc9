// Opens web addresses in the player's browser: `$BROWSER URL` when BROWSER
// is set, else `xdg-open URL`. Without a display (headless runs) only
// BROWSER is used, so a test can play the browser and nothing else opens.
#pragma once

#include <string>

namespace platform {

class UrlOpener {
public:
    explicit UrlOpener(bool headless) : headless_(headless) {}
    // Starts the program and returns at once; false when nothing was started.
    bool open(const std::string& url) const;

private:
    bool headless_;
};

}  // namespace platform
