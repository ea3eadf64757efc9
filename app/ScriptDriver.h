// Runs driver commands, one a line, through the same input path as the
// window: wait, swipe, drag, tap, tap-node, key, resize, background,
// foreground, screenshot, state, quit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/events/InputEvent.h"

namespace app {

struct ScriptCommand {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
    std::vector<double> numbers;
};

// Parses the whole script first so a bad line stops the run before anything
// happens. Answers false with "script:LINE: what is wrong".
bool parseScript(const std::string& text, std::vector<ScriptCommand>& out, std::string& error);

// What the commands act on; the desktop application supplies it.
struct ScriptHost {
    std::function<void(double seconds)> advance;  // in 1/60 s frames
    std::function<void(int width, int height)> resize;
    std::function<void()> background;
    std::function<void()> foreground;
    std::function<bool(const std::string& path)> screenshot;
    std::function<std::string()> state;
    // A key press as the window delivers it; answers true when it asks to quit.
    std::function<bool(const engine::KeyPress& press)> key;
};

class ScriptDriver {
public:
    explicit ScriptDriver(ScriptHost host) : host_(std::move(host)) {}
    // Answers false with an error for a command that could not be carried
    // out (a node that is not on the stage, an unwritable file). quit sets
    // quitRequested.
    bool run(const std::vector<ScriptCommand>& commands, std::string& error);
    bool quitRequested() const { return quit_; }

private:
    bool execute(const ScriptCommand& command, std::string& error);
    ScriptHost host_;
    bool quit_ = false;
};

}  // namespace app
