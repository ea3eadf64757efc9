// Listeners: single-touch (with swallowing) and custom events by name.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Ref.h"

namespace engine {

class Node;
class Touch;

class EventCustom {
public:
    explicit EventCustom(std::string name, void* userData = nullptr)
        : name_(std::move(name)), userData_(userData) {}
    const std::string& getEventName() const { return name_; }
    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

private:
    std::string name_;
    // Carried as a bare pointer: the event neither copies nor frees it, so the sender must keep
    // the data alive during the dispatch.
    void* userData_;
};

// Holds the registration state that EventDispatcher, as a friend, writes and reads; the callbacks
// live in the subclasses.
class EventListener : public Ref {
public:
    enum class Kind { TouchOneByOne, Custom };
    Kind getKind() const { return kind_; }
    bool isPaused() const { return paused_; }
    // Sets the flag alone. Unlike pauseEventListenersForTarget(), it neither drops held touches
    // nor calls onTouchCancelled.
    void setPaused(bool paused) { paused_ = paused; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isRegistered() const { return registered_; }
    // Null for fixed-priority listeners and again after removal.
    Node* getSceneGraphNode() const { return node_; }
    int getFixedPriority() const { return fixedPriority_; }

protected:
    explicit EventListener(Kind kind) : kind_(kind) {}

private:
    friend class EventDispatcher;
    Kind kind_;
    bool paused_ = false;
    bool enabled_ = true;
    bool registered_ = false;
    Node* node_ = nullptr;
    // Stays 0 for listeners attached to a node; the sign places the others before or after the
    // scene graph.
    int fixedPriority_ = 0;
    unsigned order_ = 0;
};

class EventListenerTouchOneByOne : public EventListener {
public:
    static EventListenerTouchOneByOne* create();
    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }

    // Returning true claims the touch, and without this callback a listener never gets the later
    // phases. The dispatcher passes null as the event in all four callbacks.
    std::function<bool(Touch*, EventCustom*)> onTouchBegan;
    std::function<void(Touch*, EventCustom*)> onTouchMoved;
    std::function<void(Touch*, EventCustom*)> onTouchEnded;
    std::function<void(Touch*, EventCustom*)> onTouchCancelled;

private:
    EventListenerTouchOneByOne() : EventListener(Kind::TouchOneByOne) {}
    friend class EventDispatcher;
    bool swallow_ = false;
    // Ids of the touches held: added on an accepted Began, removed at Ended or Cancelled, and
    // emptied when the node is paused.
    std::vector<int> claimed_;
};

class EventListenerCustom : public EventListener {
public:
    static EventListenerCustom* create(const std::string& eventName,
                                       std::function<void(EventCustom*)> callback);
    const std::string& getEventName() const { return eventName_; }

private:
    EventListenerCustom() : EventListener(Kind::Custom) {}
    friend class EventDispatcher;
    std::string eventName_;
    std::function<void(EventCustom*)> callback_;
};

}  // namespace engine
