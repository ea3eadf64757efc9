// A picture that acts as a push button: pressed look while held, a click
// when the touch is released over it. Swallows the touches it takes.
#pragma once

#include <functional>
#include <string>

#include "engine/events/EventListener.h"
#include "engine/nodes/Sprite.h"

namespace engine {
namespace ui {

class Button : public Sprite {
public:
    // From a sprite-sheet frame; null when the frame is unknown.
    static Button* create(const std::string& normalFrame, const std::string& pressedFrame = "",
                          const std::string& disabledFrame = "");

    void addClickEventListener(std::function<void(Button*)> callback) { onClick_ = std::move(callback); }
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    bool isHighlighted() const { return pressed_; }
    // Scale change while pressed (0.1 = 10 % larger); used when no pressed picture is given.
    void setZoomScale(float zoom) { zoom_ = zoom; }
    void setSwallowTouches(bool swallow);

    void onEnter() override;
    void onExit() override;
    bool hitTest(const Vec2& worldPoint) const;

protected:
    Button() = default;
    bool initButton(const std::string& normal, const std::string& pressed, const std::string& disabled);
    void showState();

    std::string normalFrame_, pressedFrame_, disabledFrame_;
    std::function<void(Button*)> onClick_;
    EventListenerTouchOneByOne* listener_ = nullptr;
    bool enabled_ = true;
    bool pressed_ = false;
    bool swallow_ = true;
    float zoom_ = 0.1f;
    float restScaleX_ = 1.f, restScaleY_ = 1.f;
};

}  // namespace ui
}  // namespace engine
