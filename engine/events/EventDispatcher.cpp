#include "engine/events/EventDispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Node.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace {
// Shared by all dispatchers and raised at each registration, so it tells older from newer
// listeners when node or priority is equal.
unsigned nextListenerOrder = 1;

// One hidden ancestor is enough to hide the node, so the walk goes up to the root.
bool isShownOnStage(const Node* node) {
    if (!node->isRunning()) return false;
    for (const Node* n = node; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return true;
}

// Draw order of every node of the running scene: later means on top.
void numberInDrawOrder(const Node* node, std::unordered_map<const Node*, unsigned>& order, unsigned& next) {
    // The first loop stops at the first child whose z is 0 or more, so the split relies on
    // children being in ascending z. For leaf children at z -1, 0 and 2, the first gets 0, the
    // node itself 1 and the others 2 and 3.
    const auto& kids = node->getChildren();
    size_t i = 0;
    for (; i < kids.size() && kids[i]->getLocalZOrder() < 0; ++i) numberInDrawOrder(kids[i], order, next);
    order[node] = next++;
    for (; i < kids.size(); ++i) numberInDrawOrder(kids[i], order, next);
}
}  // namespace

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
    auto* listener = new EventListenerTouchOneByOne();
    listener->autorelease();
    return listener;
}

EventListenerCustom* EventListenerCustom::create(const std::string& eventName,
                                                 std::function<void(EventCustom*)> callback) {
    auto* listener = new EventListenerCustom();
    listener->eventName_ = eventName;
    listener->callback_ = std::move(callback);
    listener->autorelease();
    return listener;
}

EventDispatcher::~EventDispatcher() {
    for (EventListener* l : listeners_) l->release();
}

