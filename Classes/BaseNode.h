// Base of every game display node: lays itself out again whenever the
// orientation changes, and drops the custom-event listeners it registered
// when it leaves the stage.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/events/EventListener.h"
#include "engine/nodes/Node.h"

namespace kavrel2048 {

class PlayTarget;

class BaseNode : public engine::Node {
public:
    virtual void initialize() = 0;
    virtual void onChangeOrientation() = 0;
    virtual bool isTouchOutSize(engine::Touch* touch);
    // The back key (Escape, the phone's back key, the gamepad's B) while
    // this is the topmost screen or dialog. False: it means nothing here.
    virtual bool onBackKey() { return false; }
    // The game this screen shows, when it shows one.
    virtual PlayTarget* playTarget() { return nullptr; }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;

    void addEventListener(const std::string& name, const std::function<void(engine::EventCustom*)>& callback);

protected:
    std::vector<engine::EventListener*> listeners;
};

}  // namespace kavrel2048
