// A plain container widget: a content size, an optional colour fill and
// background picture, and optional clipping (children wholly outside are
// not drawn and nothing outside takes touches). Touches pass through unless
// touch is enabled, which makes it catch (and swallow) taps on itself.
#pragma once

#include <string>
#include <unordered_set>

#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

class Layout : public Widget {
public:
    enum class BackGroundColorType { None, Solid };

    static Layout* create();

    void setBackGroundColorType(BackGroundColorType type);
    BackGroundColorType getBackGroundColorType() const { return colorType_; }
    // Also switches the fill on.
    void setBackGroundColor(const Color3B& color);
    const Color3B& getBackGroundColor() const { return bgColor_; }
    void setBackGroundColorOpacity(uint8_t opacity);
    uint8_t getBackGroundColorOpacity() const { return bgOpacity_; }

    // A sprite frame stretched over the whole layout; answers false for an unknown frame.
    bool setBackGroundImage(const std::string& frameName);
    void removeBackGroundImage();
    void setBackGroundImageScale9Enabled(bool enabled);
    bool isBackGroundImageScale9Enabled() const { return bgScale9_; }
    void setBackGroundImageCapInsets(const Rect& capInsets);
    const Rect& getBackGroundImageCapInsets() const { return bgCapInsets_; }
    Scale9Sprite* getBackGroundImage() const { return bgImage_.get(); }

    void setClippingEnabled(bool enabled);
    bool isClippingEnabled() const override { return clipping_; }

    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;
    // A clipping layout keeps what its children draw inside its own box.
    void visit(DrawContext& ctx, const AffineTransform& parentToWorld, float parentOpacity) override;

protected:
    Layout();
    // Hides the children of `holder` that lie wholly outside this layout and
    // shows again the ones it hid once they come back. Runs before the
    // children are drawn.
    void cullChildrenOf(Node* holder);
    virtual Node* clippedHolder() { return this; }

    BackGroundColorType colorType_ = BackGroundColorType::None;
    Color3B bgColor_ = Color3B::WHITE;
    uint8_t bgOpacity_ = 255;
    RefPtr<Scale9Sprite> bgImage_;  // drawn by the layout, not a child
    bool bgScale9_ = false;
    Rect bgCapInsets_;
    bool clipping_ = false;
    std::unordered_set<Node*> culled_;
};

}  // namespace ui
}  // namespace engine
