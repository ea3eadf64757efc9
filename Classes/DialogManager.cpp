#include "DialogManager.h"

#include <algorithm>

#include "BaseDialog.h"
#include "GUtils.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {

DialogManager* DialogManager::getInstance() {
    return engine::Singleton<DialogManager>::get([](DialogManager& m) {
        m.init();
        m.onEnter();
        m.onEnterTransitionDidFinish();
    });
}

// The node is made on first use and then owned by the slot. onEnter is called by hand, since no
// scene does it for a node outside its tree.
engine::Node* DialogManager::holder(engine::RefPtr<engine::Node>& slot) {
    // Timers of dialogs run on nodes of no scene, so pausing the scene never stops them.
    if (!slot) {
        slot.reset(engine::Node::create());
        slot->onEnter();
    }
    return slot.get();
}

// Uses find, so a dialog without callbacks gets no empty entry. Empty std::function objects are
// skipped because calling one throws.
void DialogManager::invoke(ActionMap& map, BaseDialog* dialog) {
    auto it = map.find(dialog);
    if (it == map.end()) return;
    std::vector<DialogAction> actions = it->second;  // an action may add more
    for (const DialogAction& action : actions)
        if (action) action();
}

void DialogManager::invokeActionsShowBegan(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    invoke(showBeganActions, dialog);
}

void DialogManager::invokeActionsShowEnded(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    invoke(showEndedActions, dialog);
}

void DialogManager::invokeActionsHideBegan(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    invoke(hideBeganActions, dialog);
}

void DialogManager::invokeActionsHideEnded(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    invoke(hideEndedActions, dialog);
}

void DialogManager::addActionShowBegin(BaseDialog* dialog, const DialogAction& action) {
    KAVREL_LOG_CALL();
    showBeganActions[dialog].push_back(action);
}

void DialogManager::addActionShowEnd(BaseDialog* dialog, const DialogAction& action) {
    KAVREL_LOG_CALL();
    showEndedActions[dialog].push_back(action);
}

void DialogManager::addActionHideBegin(BaseDialog* dialog, const DialogAction& action) {
    KAVREL_LOG_CALL();
    hideBeganActions[dialog].push_back(action);
}

void DialogManager::addActionHideEnd(BaseDialog* dialog, const DialogAction& action) {
    KAVREL_LOG_CALL();
    hideEndedActions[dialog].push_back(action);
}

void DialogManager::showDialog(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    if (!dialog) return;
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    // Has to come before addChild: the new dialog is not yet under the scene, so it is not among
    // the nodes being paused.
    if (scene) GUtils::pauseAll(scene);
    invokeActionsShowBegan(dialog);
    if (scene) scene->addChild(dialog);
    engine::FiniteTimeAction* animation = dialog->getShowAnimation();
    if (animation) {
        dialog->runAction(animation);
        dialog->setControlsActive(false);
        // The timer fires after this call has returned, so its closure holds a reference that
        // keeps the dialog alive until then.
        engine::RefPtr<BaseDialog> keep(dialog);
        holder(showHolder)
            ->runAction(engine::Sequence::create(engine::DelayTime::create(animation->getDuration()),
                                                 engine::CallFunc::create([keep] {
                                                     keep->invokeActionsShowEnded();
                                                     keep->setControlsActive(true);
                                                     DialogManager::getInstance()->settled.insert(keep.get());
                                                 })));
    } else {
        invokeActionsShowEnded(dialog);
        dialog->setNormalizedPosition(engine::Vec2(0.5f, 0.5f));
        settled.insert(dialog);
    }
    dialogs.push_back(dialog);
}

void DialogManager::hideDialog(BaseDialog* dialog) {
    KAVREL_LOG_CALL();
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    // Only the top dialog can be hidden. With A below B on the stack, hiding A is logged and
    // ignored, while hiding B goes ahead.
    if (dialogs.empty() || dialogs.back() != dialog) {
        KAVREL_LOG_CALL_F(": Not handle..");
        return;
    }
    // Popped before the closing animation starts, so a repeated hide of the same dialog is turned
    // away and back() already names the dialog to resume.
    dialogs.pop_back();
    settled.erase(dialog);
    invokeActionsHideBegan(dialog);
    engine::FiniteTimeAction* animation = dialog->getHideAnimation();
    if (!animation) {
        closeDialog(dialog, scene);
        return;
    }
    dialog->runAction(animation);
    dialog->setControlsActive(false);
    engine::RefPtr<BaseDialog> keep(dialog);
    holder(hideHolder)
        ->runAction(engine::Sequence::create(
            engine::DelayTime::create(animation->getDuration()), engine::CallFunc::create([this, keep] {
                // The running scene is asked for again here, as it may have been replaced during
                // the animation.
                closeDialog(keep.get(), engine::Director::getInstance()->getRunningScene());
            })));
}

// Resumes what lies beneath before the hide-ended callbacks run: a callback that shows another
// dialog pauses the scene again, and a later resume would undo that. The local reference keeps the
// dialog valid through its removal, and forget comes last so the callbacks are still registered
// when they are invoked.
void DialogManager::closeDialog(BaseDialog* dialog, engine::Node* scene) {
    engine::RefPtr<BaseDialog> keep(dialog);
    if (!dialogs.empty()) {
        GUtils::resumeAll(dialogs.back());
    } else if (scene) {
        GUtils::resumeAll(scene);
    }
    dialog->invokeActionsHideEnded();
    dialog->removeFromParentAndCleanup(true);
    forget(dialog);
}

// Takes the dialog out from any depth of the stack, running no callbacks and resuming nothing.
void DialogManager::dropDialog(BaseDialog* dialog) {
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), dialog), dialogs.end());
    forget(dialog);
}

bool DialogManager::isOpen(BaseDialog* dialog) const {
    return settled.count(dialog) != 0 && std::find(dialogs.begin(), dialogs.end(), dialog) != dialogs.end();
}

void DialogManager::forget(BaseDialog* dialog) {
    // A later dialog may be allocated at the same address.
    settled.erase(dialog);
    showBeganActions.erase(dialog);
    showEndedActions.erase(dialog);
    hideBeganActions.erase(dialog);
    hideEndedActions.erase(dialog);
}

}  // namespace kavrel2048
