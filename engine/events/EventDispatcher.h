// Delivers touches and custom events to listeners. Touch listeners attached
// to a node run topmost node first and pause with it; fixed-priority ones run
// below 0 before and above 0 after the scene graph. Listeners may add or
// remove listeners (themselves included) while an event is being delivered.
#pragma once

#include <string>
#include <vector>

#include "engine/events/EventListener.h"

namespace engine {

class Node;
class Touch;

class EventDispatcher {
public:
    ~EventDispatcher();

    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    void addEventListenerWithFixedPriority(EventListener* listener, int priority);
    // Custom-event listener with fixed priority 1 (never paused with a node).
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                std::function<void(EventCustom*)> callback);
    void removeEventListener(EventListener* listener);
    void removeEventListenersForTarget(Node* node);
    void removeCustomEventListeners(const std::string& eventName);
    void removeAllEventListeners();
    void pauseEventListenersForTarget(Node* node);
    void resumeEventListenersForTarget(Node* node);

    void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);

    enum class TouchPhase { Began, Moved, Ended, Cancelled };
    // Answers whether some listener claimed the touch (for Began).
    bool dispatchTouch(TouchPhase phase, Touch* touch);

    size_t listenerCount() const { return listeners_.size(); }

private:
    std::vector<EventListener*> listeners_;  // retained
    int dispatching_ = 0;
    bool needsCompact_ = false;
    void add(EventListener* listener);
    void unregister(EventListener* listener);
    void compact();
    std::vector<EventListenerTouchOneByOne*> touchListenersInOrder() const;
};

}  // namespace engine
