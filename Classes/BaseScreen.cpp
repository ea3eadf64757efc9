#include "BaseScreen.h"

#include "GUtils.h"
#include "OrientationManager.h"
#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {
namespace {

// Shared by screens and menu pages: "background" must be a sprite, "container" a node.
bool assignBaseMember(engine::Node* self, engine::Ref* target, const std::string& name, engine::Node* node,
                      engine::Sprite*& background, engine::Node*& container, const char* callback) {
    // The members come in as references, so the helper writes straight into the caller's fields. A
    // known name counts as handled even when its node is null or the background is no sprite; the
    // field is then null and a warning is logged.
    if (target != self) return false;
    if (name == "background") {
        background = dynamic_cast<engine::Sprite*>(node);
        if (!background) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    if (name == "container") {
        container = node;
        if (!container) logMissingMember(__FILE__, callback, __LINE__);
        return true;
    }
    return false;
}

}  // namespace

void logMissingMember(const char* file, const char* callback, int line) {
    // Despite the wording this only logs, and execution carries on with the null member.
    engine::logWarning("Assertion failed: member is null (%s, %s, line %d)", file, callback, line);
}

bool BaseScreen::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    return assignBaseMember(this, target, memberName, node, background, container,
                            "BaseScreen::onAssignMember");
}

void BaseScreen::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    KAVREL_LOG_CALL();
    initialize();
    onChangeOrientation();
}

void BaseScreen::onChangeOrientation() {
    KAVREL_LOG_CALL();
    bool landscape = OrientationManager::getInstance()->getOrientation() == OrientationType::Landscape;
    engine::Size win = engine::Director::getInstance()->getWinSize();
    if (background) {
        // In landscape the picture is given a quarter turn about the window's centre. The content
        // size passed for scaling is the sprite's own and does not include this turn.
        background->setRotation(landscape ? 90.f : 0.f);
        background->setPosition(win.width / 2.f, win.height / 2.f);
        background->setScale(GUtils::getBackgroundScale(background->getContentSize()));
    }
    // Only the size follows the window; the container's position is left alone.
    if (container) container->setContentSize(win);
}

bool BaseMenuNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    return assignBaseMember(this, target, memberName, node, background, container,
                            "BaseMenuNode::onAssignMember");
}

void BaseMenuNode::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    KAVREL_LOG_CALL();
    initialize();
    onChangeOrientation();
}

void BaseMenuNode::onChangeOrientation() {
    KAVREL_LOG_CALL();
    // The position is a fraction of the parent's size: in a parent 600 wide, 0.5 means x = 300.
    setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
}

bool BaseMenuNode::isTouchOutSize(engine::Touch* touch) {
    if (!container || !container->getParent()) return false;
    // The bounding box is expressed in the parent's space, so the touch must be converted to it as
    // well.
    engine::Vec2 p = container->getParent()->convertToNodeSpace(touch->getLocation());
    return !container->getBoundingBox().containsPoint(p);
}

}  // namespace kavrel2048
