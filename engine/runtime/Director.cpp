#include "engine/runtime/Director.h"

#include "engine/actions/ActionManager.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/Singleton.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Scene.h"
#include "engine/render/RenderBackend.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Scheduler.h"

namespace engine {

Director* Director::getInstance() { return Singleton<Director>::get(); }

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()),
      actionManager_(std::make_unique<ActionManager>()),
      eventDispatcher_(std::make_unique<EventDispatcher>()),
      inputRouter_(std::make_unique<InputRouter>()) {}

Director::~Director() = default;

void Director::setView(View* view) {
    view_ = view;
    markSceneDirty();
}

void Director::setRenderBackend(RenderBackend* backend) {
    backend_ = backend;
    RenderBackend::setCurrent(backend);
    markSceneDirty();
}

Size Director::getWinSize() const { return view_ ? view_->getDesignResolutionSize() : Size(); }

Size Director::getWinSizeInPixels() const { return view_ ? view_->getFrameSize() : Size(); }

Size Director::getVisibleSize() const { return view_ ? view_->getVisibleSize() : Size(); }

Vec2 Director::getVisibleOrigin() const { return view_ ? view_->getVisibleOrigin() : Vec2(); }

void Director::runWithScene(Scene* scene) {
    if (!scene) {
        log("Director::runWithScene: null scene");
        return;
    }
    if (!sceneStack_.empty()) {
        replaceScene(scene);
        return;
    }
    pushScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (!scene) {
        log("Director::replaceScene: null scene");
        return;
    }
    if (sceneStack_.empty()) {
        pushScene(scene);
        return;
    }
    scene->retain();
    sceneStack_.back()->release();
    sceneStack_.back() = scene;
    cleanupRunningScene_ = true;
    nextScene_ = scene;
}

void Director::pushScene(Scene* scene) {
    if (!scene) {
        log("Director::pushScene: null scene");
        return;
    }
    scene->retain();
    sceneStack_.push_back(scene);
    cleanupRunningScene_ = false;
    nextScene_ = scene;
}

void Director::popScene() {
    if (sceneStack_.empty()) return;
    sceneStack_.back()->release();
    sceneStack_.pop_back();
    cleanupRunningScene_ = true;
    nextScene_ = sceneStack_.empty() ? nullptr : sceneStack_.back();
    if (!nextScene_) {
        // Nothing left to show.
        applyPendingScene();
    }
}

void Director::applyPendingScene() {
    Scene* old = runningScene_;
    Scene* next = nextScene_;
    nextScene_ = nullptr;
    if (old == next) return;
    if (old) {
        old->onExitTransitionDidStart();
        old->onExit();
        if (cleanupRunningScene_) old->cleanup();
    }
    runningScene_ = next;
    TextureCache::getInstance()->newScene();
    if (next) next->retain();
    if (old) old->release();
    if (next) {
        next->onEnter();
        next->onEnterTransitionDidFinish();
    }
    markSceneDirty();
}

void Director::mainLoop(float dt) {
    ++frames_;
    drewLastFrame_ = false;
    if (animating_) {
        totalTime_ += dt;
        scheduler_->update(dt);
        actionManager_->update(dt);
        if (nextScene_) applyPendingScene();
        if (takeSceneDirty()) drawScene();
    }
    // Half a second without a new frame: the scene is at rest.
    idleFrames_ = drewLastFrame_ ? 0 : idleFrames_ + 1;
    if (idleFrames_ == 30 && backend_) {
        backend_->releaseIdleMemory();
        TextureCache::getInstance()->settle();
    }
    ReleasePool::instance().drain();
}

void Director::drawScene(bool present) {
    if (!backend_ || !view_) return;
    TextureCache::getInstance()->matchDrawScale();
    backend_->setTarget(nullptr);
    backend_->clear(Color4B(0, 0, 0, 255));
    if (runningScene_) {
        DrawContext ctx;
        ctx.backend = backend_;
        ctx.pointsToPixels = view_->designToFrameTransform();
        runningScene_->visit(ctx, AffineTransform(), 1.f);
    }
    if (present) backend_->present();
    drewLastFrame_ = true;
}

bool Director::saveScreenshot(const std::string& path) {
    if (!backend_) return false;
    if (nextScene_) applyPendingScene();
    drawScene(false);
    Image image;
    if (!backend_->readPixels(image) || !backend_->savePng(image, path, PngChannels::Rgb)) {
        log("Director: could not save a screenshot to %s", path.c_str());
        return false;
    }
    backend_->present();
    return true;
}

void Director::reset() {
    Scene* running = runningScene_;
    runningScene_ = nullptr;
    nextScene_ = nullptr;
    if (running) {
        running->onExit();
        running->cleanup();
        running->release();
    }
    for (Scene* scene : sceneStack_) {
        scene->cleanup();
        scene->release();
    }
    sceneStack_.clear();
    ReleasePool::instance().drain();
    actionManager_->removeAllActions();
    scheduler_->unscheduleAll();
    eventDispatcher_->removeAllEventListeners();
    inputRouter_->reset();
    ReleasePool::instance().drain();
    animating_ = true;
    totalTime_ = 0;
    frames_ = 0;
    markSceneDirty();
}

}  // namespace engine
