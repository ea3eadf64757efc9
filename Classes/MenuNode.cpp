#include "MenuNode.h"

#include "AnalyticManager.h"
#include "EventNaming.h"
#include "FacebookHandler.h"
#include "FeedbackDialog.h"
#include "MainPlayScene.h"
#include "SoundManager.h"
#include "StatisticScreen.h"
#include "TutorialScreen.h"
#include "engine/actions/Action.h"
#include "engine/actions/ActionManager.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {
namespace {

// The play scene hides the menu when it hears this.
const char* const kHideMenuEvent = "evenhideMenu";
// Long enough for the menu's 0.42 s closing animation to finish first.
constexpr float kNewGameDelay = 0.45f;

using Handler = void (MenuNode::*)(engine::Ref*, engine::ui::ControlEvent);

// Clears this page's earlier TouchUpInside target before adding the new one, so binding a button
// again does not make one press run its handler twice. The lambda holds the page as a plain
// pointer and does not keep it alive.
void bind(MenuNode* page, engine::ui::ControlButton* button, Handler handler) {
    if (!button) return;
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

void playButtonSound() { SoundManager::getInstance()->playSound(SoundId::ButtonTouch); }

void dispatch(const char* event) {
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(event);
}

}  // namespace

MenuNode* MenuNode::create() { return engine::initAutoreleased(new (std::nothrow) MenuNode()); }

// Builds the page from the layout named "MenuNode"; the result is null if the root node of that
// layout has another type, so callers must check it.
MenuNode* MenuNode::node() {
    KAVREL_LOG_CALL();
    return dynamic_cast<MenuNode*>(GReaderUtils::openNode("MenuNode"));
}

// The base class gets the first chance to claim a name, then names meant for another target are
// refused. Returning true means the name was dealt with here, even if the node turned out to have
// the wrong type.
bool MenuNode::onAssignMember(engine::Ref* target, const std::string& memberName, engine::Node* node) {
    if (BaseMenuNode::onAssignMember(target, memberName, node)) return true;
    if (target != this) return false;
    struct Member {
        const char* name;
        engine::ui::ControlButton** field;
    };
    // Each entry pairs a layout name with the address of the field to fill, so one loop serves all
    // the buttons. The names must match those in the layout exactly.
    const Member members[] = {
        {"btnKeepGoing", &btnKeepGoing},
        {"btnNewGame", &btnNewGame},
        {"btnHowToPlay", &btnHowToPlay},
        {"btnRate", &btnRate},
        {"btnStatistic", &btnStatistic},
        {"btnSoundOn", &btnSoundOn},
        {"btnSoundOff", &btnSoundOff},
        {"btnLoginShortcut", &btnLoginShortcut},
        {"btnLogoutShortcut", &btnLogoutShortcut},
    };
    for (const Member& member : members) {
        if (memberName != member.name) continue;
        *member.field = dynamic_cast<engine::ui::ControlButton*>(node);
        // A node of another type leaves the field null. That is logged and not fatal, since the
        // page then works without that button.
        if (!*member.field) logMissingMember(__FILE__, "MenuNode::onAssignMember", __LINE__);
        return true;
    }
    return false;
}

void MenuNode::initialize() {
    KAVREL_LOG_CALL();
    bind(this, btnKeepGoing, &MenuNode::onKeepGoingClicked);
    bind(this, btnNewGame, &MenuNode::onNewGameClicked);
    bind(this, btnHowToPlay, &MenuNode::onHowToPlayClicked);
    bind(this, btnRate, &MenuNode::onRateClicked);
    bind(this, btnStatistic, &MenuNode::onStatisticClicked);
    // Both sound buttons share one handler, which tells them apart by the sender.
    bind(this, btnSoundOn, &MenuNode::onSoundClicked);
    bind(this, btnSoundOff, &MenuNode::onSoundClicked);
    bind(this, btnLoginShortcut, &MenuNode::onLoginClicked);
    bind(this, btnLogoutShortcut, &MenuNode::onLogoutClicked);
    updateUI();
}

void MenuNode::onEnter() {
    KAVREL_LOG_CALL();
    BaseNode::onEnter();
    // Login can also change from outside this page, so both events refresh the shortcuts while the
    // page is up.
    addEventListener(EventNaming::FacebookLogin, [this](engine::EventCustom*) { updateUI(); });
    addEventListener(EventNaming::FacebookLogout, [this](engine::EventCustom*) { updateUI(); });
}

// Shows one button of each pair and hides the other. With sound on and nobody logged in, for
// example, btnSoundOn and btnLoginShortcut are visible while btnSoundOff and btnLogoutShortcut are
// hidden.
void MenuNode::updateUI() {
    KAVREL_LOG_CALL();
    bool soundOn = SoundManager::getInstance()->soundEnable();
    setShown(btnSoundOn, soundOn);
    setShown(btnSoundOff, !soundOn);
    bool loggedIn = FacebookHandler::getInstance()->isLogin();
    setShown(btnLoginShortcut, !loggedIn);
    setShown(btnLogoutShortcut, loggedIn);
}

void MenuNode::onKeepGoingClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickKeepGoing");
    playButtonSound();
    dispatch(kHideMenuEvent);
}

