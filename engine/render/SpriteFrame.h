// A rectangle of a texture, the unit sprite sheets are cut into.
#pragma once

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/render/Texture.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    // rect in texture pixels, y down from the top of the picture.
    static SpriteFrame* create(Texture* texture, const Rect& rectInPixels);
    // A frame of a picture that is loaded when the frame is first drawn.
    static SpriteFrame* createDeferred(const std::string& texturePath, const Rect& rectInPixels);
    // Null when a deferred picture cannot be loaded.
    Texture* getTexture() const;
    const Rect& getRectInPixels() const { return rect_; }
    // Size in design points at the content scale factor.
    Size getOriginalSize() const;

private:
    mutable RefPtr<Texture> texture_;
    mutable std::string texturePath_;
    Rect rect_;
};

}  // namespace engine
