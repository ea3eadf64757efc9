#include "MoreGameNode.h"

#include <new>

#include "AnalyticManager.h"
#include "SoundManager.h"
#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/runtime/Device.h"
#include "platform/AppConfig.h"

namespace kavrel2048 {

MoreGameNode* MoreGameNode::create() { return engine::initAutoreleased(new (std::nothrow) MoreGameNode()); }

MoreGameNode* MoreGameNode::node() {
    KAVREL_LOG_CALL();
    return dynamic_cast<MoreGameNode*>(GReaderUtils::openNode("MoreGameNode"));
}

std::string MoreGameNode::LinkMoreGames() { return platform::AppConfig::get().storeUrl; }

// A btnMoreGames node of the wrong type is logged and leaves the field null, yet the name still
// counts as handled; initialize then skips the binding.
bool MoreGameNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseMenuNode::onAssignMember(target, memberName, node)) return true;
    if (target != this || memberName != "btnMoreGames") return false;
    btnMoreGames = dynamic_cast<engine::ui::ControlButton*>(node);
    if (!btnMoreGames) logMissingMember(__FILE__, "MoreGameNode::onAssignMember", __LINE__);
    return true;
}

void MoreGameNode::initialize() {
    KAVREL_LOG_CALL();
    if (!btnMoreGames) return;
    // Removing the old target first keeps a repeated initialize from binding the handler twice.
    btnMoreGames->removeTargetWithActionForControlEvents(this, engine::ui::ControlEvent::TouchUpInside);
    btnMoreGames->addTargetWithActionForControlEvents(
        this,
        [this](engine::Ref* sender, engine::ui::ControlEvent event) { onMoreGamesClicked(sender, event); },
        engine::ui::ControlEvent::TouchUpInside);
}

void MoreGameNode::onMoreGamesClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickMoreGames");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // Offline, the player gets a message and no address is opened. The press has already been
    // logged and heard by then.
    if (platform::AppConfig::get().offline) {
        engine::Device::showMessageBox("More games", platform::AppConfig::offlineMessage());
        return;
    }
    runAction(engine::Sequence::create(engine::DelayTime::create(kOpenDelay), engine::CallFunc::create([] {
                                           // The address is read when the 0.3 s delay ends, not at
                                           // the press.
                                           engine::Device::openUrl(LinkMoreGames());
                                       })));
}

}  // namespace kavrel2048
