// A rectangle of a texture, the unit sprite sheets are cut into.
#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/render/Texture.h"

namespace engine {

class SpriteFrame : public Ref {
public:
    // rect in texture pixels, y down from the top of the picture.
    static SpriteFrame* create(Texture* texture, const Rect& rectInPixels);
    Texture* getTexture() const { return texture_.get(); }
    const Rect& getRectInPixels() const { return rect_; }
    // Size in design points at the content scale factor.
    Size getOriginalSize() const;

private:
    RefPtr<Texture> texture_;
    Rect rect_;
};

}  // namespace engine