void EventDispatcher::add(EventListener* listener) {
    if (listener->registered_) {
        log("EventDispatcher: listener is already registered");
        return;
    }
    // This reference belongs to listeners_; compact() or the destructor gives it back.
    listener->retain();
    listener->registered_ = true;
    listener->order_ = nextListenerOrder++;
    listeners_.push_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
    if (!listener || !node) return;
    listener->node_ = node;
    listener->fixedPriority_ = 0;
    // A node that is not running yet starts its listener paused; resumeEventListenersForTarget()
    // lifts that.
    listener->paused_ = !node->isRunning();
    add(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
    if (!listener) return;
    if (priority == 0) {
        log("EventDispatcher: fixed priority 0 is reserved for the scene graph; using 1");
        // With priority 0 and no node, a touch listener would be looked up in the draw order under
        // a null node, not be found, and hear nothing.
        priority = 1;
    }
    listener->node_ = nullptr;
    listener->fixedPriority_ = priority;
    listener->paused_ = false;
    add(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(const std::string& eventName,
                                                             std::function<void(EventCustom*)> callback) {
    auto* listener = EventListenerCustom::create(eventName, std::move(callback));
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

// Clearing registered_ takes effect immediately, even for a delivery in progress, which tests the
// flag before each call. Taking the listener out of the list waits until no delivery is running.
void EventDispatcher::unregister(EventListener* listener) {
    if (!listener->registered_) return;
    listener->registered_ = false;
    listener->node_ = nullptr;
    needsCompact_ = true;
    if (dispatching_ == 0) compact();
}

void EventDispatcher::compact() {
    if (!needsCompact_) return;
    needsCompact_ = false;
    std::vector<EventListener*> keep;
    std::vector<EventListener*> drop;
    for (EventListener* l : listeners_) (l->registered_ ? keep : drop).push_back(l);
    listeners_.swap(keep);
    // Releasing comes last because destroying a listener also destroys its callbacks and whatever
    // they captured, which may call back into the dispatcher. By then the flag and the list are
    // already up to date.
    for (EventListener* l : drop) l->release();
}

void EventDispatcher::removeEventListener(EventListener* listener) {
    if (listener) unregister(listener);
}

void EventDispatcher::removeEventListenersForTarget(Node* node) {
    // unregister() may compact and so replace listeners_ in the middle of the loop, hence the
    // copy.
    std::vector<EventListener*> copy = listeners_;
    for (EventListener* l : copy)
        if (l->registered_ && l->node_ == node) unregister(l);
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
    std::vector<EventListener*> copy = listeners_;
    for (EventListener* l : copy) {
        if (l->registered_ && l->kind_ == EventListener::Kind::Custom &&
            static_cast<EventListenerCustom*>(l)->eventName_ == eventName)
            unregister(l);
    }
}

void EventDispatcher::removeAllEventListeners() {
    std::vector<EventListener*> copy = listeners_;
    for (EventListener* l : copy) unregister(l);
}

void EventDispatcher::pauseEventListenersForTarget(Node* node) {
    std::vector<EventListener*> copy = listeners_;
    for (EventListener* l : copy) {
        if (!l->registered_ || l->node_ != node || l->paused_) continue;
        l->paused_ = true;
        // A paused listener would never hear the end of a touch it holds.
        if (l->kind_ == EventListener::Kind::TouchOneByOne) {
            auto* touchListener = static_cast<EventListenerTouchOneByOne*>(l);
            if (!touchListener->claimed_.empty()) {
                // Claims are dropped before the callback runs. A listener holding touches 0 and 1
                // gets a single cancel for both, with id -1 and no useful position; that Touch
                // lives on the stack, so the callback must not keep it.
                touchListener->claimed_.clear();
                if (touchListener->onTouchCancelled) {
                    Touch none(-1, Vec2());
                    touchListener->onTouchCancelled(&none, nullptr);
                }
            }
        }
    }
}

// Claims dropped by the pause do not come back: a touch still down stays unheard until its next
// Began.
void EventDispatcher::resumeEventListenersForTarget(Node* node) {
    for (EventListener* l : listeners_)
        if (l->registered_ && l->node_ == node) l->paused_ = false;
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* userData) {
    // All targets share this one event, so user data set by one callback is seen by the next.
    EventCustom event(eventName, userData);
    std::vector<EventListener*> targets;
    for (EventListener* l : listeners_) {
        if (l->kind_ == EventListener::Kind::Custom &&
            static_cast<EventListenerCustom*>(l)->eventName_ == eventName)
            targets.push_back(l);
    }
    // Equal priorities keep their order in listeners_. Listeners attached to a node have priority
    // 0 and so run between the negative and the positive ones.
    std::stable_sort(targets.begin(), targets.end(), [](const EventListener* a, const EventListener* b) {
        return a->fixedPriority_ < b->fixedPriority_;
    });
    ++dispatching_;
    // Keeps each target alive to the end of the loop, even if a callback removes it and drops the
    // last other reference.
    for (EventListener* l : targets) l->retain();
    for (EventListener* l : targets) {
        // Tested at each turn, not when collecting, since an earlier callback may have removed,
        // paused or disabled this one.
        if (l->registered_ && !l->paused_ && l->enabled_) {
            auto* custom = static_cast<EventListenerCustom*>(l);
            if (custom->callback_) custom->callback_(&event);
        }
    }
    for (EventListener* l : targets) l->release();
    --dispatching_;
    // A callback may dispatch again; only the outermost delivery gets to compact.
    if (dispatching_ == 0) compact();
}

std::vector<EventListenerTouchOneByOne*> EventDispatcher::touchListenersInOrder() const {
    std::unordered_map<const Node*, unsigned> drawOrder;
    unsigned next = 0;
    // Nodes outside the running scene get no number, and their listeners are left out below.
    // Without a running scene only fixed-priority listeners remain.
    if (Scene* scene = Director::getInstance()->getRunningScene()) numberInDrawOrder(scene, drawOrder, next);

    std::vector<EventListenerTouchOneByOne*> below, graph, above;
    for (EventListener* l : listeners_) {
        if (l->kind_ != EventListener::Kind::TouchOneByOne || !l->registered_) continue;
        auto* t = static_cast<EventListenerTouchOneByOne*>(l);
        if (l->fixedPriority_ < 0) {
            below.push_back(t);
        } else if (l->fixedPriority_ > 0) {
            above.push_back(t);
        } else if (drawOrder.count(l->node_)) {
            graph.push_back(t);
        }
    }
    auto byPriority = [](const EventListener* a, const EventListener* b) {
        if (a->fixedPriority_ != b->fixedPriority_) return a->fixedPriority_ < b->fixedPriority_;
        return a->order_ < b->order_;
    };
    std::stable_sort(below.begin(), below.end(), byPriority);
    std::stable_sort(above.begin(), above.end(), byPriority);
    // The highest draw number, meaning the topmost node, comes first. On the same node the newest
    // listener wins, the reverse of equal fixed priorities, where the oldest goes first.
    std::stable_sort(graph.begin(), graph.end(), [&](const EventListener* a, const EventListener* b) {
        unsigned oa = drawOrder.at(a->node_), ob = drawOrder.at(b->node_);
        if (oa != ob) return oa > ob;
        return a->order_ > b->order_;
    });
    std::vector<EventListenerTouchOneByOne*> all;
    all.insert(all.end(), below.begin(), below.end());
    all.insert(all.end(), graph.begin(), graph.end());
    all.insert(all.end(), above.begin(), above.end());
    return all;
}

bool EventDispatcher::dispatchTouch(TouchPhase phase, Touch* touch) {
    // The order is settled before any callback, so nodes or listeners added by one take part from
    // the next touch event on.
    std::vector<EventListenerTouchOneByOne*> ordered = touchListenersInOrder();
    ++dispatching_;
    for (auto* l : ordered) l->retain();
    bool claimed = false;
    for (auto* l : ordered) {
        if (!l->registered_ || l->paused_ || !l->enabled_) continue;
        // Fixed-priority listeners have no node and skip the visibility test.
        if (l->node_ && !isShownOnStage(l->node_)) continue;
        auto held = std::find(l->claimed_.begin(), l->claimed_.end(), touch->getId());
        if (phase == TouchPhase::Began) {
            if (held != l->claimed_.end()) l->claimed_.erase(held);  // stale claim of a lost touch
            if (l->onTouchBegan && l->onTouchBegan(touch, nullptr)) {
                // A callback that removed its own listener leaves no claim behind, yet the touch
                // still counts as claimed.
                if (l->registered_) l->claimed_.push_back(touch->getId());
                claimed = true;
                // Listeners further down never see this Began, so they cannot claim the touch and
                // get none of its later phases either.
                if (l->swallow_) break;
            }
            continue;
        }
        // Moves and endings reach only listeners that accepted the Began.
        if (held == l->claimed_.end()) continue;
        claimed = true;
        if (phase == TouchPhase::Moved) {
            if (l->onTouchMoved) l->onTouchMoved(touch, nullptr);
        } else {
            // Erased before the handler runs, because the handler may pause its own node, which
            // clears claimed_ and would invalidate the iterator.
            l->claimed_.erase(held);
            auto& handler = phase == TouchPhase::Ended ? l->onTouchEnded : l->onTouchCancelled;
            if (handler) handler(touch, nullptr);
        }
        if (l->swallow_) break;
    }
    for (auto* l : ordered) l->release();
    --dispatching_;
    if (dispatching_ == 0) compact();
    // Handlers may have changed what is shown, so the scene is marked even when nobody claimed the
    // touch.
    markSceneDirty();
    return claimed;
}

}  // namespace engine
