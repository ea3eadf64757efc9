// Draws nodes into an off-screen picture that can be saved as a PNG.
#pragma once

#include <string>

#include "engine/core/Ref.h"
#include "engine/core/Types.h"
#include "engine/render/Image.h"
#include "engine/render/Texture.h"

namespace engine {

class Node;

class RenderTexture : public Ref {
public:
    // width and height in design points; the picture has the window's pixel density.
    static RenderTexture* create(float width, float height);
    // Clears to transparent and draws node (with its world transform) into the picture.
    bool render(Node* node);
    bool saveToFile(const std::string& fullPath, PngChannels channels = PngChannels::Rgba);
    Texture* getTexture() const { return target_.get(); }

private:
    RefPtr<Texture> target_;
    Size points_;
    float scale_ = 1.f;
};

}  // namespace engine
