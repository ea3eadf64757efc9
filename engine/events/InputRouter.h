// Turns backend input into engine touches and hands keys on as they are.
// The text field being edited takes every key and all typed text while it
// has the focus; otherwise keys go to the application's key handler, which
// decides what they mean. swipe() synthesises a drag through the same touch
// path as a finger (down at the window centre, 60 points that way, up), so
// whatever blocks a swipe blocks it as well.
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
    void key(const KeyPress& press);
    // A key written as KeyPress::parse reads it ("left", "ctrl+z").
    void key(const std::string& spec) { key(KeyPress::parse(spec)); }
    // "left", "right", "up" or "down"; anything else does nothing.
    void swipe(const std::string& direction);

    // The focused text field: sees every key first and answers whether it
    // took it; a key it leaves (such as Tab) goes on to keyHandler.
    std::function<bool(const KeyPress& press)> focusKeyHandler;
    // The focused text field's typed and pasted text.
    std::function<void(const std::string& text)> textHandler;
    // The application's keys: every key no text field took.
    std::function<void(const KeyPress& press)> keyHandler;

    bool hasTextFocus() const { return static_cast<bool>(focusKeyHandler); }
    void reset();

private:
    Vec2 toDesign(float x, float y) const;
    std::map<int, RefPtr<Touch>> touches_;
};

}  // namespace engine
