// Small helpers shared by the screens: the completed-game flag, the scale of
// full-window pictures, pausing whole node trees, listing descendants, and
// the paged views of the menu and the tutorial.
#pragma once

#include <functional>
#include <vector>

#include "engine/core/Types.h"

namespace engine {
class Node;
namespace ui {
class PageView;
}
}  // namespace engine

namespace kavrel2048 {

class GUtils {
public:
    static bool isCompleteGame();
    static void setCompleteGame(bool complete);
    static float getBackgroundScale(engine::Size size);
    static void pauseAll(engine::Node* node);
    static void resumeAll(engine::Node* node);
    static std::vector<engine::Node*> getDescendant(engine::Node* node);
    // An empty page view added to `container` and as large, with the
    // game's page dots: white, the current one yellow.
    static engine::ui::PageView* addPageView(engine::Node* container);
};

void doRecursively(engine::Node* node, const std::function<void(engine::Node*)>& fn);
std::vector<engine::Node*> getChildren(engine::Node* node);

}  // namespace kavrel2048
