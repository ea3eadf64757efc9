#include "KeyboardControl.h"

#include <algorithm>
#include <cmath>

#include "BaseDialog.h"
#include "BaseNode.h"
#include "DialogManager.h"
#include "GUtils.h"
#include "MessageBoxLayer.h"
#include "PlayAssistant.h"
#include "PlayTarget.h"
#include "engine/events/InputRouter.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {
namespace {

bool isBackKey(const engine::KeyPress& press) {
    return press.plain() && (press.key == "escape" || press.key == "gamepad b");
}

std::optional<Direction> directionOf(const std::string& move) {
    if (move == "left") return Direction::Left;
    if (move == "right") return Direction::Right;
    if (move == "up") return Direction::Up;
    if (move == "down") return Direction::Down;
    return std::nullopt;
}

// Shift is not looked at with Ctrl+Z, but it rules out the plain U.
bool isUndoKey(const engine::KeyPress& press) {
    return (press.ctrl && !press.alt && press.key == "z") ||
           (press.plain() && !press.shift && press.key == "u");
}

// The top dialog when it is on the running scene: a screen pushed over the
// play scene covers the dialogs open there.
BaseDialog* topDialogOnStage() {
    const auto& open = DialogManager::getInstance()->getDialogs();
    if (open.empty()) return nullptr;
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    // Just the last dialog in the list is looked at. If its parent is another scene the answer is
    // null, and the running screen gets the key.
    return open.back()->getParent() == scene ? open.back() : nullptr;
}

// The screen of the running scene that answers the back key.
BaseNode* runningScreen() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene) return nullptr;
    for (engine::Node* child : scene->getChildren())
        if (auto* screen = dynamic_cast<BaseNode*>(child)) {
            // Dialogs and message boxes are children of the scene too, and their callers deal with
            // them before asking for the screen.
            if (!dynamic_cast<BaseDialog*>(screen) && !dynamic_cast<MessageBoxLayer*>(screen)) return screen;
        }
    return nullptr;
}

// A dialog's scene is paused under it, so only the button's own pause counts
// (a dialog's buttons are paused while it opens and closes).
bool shownAndAnswering(engine::Node* node) {
    // One hidden ancestor is enough to hide the button.
    for (engine::Node* n = node; n; n = n->getParent())
        if (!n->isVisible()) return false;
    return node->isRunning() && !node->isPaused();
}

bool onScreen(engine::Node* node) {
    engine::Director* director = engine::Director::getInstance();
    const engine::Vec2 origin = director->getVisibleOrigin();
    const engine::Size visible = director->getVisibleSize();
    const engine::Rect screen(origin.x, origin.y, visible.width, visible.height);
    const engine::Size size = node->getContentSize();
    const engine::Vec2 centre = node->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
    // The centre decides: a button partly cut off by the edge still counts while its centre is on
    // screen, and that is the point pressFocused() touches.
    return screen.containsPoint(centre);
}

engine::Vec2 worldCentre(engine::Node* node) {
    const engine::Size size = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(size.width / 2.f, size.height / 2.f));
}

// What the focus moves within: the topmost thing that takes touches.
engine::Node* focusRoot() {
    if (MessageBoxLayer* box = MessageBoxLayer::top()) return box;
    if (BaseDialog* dialog = topDialogOnStage()) return dialog;
    BaseNode* screen = runningScreen();
    if (PlayTarget* play = screen ? screen->playTarget() : nullptr) {
        if (engine::Node* over = play->overlay()) return over;
    }
    return screen;
}

constexpr int kFocusTouchId = 1001;
constexpr float kRingWidth = 4.f;
constexpr float kRingGap = 4.f;
// Blue stands out on both the cream panels and the brown screens.
const engine::Color4B kRingColour(35, 115, 215, 255);

}  // namespace

std::vector<engine::Node*> KeyboardControl::focusableButtons() {
    std::vector<engine::Node*> out;
    engine::Node* root = focusRoot();
    if (!root) return out;
    for (engine::Node* node : GUtils::getDescendant(root))
        if (isDialogButton(node) && shownAndAnswering(node) && onScreen(node)) out.push_back(node);
    // Reading order: rows from the top, then left to right.
    std::stable_sort(out.begin(), out.end(), [](engine::Node* a, engine::Node* b) {
        const engine::Vec2 pa = worldCentre(a), pb = worldCentre(b);
        if (std::fabs(pa.y - pb.y) > 8.f) return pa.y > pb.y;
        return pa.x < pb.x;
    });
    return out;
}

