#include "engine/actions/ActionManager.h"

#include <cstddef>

#include "engine/core/Log.h"
#include "engine/nodes/Node.h"

namespace engine {

// Entries are never erased while actions step: a step may remove, add or stop
// anything, so removal only marks the entry and compact() sweeps afterwards.

ActionManager::~ActionManager() {
    std::vector<Entry> all;
    all.swap(entries_);
    for (Entry& entry : all) {
        entry.action->release();
        entry.target->release();
    }
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (!action || !target) {
        log("ActionManager::addAction: needs an action and a target");
        return;
    }
    for (const Entry& entry : entries_) {
        if (!entry.removed && entry.action == action) {
            log("ActionManager::addAction: action is already running");
            return;
        }
    }
    action->retain();
    target->retain();
    entries_.push_back(Entry{action, target, paused, false});
    // Started now so relative actions measure from where the node is when it
    // was asked to move, even if the first step comes a frame later.
    action->startWithTarget(target);
}

void ActionManager::removeAction(Action* action) {
    if (!action) return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.removed || entry.action != action) continue;
        entry.removed = true;
        action->stop();
        break;
    }
    if (!updating_) compact();
}

void ActionManager::removeAllActions() {
    // Index loop: a stop() may add entries and move the vector.
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].removed) continue;
        entries_[i].removed = true;
        entries_[i].action->stop();
    }
    if (!updating_) compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
    if (!target) return;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].removed || entries_[i].target != target) continue;
        entries_[i].removed = true;
        entries_[i].action->stop();
    }
    if (!updating_) compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        if (entry.removed || entry.target != target || entry.action->getTag() != tag) continue;
        entry.removed = true;
        entry.action->stop();
        break;
    }
    if (!updating_) compact();
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].removed || entries_[i].target != target || entries_[i].action->getTag() != tag)
            continue;
        entries_[i].removed = true;
        entries_[i].action->stop();
    }
    if (!updating_) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    for (const Entry& entry : entries_) {
        if (!entry.removed && entry.target == target && entry.action->getTag() == tag) return entry.action;
    }
    return nullptr;
}

size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    size_t count = 0;
    for (const Entry& entry : entries_) {
        if (!entry.removed && entry.target == target) ++count;
    }
    return count;
}

size_t ActionManager::getNumberOfRunningActions() const {
    size_t count = 0;
    for (const Entry& entry : entries_) {
        if (!entry.removed) ++count;
    }
    return count;
}

void ActionManager::pauseTarget(Node* target) {
    for (Entry& entry : entries_) {
        if (entry.target == target) entry.paused = true;
    }
}

void ActionManager::resumeTarget(Node* target) {
    for (Entry& entry : entries_) {
        if (entry.target == target) entry.paused = false;
    }
}

void ActionManager::update(float dt) {
    if (updating_) {
        logWarning("ActionManager::update: called from inside an action, ignored");
        return;
    }
    updating_ = true;
    // Actions added during this pass land past `count` and first step next frame.
    const size_t count = entries_.size();
    for (size_t i = 0; i < count; ++i) {
        if (entries_[i].removed || entries_[i].paused) continue;
        Action* action = entries_[i].action;
        Node* target = entries_[i].target;
        // Our own hold, so the action and its node outlive whatever the step does.
        action->retain();
        target->retain();
        action->step(dt);
        if (!entries_[i].removed && action->isDone()) {
            entries_[i].removed = true;
            action->stop();
        }
        action->release();
        target->release();
    }
    updating_ = false;
    compact();
}

void ActionManager::compact() {
    // In place: most frames end a handful of actions out of many.
    size_t kept = 0;
    std::vector<Entry> dead;
    for (const Entry& entry : entries_) {
        if (entry.removed)
            dead.push_back(entry);
        else
            entries_[kept++] = entry;
    }
    if (dead.empty()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    // Releasing may destroy nodes and actions whose destructors call back in;
    // the list is already consistent by then.
    for (Entry& entry : dead) {
        entry.action->release();
        entry.target->release();
    }
}

}  // namespace engine
