// Runs actions on their targets each frame, paused and resumed per target.
// Safe against an action that stops itself, its siblings or removes its node.
#pragma once

#include <vector>

#include "engine/actions/Action.h"

namespace engine {

class ActionManager {
public:
    ~ActionManager();

    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActions();
    void removeAllActionsFromTarget(Node* target);
    void removeActionByTag(int tag, Node* target);
    void removeAllActionsByTag(int tag, Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    size_t getNumberOfRunningActions() const;

    void pauseTarget(Node* target);
    void resumeTarget(Node* target);

    void update(float dt);

private:
    struct Entry {
        Action* action;  // retained
        Node* target;    // retained while the entry lives
        bool paused;
        bool removed;
    };
    std::vector<Entry> entries_;
    bool updating_ = false;
    void compact();
};

}  // namespace engine
