// A render backend that draws nothing and keeps the quads it is asked to
// draw with their source rects, so tests can read what a node draws where.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/render/RenderBackend.h"

namespace testsupport {

class DrawRecorder : public engine::RenderBackend {
public:
    struct Draw {
        engine::Rect src;
        engine::Quad dst;
    };
    explicit DrawRecorder(engine::Size output) : output_(output) {}
    std::vector<Draw> draws;

    engine::Size getOutputSize() const override { return output_; }
    engine::RefPtr<engine::Texture> createTexture(const engine::Image&) override { return {}; }
    engine::RefPtr<engine::Texture> createRenderTarget(int, int) override { return {}; }
    bool loadImage(const std::string&, engine::Image&) override { return false; }
    bool savePng(const engine::Image&, const std::string&, engine::PngChannels) override { return false; }
    std::unique_ptr<engine::FontFace> openFont(const std::string&, int) override { return nullptr; }
    void setTarget(engine::Texture*) override {}
    void clear(const engine::Color4B&) override {}
    void drawTexture(engine::Texture*, const engine::Rect& src, const engine::Quad& dst,
                     const engine::Color4B&) override {
        draws.push_back({src, dst});
    }
    void fillQuad(const engine::Quad&, const engine::Color4B&) override {}
    bool readPixels(engine::Image&) override { return false; }
    void present() override {}

private:
    engine::Size output_;
};

}  // namespace testsupport
