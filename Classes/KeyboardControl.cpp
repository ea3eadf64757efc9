#include "KeyboardControl.h"

#include "BaseDialog.h"
#include "BaseNode.h"
#include "CongratScene.h"
#include "DialogManager.h"
#include "MainPlayScene.h"
#include "MessageBoxLayer.h"
#include "ScoreScene.h"
#include "engine/core/Director.h"
#include "engine/events/InputRouter.h"
#include "engine/nodes/Scene.h"

namespace kavrel2048 {
namespace {

bool isBackKey(const engine::KeyPress& press) {
    return press.plain() && (press.key == "escape" || press.key == "gamepad b");
}

bool isUndoKey(const engine::KeyPress& press) {
    return (press.ctrl && !press.alt && press.key == "z") || (press.plain() && !press.shift && press.key == "u");
}

// The top dialog when it is on the running scene: a screen pushed over the
// play scene covers the dialogs open there.
BaseDialog* topDialogOnStage() {
    const auto& open = DialogManager::getInstance()->getDialogs();
    if (open.empty()) return nullptr;
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return open.back()->getParent() == scene ? open.back() : nullptr;
}

// The screen of the running scene that answers the back key.
BaseNode* runningScreen() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    for (engine::Node* child : scene->getChildren())
        if (auto* screen = dynamic_cast<BaseNode*>(child)) {
            if (!dynamic_cast<BaseDialog*>(screen) && !dynamic_cast<MessageBoxLayer*>(screen)) return screen;
        }
    return nullptr;
}

}  // namespace

KeyboardControl* KeyboardControl::getInstance() {
    static KeyboardControl* instance = new KeyboardControl();  // lives for the process
    return instance;
}

void KeyboardControl::install() {
    moveBusy_ = false;
    pendingMove_.clear();
    engine::Director::getInstance()->getInputRouter()->keyHandler = [this](const engine::KeyPress& press) {
        handle(press);
    };
}

std::string KeyboardControl::moveFor(const engine::KeyPress& press) {
    if (!press.plain() || press.shift) return "";
    const std::string& k = press.key;
    if (k == "left" || k == "a" || k == "gamepad left") return "left";
    if (k == "right" || k == "d" || k == "gamepad right") return "right";
    if (k == "up" || k == "w" || k == "gamepad up") return "up";
    if (k == "down" || k == "s" || k == "gamepad down") return "down";
    return "";
}

MainPlayScene* KeyboardControl::activeBoard() {
    if (engine::Director::getInstance()->hasPendingScene()) return nullptr;
    if (MessageBoxLayer::top() || !DialogManager::getInstance()->getDialogs().empty()) return nullptr;
    auto* play = dynamic_cast<MainPlayScene*>(runningScreen());
    if (!play) return nullptr;
    for (engine::Node* child : play->getChildren())
        if (dynamic_cast<ScoreScene*>(child) || dynamic_cast<CongratScene*>(child)) return nullptr;
    return play;
}

void KeyboardControl::handle(const engine::KeyPress& press) {
    if (isBackKey(press)) {
        back();
        return;
    }
    if (MessageBoxLayer* box = MessageBoxLayer::top()) {
        // A message box takes every key; Enter, Space and the gamepad's A close it too.
        if (press.plain() && (press.key == "return" || press.key == "space" || press.key == "gamepad a"))
            box->close();
        return;
    }
    MainPlayScene* board = activeBoard();
    const std::string direction = moveFor(press);
    if (board && !direction.empty()) {
        move(direction);
        return;
    }
    if (board && isUndoKey(press)) {
        board->Undo();
        return;
    }
    if (board && press.plain() && press.key == "gamepad start") {
        board->cbMenuClick();
        return;
    }
}

void KeyboardControl::move(const std::string& direction) {
    if (moveBusy_) {
        if (pendingMove_.empty()) pendingMove_ = direction;
        return;
    }
    engine::Director::getInstance()->getInputRouter()->swipe(direction);
}

void KeyboardControl::setMoveBusy(bool busy) {
    moveBusy_ = busy;
    if (busy || pendingMove_.empty()) return;
    std::string direction;
    direction.swap(pendingMove_);
    // Only onto a board that still takes moves (not over a dialog opened meanwhile).
    if (activeBoard()) move(direction);
}

bool KeyboardControl::back() {
    // The screen is already changing; a second press must not leave the next one too.
    if (engine::Director::getInstance()->hasPendingScene()) return false;
    if (MessageBoxLayer* box = MessageBoxLayer::top()) {
        box->close();
        return true;
    }
    if (BaseDialog* top = topDialogOnStage()) {
        // Like its buttons, a dialog still opening does not answer yet.
        return DialogManager::getInstance()->isOpen(top) && top->onBackKey();
    }
    BaseNode* screen = runningScreen();
    return screen && screen->onBackKey();
}

}  // namespace kavrel2048
