// The busy indicator shown while a social-network request is on its way:
// a spinning circle, no pop animation, closed by whoever opened it. An
// opener that can give up on its request sets a cancel action: a tap outside
// the dialog (or cancel()) runs it once, and the opener's request then ends
// the usual way, which closes the dialog.
#pragma once

#include <functional>

#include "BaseDialog.h"
#include "GReaderUtils.h"

namespace engine {
class Sprite;
}

namespace kavrel2048 {

class WaitingDialog : public CusttomDialog {
public:
    static constexpr float kEdgeDelay = 0.2f;
    static constexpr float kTurnTime = 0.5f;
    static constexpr float kTurnAngle = 359.f;

    static WaitingDialog* create();
    static WaitingDialog* dialog();

    bool onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) override;
    void initialize() override;
    bool dissmisDialogWhenTouchOutSize() override;
    void onEnter() override;
    void onExit() override;
    void setCancelAction(std::function<void()> action) { cancelAction_ = std::move(action); }
    // The player gave up waiting (a tap outside, the back key).
    void cancel();
    // Closing it before its request has answered (the back key closes
    // dialogs) gives up on the request too, so nothing is left waiting.
    void hide() override;
    engine::FiniteTimeAction* getShowAnimation() override;
    engine::FiniteTimeAction* getHideAnimation() override;

protected:
    engine::Sprite* circle = nullptr;

private:
    std::function<void()> cancelAction_;
    engine::EventListenerTouchOneByOne* cancelListener_ = nullptr;
};

KAVREL_DECLARE_LOADER(WaitingDialog)

}  // namespace kavrel2048
