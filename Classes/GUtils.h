// Small helpers shared by the screens: the completed-game flag, the scale of
// full-window pictures, pausing whole node trees, and listing descendants.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/Types.h"

namespace engine {
class Node;
}

namespace kavrel2048 {

class GUtils {
public:
    static bool isCompleteGame();
    static void setCompleteGame(bool complete);
    static float getBackgroundScale(engine::Size size);
    static void pauseAll(engine::Node* node);
    static void resumeAll(engine::Node* node);
    static std::vector<engine::Node*> getDescendant(engine::Node* node);
};

void doRecursively(engine::Node* node, const std::function<void(engine::Node*)>& fn);
std::vector<engine::Node*> getChildren(engine::Node* node);

}  // namespace kavrel2048
