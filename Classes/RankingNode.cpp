#include "RankingNode.h"

#include <new>

#include "AnalyticManager.h"
#include "EventNaming.h"
#include "FacebookHandler.h"
#include "FriendRankingScreen.h"
#include "SoundManager.h"
#include "engine/core/Log.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {
namespace {

using Handler = void (RankingNode::*)(engine::Ref*, engine::ui::ControlEvent);

void bind(RankingNode* page, engine::ui::ControlButton* button, Handler handler) {
    if (!button) return;
    // Removing the page's earlier handler first keeps a second initialize from making one tap act
    // twice.
    button->removeTargetWithActionForControlEvents(page, engine::ui::ControlEvent::TouchUpInside);
    button->addTargetWithActionForControlEvents(
        page,
        [page, handler](engine::Ref* sender, engine::ui::ControlEvent event) {
            (page->*handler)(sender, event);
        },
        engine::ui::ControlEvent::TouchUpInside);
}

void setShown(engine::Node* node, bool shown) {
    if (node) node->setVisible(shown);
}

void pushRanking() {
    if (engine::Scene* scene = FriendRankingScreen::scene())
        engine::Director::getInstance()->pushScene(scene);
}

}  // namespace

RankingNode* RankingNode::create() { return engine::initAutoreleased(new (std::nothrow) RankingNode()); }

RankingNode* RankingNode::node() {
    KAVREL_LOG_CALL();
    return dynamic_cast<RankingNode*>(GReaderUtils::openNode("RankingNode"));
}

bool RankingNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseMenuNode::onAssignMember(target, memberName, node)) return true;
    // Names meant for another target are declined, so only this page's own members are filled.
    if (target != this) return false;
    if (memberName == "btnLogin" || memberName == "btnViewRanking") {
        // A reference to the pointer, so the assignment below writes the member itself.
        auto*& field = memberName == "btnLogin" ? btnLogin : btnViewRanking;
        field = dynamic_cast<engine::ui::ControlButton*>(node);
        if (!field) logMissingMember(__FILE__, "RankingNode::onAssignMember", __LINE__);
        // The name counts as handled even when the node has the wrong type. For example, a sprite
        // named btnLogin leaves the field null and is logged, and bind and setShown then pass over
        // it.
        return true;
    }
    if (memberName == "spriteTxtLogin" || memberName == "spriteTxtViewRanking") {
        auto*& field = memberName == "spriteTxtLogin" ? spriteTxtLogin : spriteTxtViewRanking;
        field = dynamic_cast<engine::Sprite*>(node);
        if (!field) logMissingMember(__FILE__, "RankingNode::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void RankingNode::initialize() {
    KAVREL_LOG_CALL();
    bind(this, btnLogin, &RankingNode::onLoginClicked);
    bind(this, btnViewRanking, &RankingNode::onViewRankingClicked);
    updateUI();
}

void RankingNode::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    addEventListener(EventNaming::FacebookLogin, [this](engine::EventCustom*) { updateUI(); });
    addEventListener(EventNaming::FacebookLogout, [this](engine::EventCustom*) { updateUI(); });
}

void RankingNode::updateUI() {
    KAVREL_LOG_CALL();
    bool loggedIn = FacebookHandler::getInstance()->isLogin();
    setShown(btnViewRanking, loggedIn);
    setShown(spriteTxtViewRanking, loggedIn);
    setShown(btnLogin, !loggedIn);
    setShown(spriteTxtLogin, !loggedIn);
}

void RankingNode::onLoginClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickLogin");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    // The callback holds a counted reference, so the page outlives a login that takes longer than
    // the menu stays open, and updateUI has a live object to work on. pushRanking needs no page.
    engine::RefPtr<RankingNode> self(this);
    FacebookHandler::getInstance()->loginWaiting([self] { self->updateUI(); }, pushRanking);
}

void RankingNode::onViewRankingClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickViewRanking");
    SoundManager::getInstance()->playSound(SoundId::ButtonTouch);
    pushRanking();
}

}  // namespace kavrel2048