void MenuNode::onNewGameClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickNewGame");
    playButtonSound();
    engine::Director* director = engine::Director::getInstance();
    engine::Scene* scene = director->getRunningScene();
    if (!scene) return;
    // Three steps: hide the menu, wait 0.45 s, then swap the scene. The sequence is attached to
    // the running scene and not to this page, so the countdown does not depend on the menu page,
    // which is being closed meanwhile.
    auto* sequence =
        engine::Sequence::create(engine::CallFunc::create([] { dispatch(kHideMenuEvent); }),
                                 engine::DelayTime::create(kNewGameDelay), engine::CallFunc::create([] {
                                     // If no new scene can be made, the current one simply stays.
                                     if (engine::Scene* fresh = MainPlayScene::createScene(false))
                                         engine::Director::getInstance()->replaceScene(fresh);
                                 }));
    // The scene is paused under the menu; added unpaused, the countdown runs anyway.
    director->getActionManager()->addAction(sequence, scene, false);
}

void MenuNode::onHowToPlayClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickHowToPlay");
    playButtonSound();
    // Pushed, not replaced, so the paused game stays underneath and is there again when the
    // tutorial is left.
    if (engine::Scene* scene = TutorialScreen::scene(true)) engine::Director::getInstance()->pushScene(scene);
}

void MenuNode::onRateClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickFeedback");
    playButtonSound();
    if (FeedbackDialog* dialog = FeedbackDialog::dialog()) dialog->show();
}

void MenuNode::onStatisticClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    AnalyticManager::LogEvent("ClickStatistic");
    playButtonSound();
    if (engine::Scene* scene = StatisticScreen::scene()) engine::Director::getInstance()->pushScene(scene);
}

// The button pressed shows the current state, so pressing btnSoundOn turns sound off, and any
// other sender turns it on. The logged event names the new state, not the button. Both buttons are
// hidden first so that the two are never left showing together.
void MenuNode::onSoundClicked(engine::Ref* sender, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    setShown(btnSoundOn, false);
    setShown(btnSoundOff, false);
    if (sender == btnSoundOn) {
        AnalyticManager::LogEvent("ClickSoundOff");
        SoundManager::getInstance()->setSoundEnable(false);
        setShown(btnSoundOff, true);
        return;
    }
    AnalyticManager::LogEvent("ClickSoundOn");
    SoundManager::getInstance()->setSoundEnable(true);
    setShown(btnSoundOn, true);
    // Only now, so the player hears that sound is back.
    playButtonSound();
}

void MenuNode::onLoginClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    playButtonSound();
    // The login finishes later, so the callback holds a counted reference; updateUI then still has
    // a live page to work on even if the menu was closed while waiting.
    engine::RefPtr<MenuNode> self(this);
    FacebookHandler::getInstance()->loginWaiting([self] { self->updateUI(); });
}

void MenuNode::onLogoutClicked(engine::Ref*, engine::ui::ControlEvent) {
    KAVREL_LOG_CALL();
    playButtonSound();
    FacebookHandler::getInstance()->logout();
    updateUI();
    engine::Device::showMessageBox(
        "Logout successfully",
        "Login " + FacebookHandler::getInstance()->networkName() + " to see your friends ranking");
}

}  // namespace kavrel2048
