#include "BaseDialog.h"

#include "BaseScreen.h"
#include "GUtils.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/ImageButton.h"

namespace kavrel2048 {

// A null node gives false, because dynamic_cast of a null pointer yields null.
bool isDialogButton(engine::Node* node) {
    return dynamic_cast<engine::ui::Button*>(node) || dynamic_cast<engine::ui::ControlButton*>(node) ||
           dynamic_cast<engine::ui::ImageButton*>(node);
}

void BaseDialog::show() {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->showDialog(this);
}

void BaseDialog::hide() {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->hideDialog(this);
}

void BaseDialog::invokeActionsShowBegan() { DialogManager::getInstance()->invokeActionsShowBegan(this); }
void BaseDialog::invokeActionsShowEnded() { DialogManager::getInstance()->invokeActionsShowEnded(this); }
void BaseDialog::invokeActionsHideBegan() { DialogManager::getInstance()->invokeActionsHideBegan(this); }
void BaseDialog::invokeActionsHideEnded() { DialogManager::getInstance()->invokeActionsHideEnded(this); }

// Returns the dialog, as the other three add methods do, so that several actions can be chained in
// one expression.
BaseDialog* BaseDialog::addActionShowBegin(const DialogAction& action) {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->addActionShowBegin(this, action);
    return this;
}

BaseDialog* BaseDialog::addActionShowEnd(const DialogAction& action) {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->addActionShowEnd(this, action);
    return this;
}

BaseDialog* BaseDialog::addActionHideBegin(const DialogAction& action) {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->addActionHideBegin(this, action);
    return this;
}

BaseDialog* BaseDialog::addActionHideEnd(const DialogAction& action) {
    KAVREL_LOG_CALL();
    DialogManager::getInstance()->addActionHideEnd(this, action);
    return this;
}

void BaseDialog::cleanup() {
    // The manager is told first, while the base class has not yet cleaned up the node.
    DialogManager::getInstance()->dropDialog(this);
    BaseNode::cleanup();
}

void BaseDialog::setControlsActive(bool active) {
    KAVREL_LOG_CALL_F(": active = %d.", active ? 1 : 0);
    // Walks the descendants, not just the direct children, so buttons nested in containers are
    // reached too. Other nodes are left as they are.
    for (engine::Node* node : GUtils::getDescendant(this)) {
        if (!isDialogButton(node)) continue;
        if (active) {
            node->resume();
        } else {
            node->pause();
        }
    }
}

// False means that the target or the name is not handled here. A known name returns true even if
// the node is missing or of the wrong type; the member is then null and a warning is logged, so
// users of these members must check them.
bool CusttomDialog::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (target != this) return false;
    if (memberName == "background") {
        background = dynamic_cast<engine::Sprite*>(node);
        if (!background) logMissingMember(__FILE__, "CusttomDialog::onAssignMember", __LINE__);
        return true;
    }
    if (memberName == "container") {
        container = node;
        if (!container) logMissingMember(__FILE__, "CusttomDialog::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void CusttomDialog::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    KAVREL_LOG_CALL();
    // Subclass setup runs before the placement, so onChangeOrientation can rely on what initialize
    // prepared.
    initialize();
    onChangeOrientation();
}

bool CusttomDialog::dissmisDialogWhenTouchOutSize() { return true; }

void CusttomDialog::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    // The second test keeps a repeated entry from registering another listener while one is still
    // held.
    if (!dissmisDialogWhenTouchOutSize() || touchListener) return;
    touchListener = engine::EventListenerTouchOneByOne::create();
    // The result decides whether this listener claims the touch: true outside the container, false
    // inside it. Capturing `this` relies on onExit removing the listener.
    touchListener->onTouchBegan = [this](engine::Touch* touch, engine::EventCustom*) {
        return isTouchOutSize(touch);
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        touchListener, this);
}

void CusttomDialog::onExit() {
    KAVREL_LOG_CALL();
    BaseNode::onExit();
    if (touchListener)
        engine::Director::getInstance()->getEventDispatcher()->removeEventListener(touchListener);
    // Clearing the pointer lets the next onEnter create a new listener; otherwise its guard would
    // skip the registration.
    touchListener = nullptr;
}

bool CusttomDialog::onBackKey() {
    // The call is virtual, so a subclass's own hide runs here.
    hide();
    return true;
}

void CusttomDialog::hide() {
    KAVREL_LOG_CALL();
    BaseDialog::hide();
    for (engine::Node* child : getChildren()) {
        // Only the first colour layer among the direct children is faded. Its 0.06 s is far
        // shorter than the 0.42 s of getHideAnimation.
        if (auto* dim = dynamic_cast<engine::LayerColor*>(child)) {
            dim->runAction(engine::FadeTo::create(0.06f, 0));
            break;
        }
    }
}

engine::FiniteTimeAction* CusttomDialog::getShowAnimation() {
    // The start scale is set as soon as this is called, not when the returned action runs. From
    // 0.6 the dialog grows past full size to 1.2, then settles at 1.0, in 0.35 s altogether.
    setScale(0.6f);
    return engine::Sequence::create(engine::ScaleTo::create(0.2f, 1.2f),
                                    engine::ScaleTo::create(0.15f, 1.0f));
}

engine::FiniteTimeAction* CusttomDialog::getHideAnimation() {
    return engine::Sequence::create(engine::ScaleTo::create(0.2f, 1.2f), engine::ScaleTo::create(0.22f, 0.f));
}

// The bounding box is in the coordinates of the container's parent, so the touch is converted to
// that space before the test. Without a container or a parent no touch counts as outside.
bool CusttomDialog::isTouchOutSize(engine::Touch* touch) {
    if (!container || !container->getParent()) return false;
    engine::Vec2 p = container->getParent()->convertToNodeSpace(touch->getLocation());
    return !container->getBoundingBox().containsPoint(p);
}

void CusttomDialog::onChangeOrientation() {
    KAVREL_LOG_CALL();
    engine::Size win = engine::Director::getInstance()->getWinSize();
    // A 720 x 1280 window puts the dialog at (360, 640).
    setPosition(win.width / 2.f, win.height / 2.f);
}

}  // namespace kavrel2048
