// Input as the backend reports it, before the engine turns it into touches.
// Coordinates are window pixels, y pointing down.
#pragma once

#include <string>
#include <utility>

namespace engine {

// One key press: the key's lower-case name ("left", "a", "return", "escape",
// "tab", "f11", "gamepad a", ...) and the modifiers held with it.
struct KeyPress {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;

    KeyPress() = default;
    KeyPress(std::string name, bool withCtrl = false, bool withAlt = false, bool withShift = false)
        : key(std::move(name)), ctrl(withCtrl), alt(withAlt), shift(withShift) {}
    // "ctrl+z", "shift+tab", "alt+return", "left"; the last part is the key.
    static KeyPress parse(const std::string& spec);
    bool plain() const { return !ctrl && !alt; }
    bool operator==(const KeyPress& o) const {
        return key == o.key && ctrl == o.ctrl && alt == o.alt && shift == o.shift;
    }
};

struct InputEvent {
    enum class Type {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Key,         // key (see KeyPress) with ctrl, alt, shift
        Text,        // text: UTF-8 typed text
        Paste,       // text: clipboard contents
        Resize,      // width, height: new drawable size in pixels
        Background,  // window minimised
        Foreground,  // window restored
        Quit,        // window closed, SIGTERM or SIGINT
        Redraw,      // the window was uncovered, restored, resized or changed focus: draw it again
    };
    Type type = Type::Quit;
    int id = 0;  // touch / finger id (mouse is 0)
    float x = 0.f;
    float y = 0.f;
    int width = 0;
    int height = 0;
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::string text;

    KeyPress keyPress() const { return KeyPress(key, ctrl, alt, shift); }
};

}  // namespace engine