// focused_ may point to a node that no longer exists. It is compared by address with the present
// buttons and never followed until it has been found among them.
engine::Node* KeyboardControl::focused() const {
    const std::vector<engine::Node*> buttons = focusableButtons();
    return std::find(buttons.begin(), buttons.end(), focused_) != buttons.end() ? focused_ : nullptr;
}

// Steps through the buttons in a ring. The list is built anew for each step, since buttons come
// and go between key presses.
void KeyboardControl::moveFocus(int step) {
    const std::vector<engine::Node*> buttons = focusableButtons();
    if (buttons.empty()) {
        focused_ = nullptr;
        hideRing();
        return;
    }
    auto it = std::find(buttons.begin(), buttons.end(), focused_);
    const int count = static_cast<int>(buttons.size());
    int index;
    if (it == buttons.end()) {
        // Without a valid focus, a forward step starts at the first button and a backward step at
        // the last.
        index = step > 0 ? 0 : count - 1;
    } else {
        // The added count keeps the remainder from going negative: with 3 buttons, a step of -1
        // from index 0 gives (-1 % 3 + 3) % 3 = 2.
        index = ((static_cast<int>(it - buttons.begin()) + step) % count + count) % count;
    }
    focused_ = buttons[static_cast<size_t>(index)];
    placeRing();
}

bool KeyboardControl::pressFocused() {
    engine::Node* button = focused();
    if (!button) return false;
    // Taken before the touch, because the press may remove the button.
    const engine::Vec2 at = worldCentre(button);
    engine::InputRouter* input = engine::Director::getInstance()->getInputRouter();
    input->touchDown(kFocusTouchId, at);
    input->touchUp(kFocusTouchId, at);
    // What the press opened may have other buttons; the ring follows on the next Tab.
    if (!focused()) hideRing();
    return true;
}

void KeyboardControl::placeRing() {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    if (!scene || !focused_) return;
    if (!ring_) {
        ring_.reset(engine::Node::create());
        ring_->setName("focusRing");
        for (int i = 0; i < 4; ++i) ring_->addChild(engine::LayerColor::create(kRingColour, 1, 1));
    }
    if (ring_->getParent() != scene) {
        ring_->removeFromParent();
        scene->addChild(ring_.get(), MessageBoxLayer::kZOrder + 10);
    }
    // The button's box in the scene, a little larger.
    const engine::Size size = focused_->getContentSize();
    engine::Vec2 a = focused_->convertToWorldSpace(engine::Vec2());
    engine::Vec2 b = focused_->convertToWorldSpace(engine::Vec2(size.width, size.height));
    const float left = std::min(a.x, b.x) - kRingGap, right = std::max(a.x, b.x) + kRingGap;
    const float bottom = std::min(a.y, b.y) - kRingGap, top = std::max(a.y, b.y) + kRingGap;
    const float w = right - left, h = top - bottom;
    const auto& bars = ring_->getChildren();
    const engine::Rect rects[4] = {{left, bottom, w, kRingWidth},
                                   {left, top - kRingWidth, w, kRingWidth},
                                   {left, bottom, kRingWidth, h},
                                   {right - kRingWidth, bottom, kRingWidth, h}};
    bool moved = !ring_->isVisible();
    for (size_t i = 0; i < 4 && i < bars.size(); ++i) {
        const engine::Vec2 at = bars[i]->getPosition();
        const engine::Size was = bars[i]->getContentSize();
        moved = moved || at.x != rects[i].origin.x || at.y != rects[i].origin.y ||
                was.width != rects[i].size.width || was.height != rects[i].size.height;
        bars[i]->setPosition(rects[i].origin);
        bars[i]->setContentSize(rects[i].size);
    }
    ring_->setVisible(true);
    if (moved) engine::markSceneDirty();
}

void KeyboardControl::followFocus() {
    if (!ring_ || !ring_->isVisible()) return;
    // The focused button may have scrolled off with its page, been hidden or
    // gone with its screen: the ring goes with it rather than stand round
    // whatever came in its place.
    if (focused())
        placeRing();
    else
        hideRing();
}

