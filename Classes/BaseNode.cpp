#include "BaseNode.h"

#include "EventNaming.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {

bool BaseNode::isTouchOutSize(engine::Touch*) { return false; }

void BaseNode::onEnter() {
    engine::Node::onEnter();
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    listeners.push_back(
        dispatcher->addCustomEventListener(EventNaming::UpdateOrientation, [this](engine::EventCustom*) {
            // Every listening node runs this loop, so onChangeOrientation must bear repetition:
            // with two such children directly in the scene, each is laid out three times per
            // event, once by each loop and once by its own call below.
            if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene()) {
                // Children may re-lay themselves out by adding or removing nodes.
                std::vector<engine::Node*> children = scene->getChildren();
                for (engine::Node* child : children) {
                    if (auto* base = dynamic_cast<BaseNode*>(child)) base->onChangeOrientation();
                }
            }
            onChangeOrientation();
        }));
}

void BaseNode::onEnterTransitionDidFinish() {
    engine::Node::onEnterTransitionDidFinish();
    onChangeOrientation();
}

void BaseNode::onExit() {
    engine::Node::onExit();
    auto* dispatcher = engine::Director::getInstance()->getEventDispatcher();
    // The callbacks capture `this`, so none may stay registered after the node has left.
    for (engine::EventListener* listener : listeners) dispatcher->removeEventListener(listener);
    listeners.clear();
}

void BaseNode::addEventListener(const std::string& name,
                                const std::function<void(engine::EventCustom*)>& callback) {
    KAVREL_LOG_CALL();
    listeners.push_back(
        engine::Director::getInstance()->getEventDispatcher()->addCustomEventListener(name, callback));
}

}  // namespace kavrel2048
