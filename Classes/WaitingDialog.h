// The busy indicator shown while a social-network request is on its way:
// a spinning circle, no pop animation, closed only by whoever opened it.
#pragma once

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
    engine::FiniteTimeAction* getShowAnimation() override;
    engine::FiniteTimeAction* getHideAnimation() override;

protected:
    engine::Sprite* circle = nullptr;
};

KAVREL_DECLARE_LOADER(WaitingDialog)

}  // namespace kavrel2048
