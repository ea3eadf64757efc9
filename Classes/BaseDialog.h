// Base of every dialog, and of the layout-backed ones with the standard
// pop-in and pop-out animations.
#pragma once

#include "BaseNode.h"
#include "DialogManager.h"
#include "engine/layout/LayoutReader.h"

namespace engine {
class FiniteTimeAction;
class Sprite;
class EventListenerTouchOneByOne;
}  // namespace engine

namespace kavrel2048 {

class BaseDialog : public BaseNode {
public:
    virtual void show();
    virtual void hide();
    virtual engine::FiniteTimeAction* getShowAnimation() = 0;
    virtual engine::FiniteTimeAction* getHideAnimation() = 0;
    virtual void invokeActionsShowBegan();
    virtual void invokeActionsShowEnded();
    virtual void invokeActionsHideBegan();
    virtual void invokeActionsHideEnded();

    BaseDialog* addActionShowBegin(const DialogAction& action);
    BaseDialog* addActionShowEnd(const DialogAction& action);
    BaseDialog* addActionHideBegin(const DialogAction& action);
    BaseDialog* addActionHideEnd(const DialogAction& action);
    // Buttons of the dialog ignore touches while it is inactive (during its animations).
    void setControlsActive(bool active);
    void cleanup() override;
};

class CusttomDialog : public BaseDialog, public engine::MemberAssigner, public engine::NodeLoadedListener {
public:
    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void onNodeLoaded(engine::Node* node, engine::NodeLoader* loader) override;
    virtual bool dissmisDialogWhenTouchOutSize();

    void onEnter() override;
    void onExit() override;
    void hide() override;
    engine::FiniteTimeAction* getShowAnimation() override;
    engine::FiniteTimeAction* getHideAnimation() override;
    bool isTouchOutSize(engine::Touch* touch) override;
    void onChangeOrientation() override;
    // Closes the dialog without doing what it offers (nothing is sent).
    bool onBackKey() override;

protected:
    engine::Sprite* background = nullptr;
    engine::Node* container = nullptr;
    engine::EventListenerTouchOneByOne* touchListener = nullptr;
};

// Decides which nodes count as buttons for setControlsActive.
bool isDialogButton(engine::Node* node);

}  // namespace kavrel2048
