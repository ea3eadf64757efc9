// The drawing surface: its frame size in pixels and how the design
// resolution maps onto it.
#pragma once

#include <string>

#include "engine/core/Types.h"

namespace engine {

enum class ResolutionPolicy { ExactFit, NoBorder, ShowAll, FixedHeight, FixedWidth, Unknown };

class View {
public:
    explicit View(std::string title = "") : title_(std::move(title)) {}

    const std::string& getTitle() const { return title_; }
    void setFrameSize(float width, float height);
    const Size& getFrameSize() const { return frameSize_; }

    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    // The design size as adjusted by the policy (what the game lays out in).
    const Size& getDesignResolutionSize() const { return designSize_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    // Pixel of the frame (y down) to design point (y up) and back.
    Vec2 frameToDesign(const Vec2& pixel) const;
    Vec2 designToFrame(const Vec2& point) const;
    // Maps design points (y up) onto frame pixels (y down).
    AffineTransform designToFrameTransform() const;

private:
    void update();
    std::string title_;
    Size frameSize_;
    Size requestedDesign_;
    Size designSize_;
    ResolutionPolicy policy_ = ResolutionPolicy::Unknown;
    float scaleX_ = 1.f;
    float scaleY_ = 1.f;
    Vec2 viewportOrigin_;  // pixels
};

}  // namespace engine
