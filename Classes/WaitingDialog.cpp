#include "WaitingDialog.h"

#include <new>

#include "BaseScreen.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {

WaitingDialog* WaitingDialog::create() {
    return engine::initAutoreleased(new (std::nothrow) WaitingDialog());
}

WaitingDialog* WaitingDialog::dialog() {
    KAVREL_LOG_CALL();
    return dynamic_cast<WaitingDialog*>(GReaderUtils::openNode("WaitingDialog"));
}

bool WaitingDialog::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (CusttomDialog::onAssignMember(target, memberName, node)) return true;
    if (target != this || memberName != "circle") return false;
    circle = dynamic_cast<engine::Sprite*>(node);
    // A circle node of another type is logged yet still counts as handled; the dialog then works
    // without a spin.
    if (!circle) logMissingMember(__FILE__, "WaitingDialog::onAssignMember", __LINE__);
    return true;
}

void WaitingDialog::initialize() {
    KAVREL_LOG_CALL();
    // Registered while loading, so the spinner starts before any caller's show-ended action.
    addActionShowEnd([this] {
        if (circle)
            circle->runAction(engine::RepeatForever::create(engine::RotateBy::create(kTurnTime, kTurnAngle)));
    });
}

bool WaitingDialog::dissmisDialogWhenTouchOutSize() { return false; }

void WaitingDialog::onEnter() {
    CusttomDialog::onEnter();
    // Only a dialog that can be given up on takes outside taps.
    if (cancelListener_ || !cancelAction_) return;
    cancelListener_ = engine::EventListenerTouchOneByOne::create();
    cancelListener_->onTouchBegan = [this](engine::Touch* touch, engine::EventCustom*) {
        // cancel() empties the action but leaves this listener in place, so later taps are tested
        // again and let through.
        if (!cancelAction_ || !isTouchOutSize(touch)) return false;
        cancel();
        return true;
    };
    engine::Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(
        cancelListener_, this);
}

void WaitingDialog::onExit() {
    CusttomDialog::onExit();
    if (cancelListener_)
        engine::Director::getInstance()->getEventDispatcher()->removeEventListener(cancelListener_);
    cancelListener_ = nullptr;
}

void WaitingDialog::hide() {
    cancel();
    CusttomDialog::hide();
}

void WaitingDialog::cancel() {
    KAVREL_LOG_CALL();
    // Once: the request it ends answers later, and a second tap must not end another.
    std::function<void()> action = std::move(cancelAction_);
    // A moved-from std::function has an unspecified state, so it is emptied before the action
    // runs; an action that calls hide() or cancel() then finds nothing to run twice.
    cancelAction_ = nullptr;
    if (action) action();
}

engine::FiniteTimeAction* WaitingDialog::getShowAnimation() { return engine::DelayTime::create(kEdgeDelay); }

engine::FiniteTimeAction* WaitingDialog::getHideAnimation() { return engine::DelayTime::create(kEdgeDelay); }

}  // namespace kavrel2048
