// Opens web addresses in the player's browser: the commands of $BROWSER when
// it is set, else `xdg-open URL`. Without a display (headless runs) only
// BROWSER is used, so a test can play the browser and nothing else opens.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// $BROWSER as the convention reads it: commands separated by ':', tried in
// order; each is split into words at blanks, "%s" in a word becomes the
// address and "%%" a literal '%'; a command without "%s" gets the address as
// its last word. Empty commands are skipped.
std::vector<std::vector<std::string>> browserCommands(const std::string& value, const std::string& url);

class UrlOpener {
public:
    using Failed = std::function<void(const std::string& why)>;

    explicit UrlOpener(bool headless);
    // Starts the first command that can be started and returns at once;
    // false when none could. A command that exits non-zero counts as not
    // having shown the page: the next one is tried, and when none is left
    // the failure handler given with watchNext runs on the main thread.
    bool open(const std::string& url) const;
    // The next open() reports a late failure to `failed`; null forgets it.
    // Main thread.
    void watchNext(Failed failed) { next_ = std::move(failed); }
    // Blocks until every program started here has ended, or `limit` passed.
    // True when there was one to wait for. Scripted runs use it so a browser
    // answers at a fixed point of the script, as HTTP replies do.
    bool waitForPrograms(std::chrono::milliseconds limit) const;

private:
    struct Children;
    bool headless_;
    std::shared_ptr<Children> children_;
    mutable Failed next_;
};

}  // namespace platform
