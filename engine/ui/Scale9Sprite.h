// A nine-slice picture: the corners keep their size, the edges stretch one
// way and the centre both ways, so one small frame makes panels of any size.
#pragma once

#include <string>

#include "engine/nodes/Node.h"
#include "engine/render/SpriteFrame.h"

namespace engine {
namespace ui {

class Scale9Sprite : public Node {
public:
    // capInsets: the stretchable centre of the picture in points, from its
    // top-left corner; an empty rect takes the middle third each way.
    static Scale9Sprite* create();
    static Scale9Sprite* createWithSpriteFrameName(const std::string& frameName,
                                                   const Rect& capInsets = Rect());
    static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect());
    static Scale9Sprite* create(const std::string& filename, const Rect& capInsets = Rect());

    // The content size follows the new picture only while no preferred size was set.
    void setSpriteFrame(SpriteFrame* frame);
    bool setSpriteFrameName(const std::string& frameName);
    bool setFile(const std::string& filename);
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    const std::string& getSourceName() const { return sourceName_; }

    void setCapInsets(const Rect& capInsets);
    const Rect& getCapInsets() const { return capInsets_; }
    void setPreferredSize(const Size& size);
    const Size& getPreferredSize() const { return contentSize_; }
    void setContentSize(const Size& size) override;
    // Off: the whole picture is stretched over the content size.
    void setScale9Enabled(bool enabled);
    bool isScale9Enabled() const { return scale9_; }
    // The picture's own size in points (zero without a picture).
    Size getOriginalSize() const;

    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;

protected:
    Scale9Sprite() = default;

    RefPtr<SpriteFrame> frame_;
    std::string sourceName_;
    Rect capInsets_;
    bool scale9_ = true;
    bool sizeSet_ = false;
};

}  // namespace ui
}  // namespace engine
