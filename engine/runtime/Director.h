// Owns the frame: the surface and design resolution, the scene stack, the
// scheduler, actions and event dispatch, and drawing. Time comes in from the
// caller (real clock in the window, a manual clock in tests and headless runs).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/Singleton.h"
#include "engine/core/Types.h"
#include "engine/runtime/View.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class InputRouter;
class RenderBackend;
class Scene;
class Scheduler;

class Director {
public:
    static Director* getInstance();

    // The drawing surface; the director does not own it.
    View* getView() const { return view_; }
    void setView(View* view);
    void setRenderBackend(RenderBackend* backend);
    RenderBackend* getRenderBackend() const { return backend_; }

    void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
    double getAnimationInterval() const { return animationInterval_; }
    void setContentScaleFactor(float scale) { contentScaleFactor_ = scale; }
    float getContentScaleFactor() const { return contentScaleFactor_; }

    // Window size in design points (design size adjusted by the policy).
    Size getWinSize() const;
    Size getWinSizeInPixels() const;
    Size getVisibleSize() const;
    Vec2 getVisibleOrigin() const;

    // Scene changes take effect at the next frame step, as on every frame loop.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    void pushScene(Scene* scene);
    void popScene();
    Scene* getRunningScene() const { return runningScene_; }
    // A replace, push or pop waits for the next frame step.
    bool hasPendingScene() const { return nextScene_ != nullptr; }
    // Bottom to top, the running one last once the pending change is applied.
    const std::vector<Scene*>& getSceneStack() const { return sceneStack_; }

    void stopAnimation() { animating_ = false; }
    void startAnimation() { animating_ = true; }
    bool isAnimating() const { return animating_; }

    Scheduler* getScheduler() const { return scheduler_.get(); }
    ActionManager* getActionManager() const { return actionManager_.get(); }
    EventDispatcher* getEventDispatcher() const { return eventDispatcher_.get(); }
    InputRouter* getInputRouter() const { return inputRouter_.get(); }

    // One frame: main-thread work, timers, actions, pending scene change,
    // drawing when something changed, release of autoreleased objects.
    void mainLoop(float dt);
    // Draws the running scene to the screen target now.
    void drawScene(bool present = true);
    bool drewLastFrame() const { return drewLastFrame_; }
    unsigned long getFrameCount() const { return frames_; }
    double getTotalTime() const { return totalTime_; }
    // Draws the running scene and writes it as a PNG; the screen is opaque,
    // so the file has no alpha channel.
    bool saveScreenshot(const std::string& path);

    // Drops every scene, listener, timer and action (tests, shutdown).
    void reset();

private:
    friend class Singleton<Director>;
    Director();
    ~Director();
    void applyPendingScene();

    View* view_ = nullptr;
    RenderBackend* backend_ = nullptr;
    double animationInterval_ = 1.0 / 60.0;
    float contentScaleFactor_ = 1.f;
    bool animating_ = true;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<ActionManager> actionManager_;
    std::unique_ptr<EventDispatcher> eventDispatcher_;
    std::unique_ptr<InputRouter> inputRouter_;
    std::vector<Scene*> sceneStack_;  // retained
    Scene* runningScene_ = nullptr;   // retained
    Scene* nextScene_ = nullptr;
    bool cleanupRunningScene_ = false;
    bool drewLastFrame_ = false;
    unsigned idleFrames_ = 0;
    unsigned long frames_ = 0;
    double totalTime_ = 0;
};

}  // namespace engine
