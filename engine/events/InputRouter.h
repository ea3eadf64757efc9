// Turns backend input into engine touches. Arrow keys and WASD become a
// swipe through the same touch path (down at the window centre, 60 points
// that way, up), so whatever blocks a swipe blocks a key as well. While the
// game says a move is animating, one key is kept and played when it ends.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/events/InputEvent.h"

namespace engine {

class Touch;

class InputRouter {
public:
    static constexpr float kKeySwipeDistance = 60.f;
    static constexpr int kKeyTouchId = 1000;

    // Touch, key and text events; window events are the host's concern.
    void handle(const InputEvent& event);

    void touchDown(int id, const Vec2& designPoint);
    void touchMove(int id, const Vec2& designPoint);
    void touchUp(int id, const Vec2& designPoint);
    void touchCancel(int id);
    // "left", "right", "up", "down" (also "a", "d", "w", "s"); other keys go to the key handler.
    void key(const std::string& name);
    void swipe(const std::string& direction);

    // Set by the game while a move animates; keys wait until it clears.
    void setBusy(bool busy) { busy_ = busy; }
    bool isBusy() const { return busy_; }
    bool hasPendingKey() const { return !pendingSwipe_.empty(); }

    // Receives non-swipe keys and typed text (the focused text field).
    std::function<void(const std::string& key)> keyHandler;
    std::function<void(const std::string& text)> textHandler;

    void afterFrameUpdate();
    void reset();

private:
    Vec2 toDesign(float x, float y) const;
    std::map<int, RefPtr<Touch>> touches_;
    bool busy_ = false;
    std::string pendingSwipe_;
};

}  // namespace engine
