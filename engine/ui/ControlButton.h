// A push button with a title and/or a nine-slice background for each state
// (normal, highlighted while pressed, disabled), reporting touches as control
// events to the targets bound to them.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/nodes/Label.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

// Bit flags, so one binding can listen to several events.
enum class ControlEvent : unsigned {
    TouchDown = 1u << 0,
    DragInside = 1u << 1,
    DragOutside = 1u << 2,
    DragEnter = 1u << 3,
    DragExit = 1u << 4,
    TouchUpInside = 1u << 5,
    TouchUpOutside = 1u << 6,
    TouchCancel = 1u << 7,
};
inline ControlEvent operator|(ControlEvent a, ControlEvent b) {
    return static_cast<ControlEvent>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline bool hasEvent(ControlEvent set, ControlEvent e) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(e)) != 0;
}

enum class ControlState { Normal, Highlighted, Disabled };

class ControlButton : public Widget {
public:
    using Handler = std::function<void(Ref* sender, ControlEvent event)>;

    static ControlButton* create();
    // Null when the font cannot be opened.
    static ControlButton* create(const std::string& title, const std::string& fontFile, float fontSize);
    static ControlButton* create(Scale9Sprite* background);
    static ControlButton* create(Label* title, Scale9Sprite* background);

    // One binding per target and event: binding again replaces the handler.
    void addTargetWithActionForControlEvents(Ref* target, Handler handler, ControlEvent events);
    void removeTargetWithActionForControlEvents(Ref* target, ControlEvent events);

    // A state without its own title, colour or background uses the normal one.
    void setTitleForState(const std::string& title, ControlState state);
    std::string getTitleForState(ControlState state) const;
    void setTitleColorForState(const Color3B& color, ControlState state);
    Color3B getTitleColorForState(ControlState state) const;
    // Answers false when the font cannot be opened.
    bool setTitleTTF(const std::string& fontFile, float fontSize);
    Label* getTitleLabel() const { return title_; }
    void setBackgroundSpriteForState(Scale9Sprite* sprite, ControlState state);
    // Answers false when the frame is unknown.
    bool setBackgroundSpriteFrameForState(const std::string& frameName, ControlState state,
                                          const Rect& capInsets = Rect());
    Scale9Sprite* getBackgroundSpriteForState(ControlState state) const;

    // Fixed size; without one the button fits its title plus the margins
    // (never smaller than the normal background's picture).
    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return preferredSize_; }
    void setMargins(float horizontal, float vertical);
    void setZoomOnTouchDown(bool zoom) { zoomOnTouchDown_ = zoom; }
    bool getZoomOnTouchDown() const { return zoomOnTouchDown_; }

    ControlState getState() const;
    void setEnabled(bool enabled) override;
    void setContentSize(const Size& size) override;

protected:
    ControlButton();
    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;
    void cancelPress() override;
    void onHighlightChanged() override { refresh(); }

    void sendActions(ControlEvent event);
    void refresh();
    void relayout();

    struct Binding {
        Ref* target;
        ControlEvent event;
        Handler handler;
    };
    std::vector<Binding> bindings_;
    Label* title_ = nullptr;  // child
    std::map<ControlState, std::string> titles_;
    std::map<ControlState, Color3B> titleColors_;
    std::map<ControlState, Scale9Sprite*> backgrounds_;  // children
    Size preferredSize_;
    float marginH_ = 12.f, marginV_ = 6.f;
    bool zoomOnTouchDown_ = true;
    bool inside_ = false;
    bool zoomed_ = false;
    float restScaleX_ = 1.f, restScaleY_ = 1.f;
    bool laying_ = false;
};

}  // namespace ui
}  // namespace engine
