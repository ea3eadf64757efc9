#include "engine/render/RenderTexture.h"

#include <cmath>

#include "engine/core/Log.h"
#include "engine/nodes/Node.h"
#include "engine/render/RenderBackend.h"
#include "engine/runtime/Director.h"

namespace engine {

RenderTexture* RenderTexture::create(float width, float height) {
    RenderBackend* backend = RenderBackend::current();
    View* view = Director::getInstance()->getView();
    if (!backend || width <= 0 || height <= 0) return nullptr;
    float scale = view ? view->getScaleX() : 1.f;
    // At scale 1.5, a width of 100.5 points gives 150.75, so 151 pixels.
    int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    RefPtr<Texture> target = backend->createRenderTarget(w, h);
    if (!target) {
        log("RenderTexture: cannot create a %dx%d target", w, h);
        return nullptr;
    }
    auto* rt = new RenderTexture();
    rt->target_ = target;
    rt->points_ = Size(width, height);
    rt->scale_ = scale;
    rt->autorelease();
    return rt;
}

bool RenderTexture::render(Node* node) {
    RenderBackend* backend = RenderBackend::current();
    if (!backend || !node) return false;
    backend->setTarget(target_.get());
    backend->clear(Color4B(0, 0, 0, 0));
    DrawContext ctx;
    ctx.backend = backend;
    ctx.pointsToPixels.a = scale_;
    // Flips y, as nodes count upwards and pixels downwards: with height 100 and scale 2, y = 0
    // lands on row 200 and y = 100 on row 0.
    ctx.pointsToPixels.d = -scale_;
    ctx.pointsToPixels.ty = points_.height * scale_;
    AffineTransform parent =
        node->getParent() ? node->getParent()->getNodeToWorldTransform() : AffineTransform();
    // Starting from opacity 1 leaves out any fading by the node's ancestors.
    node->visit(ctx, parent, 1.f);
    backend->setTarget(nullptr);
    markSceneDirty();
    return true;
}

bool RenderTexture::saveToFile(const std::string& fullPath, PngChannels channels) {
    RenderBackend* backend = RenderBackend::current();
    if (!backend) return false;
    backend->setTarget(target_.get());
    Image image;
    bool ok = backend->readPixels(image);
    backend->setTarget(nullptr);
    if (!ok || !backend->savePng(image, fullPath, channels)) {
        log("RenderTexture: cannot save %s", fullPath.c_str());
        return false;
    }
    return true;
}

}  // namespace engine
