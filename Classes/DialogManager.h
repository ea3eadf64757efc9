// Shows and hides every dialog: keeps the stack of open dialogs, pauses
// what lies beneath them, runs their opening and closing animations and the
// callbacks attached to the four edges of a dialog's life.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/core/Singleton.h"
#include "engine/nodes/Node.h"

namespace kavrel2048 {

class BaseDialog;
using DialogAction = std::function<void()>;

class DialogManager : public engine::Node {
public:
    static DialogManager* getInstance();

    void showDialog(BaseDialog* dialog);
    void hideDialog(BaseDialog* dialog);
    void addActionShowBegin(BaseDialog* dialog, const DialogAction& action);
    void addActionShowEnd(BaseDialog* dialog, const DialogAction& action);
    void addActionHideBegin(BaseDialog* dialog, const DialogAction& action);
    void addActionHideEnd(BaseDialog* dialog, const DialogAction& action);

    virtual void invokeActionsShowBegan(BaseDialog* dialog);
    virtual void invokeActionsShowEnded(BaseDialog* dialog);
    virtual void invokeActionsHideBegan(BaseDialog* dialog);
    virtual void invokeActionsHideEnded(BaseDialog* dialog);

    const std::vector<BaseDialog*>& getDialogs() const { return dialogs; }
    // On the stack with its opening animation over (its buttons answer).
    bool isOpen(BaseDialog* dialog) const;
    // A dialog cleaned up with its scene (the scene was replaced while it was
    // open) leaves the stack, so it is never resumed or hidden afterwards.
    void dropDialog(BaseDialog* dialog);

private:
    friend class engine::Singleton<DialogManager>;
    DialogManager() = default;
    using ActionMap = std::map<BaseDialog*, std::vector<DialogAction>>;
    void invoke(ActionMap& map, BaseDialog* dialog);
    void closeDialog(BaseDialog* dialog, engine::Node* scene);
    void forget(BaseDialog* dialog);
    engine::Node* holder(engine::RefPtr<engine::Node>& slot);

    ActionMap showBeganActions;
    ActionMap showEndedActions;
    ActionMap hideBeganActions;
    ActionMap hideEndedActions;
    std::vector<BaseDialog*> dialogs;
    std::set<BaseDialog*> settled;  // opening animation over
    engine::RefPtr<engine::Node> showHolder;
    engine::RefPtr<engine::Node> hideHolder;
};

}  // namespace kavrel2048
