#include "engine/runtime/FrameLoop.h"

#include <algorithm>

#include "engine/actions/ActionManager.h"
#include "engine/events/InputRouter.h"
#include "engine/files/FileWriter.h"
#include "engine/files/Settings.h"
#include "engine/nodes/Node.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace {
constexpr double kFlushInterval = 1.0;
// Idle, the loop still wakes this often for timers and replies.
constexpr int kIdleWaitMs = 100;
// A pause longer than this (a debugger, a suspended laptop) is not played as one huge step.
constexpr double kLongestStep = 0.25;
}  // namespace

void stepFrames(double seconds, const std::function<void(float dt)>& frame) {
    double left = seconds;
    while (left > FrameLoop::kFrameSeconds + 1e-9) {
        frame(static_cast<float>(FrameLoop::kFrameSeconds));
        left -= FrameLoop::kFrameSeconds;
    }
    if (left > 1e-9) frame(static_cast<float>(left));
}

FrameLoop::FrameLoop(FrameSource& source, Application& app) : source_(source), app_(app) {}

void FrameLoop::frame(float dt) {
    Director::getInstance()->mainLoop(dt);
    sinceFlush_ += dt;
    auto* settings = Settings::getInstance();
    // Handed to the background writer: the frame never waits for the disk.
    if (settings->isDirty() && sinceFlush_ >= kFlushInterval) {
        settings->flushInBackground();
        sinceFlush_ = 0;
    }
    sinceHeld_ += dt;
    FileWriter& writer = FileWriter::instance();
    if (sinceHeld_ >= kFlushInterval && writer.hasHeld()) {
        writer.releaseHeld();
        sinceHeld_ = 0;
    }
}

void FrameLoop::advance(double seconds) {
    stepFrames(seconds, [this](float dt) { frame(dt); });
}

void FrameLoop::enterBackground() {
    app_.applicationDidEnterBackground();
    // Everything, now: the process may not get another chance.
    Settings::getInstance()->flush();
    FileWriter::instance().finish();
}

void FrameLoop::run() {
    last_ = source_.nowNs();
    while (step()) {
    }
}

bool FrameLoop::step() {
    auto* director = Director::getInstance();
    const bool busy =
        director->isAnimating() && director->getActionManager()->getNumberOfRunningActions() > 0;
    uint64_t now = source_.nowNs();
    const double sinceLast = (now - last_) / 1e9;
    const int timeout =
        busy ? std::max(0, static_cast<int>((kFrameSeconds - sinceLast) * 1000.0)) : kIdleWaitMs;
    events_.clear();
    source_.pollEvents(events_, timeout);
    for (const InputEvent& e : events_) {
        if (!handle(e)) return false;
    }
    now = source_.nowNs();
    const double dt = std::min(kLongestStep, (now - last_) / 1e9);
    // Woken early with nothing to do: the next frame is not due yet.
    if (busy && dt < kFrameSeconds * 0.95 && events_.empty()) return true;
    last_ = now;
    frame(static_cast<float>(dt));
    return true;
}

bool FrameLoop::handle(const InputEvent& e) {
    switch (e.type) {
        case InputEvent::Type::Quit:
            return false;
        case InputEvent::Type::Key:
            if (hostKey) return !hostKey(e.keyPress());
            Director::getInstance()->getInputRouter()->handle(e);
            return true;
        case InputEvent::Type::Redraw:
            markSceneDirty();
            return true;
        case InputEvent::Type::Background:
            enterBackground();
            return true;
        case InputEvent::Type::Foreground:
            app_.applicationWillEnterForeground();
            return true;
        case InputEvent::Type::Resize:
            app_.applicationScreenSizeChanged(e.width, e.height);
            return true;
        default:
            Director::getInstance()->getInputRouter()->handle(e);
            return true;
    }
}

}  // namespace engine