void KeyboardControl::hideRing() {
    // A redraw is asked for only when the ring was in fact showing.
    if (ring_ && ring_->isVisible()) {
        ring_->setVisible(false);
        engine::markSceneDirty();
    }
}

KeyboardControl* KeyboardControl::getInstance() {
    static KeyboardControl* instance = new KeyboardControl();  // lives for the process
    return instance;
}

void KeyboardControl::install() {
    moveBusy_ = false;
    pendingMove_.reset();
    focused_ = nullptr;
    if (ring_) ring_->removeFromParent();
    ring_.reset();
    engine::Director* director = engine::Director::getInstance();
    director->getInputRouter()->keyHandler = [this](const engine::KeyPress& press) { handle(press); };
    director->getScheduler()->schedule([this](float) { followFocus(); }, this, 0.f, false, "focusRing");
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

PlayTarget* KeyboardControl::activeBoard() {
    if (engine::Director::getInstance()->hasPendingScene()) return nullptr;
    if (MessageBoxLayer::top() || !DialogManager::getInstance()->getDialogs().empty()) return nullptr;
    BaseNode* screen = runningScreen();
    PlayTarget* play = screen ? screen->playTarget() : nullptr;
    if (!play || play->overlay()) return nullptr;
    return play;
}

void KeyboardControl::handle(const engine::KeyPress& press) {
    if (handleAssistantKey(press)) return;
    if (isBackKey(press)) {
        back();
        return;
    }
    const bool pressKey = press.plain() && !press.shift &&
                          (press.key == "return" || press.key == "space" || press.key == "gamepad a");
    if (press.key == "tab" && !press.ctrl && !press.alt) {
        moveFocus(press.shift ? -1 : 1);
        return;
    }
    if (MessageBoxLayer* box = MessageBoxLayer::top()) {
        // A message box takes every other key; Enter, Space and the gamepad's A close it.
        if (pressKey) box->close();
        return;
    }
    if (pressKey) {
        pressFocused();
        return;
    }
    PlayTarget* board = activeBoard();
    const std::string direction = moveFor(press);
    if (board && !direction.empty()) {
        hideRing();
        move(*directionOf(direction));
        return;
    }
    // Where there is no board, the arrows and the D-pad move the focus.
    const bool arrow = press.key == "left" || press.key == "right" || press.key == "up" ||
                       press.key == "down" || press.key.rfind("gamepad ", 0) == 0;
    if (!board && arrow && !direction.empty()) {
        moveFocus(direction == "left" || direction == "up" ? -1 : 1);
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

bool KeyboardControl::handleAssistantKey(const engine::KeyPress& press) {
    PlayTarget* board = activeBoard();
    PlayAssistant* assistant = nullptr;
    BaseNode* screen = runningScreen();
    for (PlayTarget* play : {board, screen ? screen->playTarget() : nullptr})
        if (!assistant && play) assistant = PlayAssistant::of(play->playView());
    if (!assistant) return false;
    const bool plain = press.plain() && !press.shift;
    const bool autoplayKey = plain && (press.key == "p" || press.key == "gamepad x");
    // Every other key takes the board back from the solver, and does what it does.
    if (!autoplayKey) assistant->handBack();
    if (!board) return false;
    if (autoplayKey) {
        assistant->toggleAutoplay();
        return true;
    }
    if (plain && (press.key == "h" || press.key == "gamepad y")) {
        assistant->requestHint();
        return true;
    }
    return false;
}

void KeyboardControl::move(Direction direction) {
    if (moveBusy_) {
        if (!pendingMove_) pendingMove_ = direction;
        return;
    }
    if (PlayTarget* board = activeBoard()) board->playMove(direction);
}

void KeyboardControl::setMoveBusy(bool busy) {
    moveBusy_ = busy;
    if (busy || !pendingMove_) return;
    const Direction direction = *pendingMove_;
    pendingMove_.reset();
    // Only onto a board that still takes moves (not over a dialog opened meanwhile).
    if (activeBoard()) move(direction);
}

// Offers the key to the topmost taker and does not pass it further down. A dialog that refuses it
// therefore does not let the screen beneath react.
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
