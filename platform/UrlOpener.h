// Opens web addresses in the player's browser: `$BROWSER URL` when BROWSER
// is set, else `xdg-open URL`. Without a display (headless runs) only
// BROWSER is used, so a test can play the browser and nothing else opens.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

class UrlOpener {
public:
    explicit UrlOpener(bool headless);
    // Starts the program and returns at once; false when nothing was started.
    bool open(const std::string& url) const;
    // Blocks until every program started here has ended, or `limit` passed.
    // True when there was one to wait for. Scripted runs use it so a browser
    // answers at a fixed point of the script, as HTTP replies do.
    bool waitForPrograms(std::chrono::milliseconds limit) const;

private:
    struct Children;
    bool headless_;
    std::shared_ptr<Children> children_;
};

}  // namespace platform
