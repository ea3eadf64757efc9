#include "GUtils.h"

#include <algorithm>

#include "engine/files/Settings.h"
#include "engine/nodes/Node.h"
#include "engine/runtime/Director.h"
#include "engine/ui/PageView.h"

namespace kavrel2048 {

bool GUtils::isCompleteGame() {
    return engine::Settings::getInstance()->getBoolForKey("KEY_COMPLETE_GAME", false);
}

void GUtils::setCompleteGame(bool complete) {
    engine::Settings::getInstance()->setBoolForKey("KEY_COMPLETE_GAME", complete);
    // Reached in the middle of play (a win, a game over): the frame does not wait for the disk.
    engine::Settings::getInstance()->flushInBackground();
}

float GUtils::getBackgroundScale(engine::Size size) {
    engine::Size win = engine::Director::getInstance()->getWinSize();
    // An empty or unknown picture size gives 1 instead of a division by zero.
    if (size.width <= 0 || size.height <= 0) return 1.f;
    // The larger ratio makes the picture cover the window, cutting off what sticks out. For a
    // window of 384 by 512 and a picture of 768 by 768, the ratios are 0.5 and about 0.67; the
    // second gives 512 by 512.
    return std::max(win.width / size.width, win.height / size.height);
}

engine::ui::PageView* GUtils::addPageView(engine::Node* container) {
    auto* pageView = engine::ui::PageView::create();
    pageView->setName("pageView");
    pageView->setContentSize(container->getContentSize());
    pageView->setIndicatorEnabled(true);
    container->addChild(pageView);
    pageView->setIndicatorIndexNodesTexture("indicator-off.png");
    pageView->setIndicatorIndexNodesColor(engine::Color3B::WHITE);
    pageView->setIndicatorSelectedIndexColor(engine::Color3B(255, 255, 0));
    pageView->setIndicatorSpacing(10.f);
    return pageView;
}

void GUtils::pauseAll(engine::Node* node) {
    doRecursively(node, [](engine::Node* n) { n->pause(); });
}

void GUtils::resumeAll(engine::Node* node) {
    doRecursively(node, [](engine::Node* n) { n->resume(); });
}

std::vector<engine::Node*> GUtils::getDescendant(engine::Node* node) { return getChildren(node); }

void doRecursively(engine::Node* node, const std::function<void(engine::Node*)>& fn) {
    if (!node) return;
    fn(node);
    // The list is copied after fn has run on the parent, so changes to it during the walk do not
    // disturb the loop. The pointers are not retained, so fn must not destroy siblings still to be
    // visited.
    std::vector<engine::Node*> children = node->getChildren();
    for (engine::Node* child : children) doRecursively(child, fn);
}

std::vector<engine::Node*> getChildren(engine::Node* node) {
    std::vector<engine::Node*> list;
    if (!node) return list;
    for (engine::Node* child : node->getChildren()) {
        list.push_back(child);
        std::vector<engine::Node*> below = getChildren(child);
        // Descendants go in front of all found so far, so the order is not that of the tree: A
        // with child A1, then B with child B1, gives B1, A1, A, B.
        list.insert(list.begin(), below.begin(), below.end());
    }
    return list;
}

}  // namespace kavrel2048
