// A picture node: from an image file, a sprite-sheet frame, or without a
// texture (a coloured rectangle of the texture rect's size).
#pragma once

#include <string>

#include "engine/nodes/Node.h"
#include "engine/render/SpriteFrame.h"

namespace engine {

class Texture;

class Sprite : public Node {
public:
    static Sprite* create();
    static Sprite* create(const std::string& filename);
    static Sprite* createWithSpriteFrameName(const std::string& frameName);
    static Sprite* createWithSpriteFrame(SpriteFrame* frame);
    static Sprite* createWithTexture(Texture* texture);

    bool init() override;
    bool initWithFile(const std::string& filename);
    bool initWithSpriteFrame(SpriteFrame* frame);
    bool initWithTexture(Texture* texture);

    void setSpriteFrame(SpriteFrame* frame);
    // Answers false (keeping the old picture) when the frame is unknown.
    bool setSpriteFrame(const std::string& frameName);
    SpriteFrame* getSpriteFrame() const { return frame_.get(); }
    Texture* getTexture() const;
    // Without a texture this sets the size of the coloured rectangle.
    void setTextureRect(const Rect& rect);
    const Rect& getTextureRect() const { return textureRect_; }
    const std::string& getSourceName() const { return sourceName_; }

    // Drawn at its scale rounded to 1/steps (0: as it is). A picture that
    // keeps growing and shrinking through the same range (a tile's pop) then
    // meets the same few sizes every time, which a software screen keeps
    // prepared; the node's own scale, and so its layout, stays exact.
    void setDrawnScaleSteps(int steps) { drawnScaleSteps_ = steps; }
    int getDrawnScaleSteps() const { return drawnScaleSteps_; }
    void draw(DrawContext& ctx, const AffineTransform& nodeToWorld, float opacity) override;

protected:
    Sprite() = default;
    RefPtr<SpriteFrame> frame_;
    Rect textureRect_;  // points
    std::string sourceName_;
    int drawnScaleSteps_ = 0;
};

}  // namespace engine
