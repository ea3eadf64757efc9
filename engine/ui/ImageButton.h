// A button drawn from sprite frames for its normal, pressed and disabled
// looks (optionally nine-sliced), with an optional title and a zoom while
// pressed. Clicks when released over itself.
#pragma once

#include <functional>
#include <string>

#include "engine/nodes/Label.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

class ImageButton : public Widget {
public:
    using ClickCallback = std::function<void(Ref* sender)>;

    // Frame names; the normal one must exist (null otherwise), the others may be empty.
    static ImageButton* create(const std::string& normal, const std::string& pressed = "",
                               const std::string& disabled = "");
    // Without pictures; load them with loadTextures.
    static ImageButton* create();

    // Answers false (keeping the old picture) for an unknown normal frame.
    bool loadTextures(const std::string& normal, const std::string& pressed, const std::string& disabled);
    bool loadTextureNormal(const std::string& frameName);
    void loadTexturePressed(const std::string& frameName) {
        pressedFrame_ = frameName;
        refresh();
    }
    void loadTextureDisabled(const std::string& frameName) {
        disabledFrame_ = frameName;
        refresh();
    }
    const std::string& getNormalFrame() const { return normalFrame_; }

    void addClickEventListener(ClickCallback callback) { onClick_ = std::move(callback); }

    // With nine-slice on, the picture fills the content size; off, the
    // button takes the normal picture's size whenever it is loaded.
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return scale9_; }
    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return capInsets_; }
    void setContentSize(const Size& size) override;

    // Zoom while pressed, back on release (both animated).
    void setPressedActionEnabled(bool enabled) { pressedAction_ = enabled; }
    bool isPressedActionEnabled() const { return pressedAction_; }
    // 0.1 = 10 % larger while pressed.
    void setZoomScale(float zoom) { zoomScale_ = zoom; }
    float getZoomScale() const { return zoomScale_; }

    // The title label is made once both a text and a font are known.
    void setTitleText(const std::string& text);
    const std::string& getTitleText() const { return titleText_; }
    bool setTitleFontName(const std::string& fontFile);
    void setTitleFontSize(float size);
    void setTitleColor(const Color3B& color);
    Label* getTitleRenderer() const { return title_; }

    void setEnabled(bool enabled) override;
    Scale9Sprite* getRenderer() const { return renderer_; }

protected:
    ImageButton();
    void onTouchEnded(Touch* touch) override;
    void onHighlightChanged() override;

    void refresh();
    void layoutChildren();
    void updateTitle();
    void zoom(bool in);

    Scale9Sprite* renderer_ = nullptr;  // child
    std::string normalFrame_, pressedFrame_, disabledFrame_;
    ClickCallback onClick_;
    bool scale9_ = false;
    Rect capInsets_;
    bool pressedAction_ = false;
    float zoomScale_ = 0.1f;
    bool zoomed_ = false;
    float restScaleX_ = 1.f, restScaleY_ = 1.f;

    Label* title_ = nullptr;  // child
    std::string titleText_, titleFont_;
    float titleSize_ = 14.f;
    Color3B titleColor_ = Color3B::WHITE;
};

}  // namespace ui
}  // namespace engine
