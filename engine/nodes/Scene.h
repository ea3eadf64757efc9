// Root of a screen: a node the size of the window, anchored at the origin.
#pragma once

#include "engine/nodes/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Scene* create();
    bool init() override;
};

// A full-window node that children are laid out on (the game's screens).
class Layer : public Node {
public:
    static Layer* create();
    bool init() override;
};

}  // namespace engine
