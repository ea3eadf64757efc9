// The real-clock frame loop of a window, shared by every process that shows
// the game: one frame a 1/60 s while actions run, otherwise a wait for input
// or the next 0.1 s tick, so an idle game costs next to nothing. Changed
// settings reach the disk at most once a second, and at once when the game
// leaves the screen (a phone may end a backgrounded app without a word).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/events/InputEvent.h"

namespace engine {

class Application;

// Where the loop's input and time come from: the window backend, or a
// scripted stand-in in tests.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // Monotonic, in nanoseconds.
    virtual uint64_t nowNs() const = 0;
    // Appends input to out: waits up to timeoutMs for the first event, then takes everything queued.
    virtual void pollEvents(std::vector<InputEvent>& out, int timeoutMs) = 0;
};

// Whole 1/60 s frames, then one short frame for the remainder, so a manual
// clock moves by exactly `seconds`.
void stepFrames(double seconds, const std::function<void(float dt)>& frame);

class FrameLoop {
public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;

    FrameLoop(FrameSource& source, Application& app);

    // The host's own keys first (fullscreen, quit); answering true leaves the
    // loop. Without it, keys go to the input router.
    std::function<bool(const KeyPress&)> hostKey;

    // One frame of the director, then the settings if due.
    void frame(float dt);
    // frame() by stepFrames().
    void advance(double seconds);
    // The game is told, and everything it stored reaches the disk before this returns.
    void enterBackground();

    // Until the window closes, a quit signal arrives or hostKey says so; the
    // caller does its own leaving (nothing is stored here on quit).
    void run();
    // One pass of the loop; false once it is to end.
    bool step();

private:
    // False: leave the loop.
    bool handle(const InputEvent& event);

    FrameSource& source_;
    Application& app_;
    uint64_t last_ = 0;
    double sinceFlush_ = 0;
    double sinceHeld_ = 0;
    std::vector<InputEvent> events_;
};

}  // namespace engine
