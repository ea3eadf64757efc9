// Input as the backend reports it, before the engine turns it into touches.
// Coordinates are window pixels, y pointing down.
#pragma once

#include <string>

namespace engine {

struct InputEvent {
    enum class Type {
        TouchDown,
        TouchMove,
        TouchUp,
        TouchCancel,
        Key,          // key: "left", "right", "up", "down", "w", "a", "s", "d", "return", "backspace", "escape", ...
        Text,         // text: UTF-8 typed text
        Paste,        // text: clipboard contents
        Resize,       // width, height: new drawable size in pixels
        Background,   // window minimised
        Foreground,   // window restored
        Quit,         // window closed, SIGTERM or SIGINT
    };
    Type type = Type::Quit;
    int id = 0;  // touch / finger id (mouse is 0)
    float x = 0.f;
    float y = 0.f;
    int width = 0;
    int height = 0;
    std::string key;
    std::string text;
};

}  // namespace engine
