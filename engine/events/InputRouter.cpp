#include "engine/events/InputRouter.h"

#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"
#include "engine/runtime/Director.h"

namespace engine {

// Peels modifiers off the front until none is left. "ctrl++" loses "ctrl+" and leaves "+", where
// the plus at position 0 ends the loop.
KeyPress KeyPress::parse(const std::string& spec) {
    KeyPress press;
    std::string rest = spec;
    // A lone "+" (or one at the end, "ctrl++") is the key itself.
    for (size_t plus = rest.find('+'); plus != std::string::npos && plus > 0 && plus + 1 < rest.size();
         plus = rest.find('+')) {
        const std::string modifier = rest.substr(0, plus);
        if (modifier == "ctrl") {
            press.ctrl = true;
        } else if (modifier == "alt") {
            press.alt = true;
        } else if (modifier == "shift") {
            press.shift = true;
        } else {
            // An unknown prefix stays in the key: "ctrl+foo+a" gives ctrl with the key "foo+a".
            break;
        }
        rest = rest.substr(plus + 1);
    }
    press.key = rest;
    return press;
}

Vec2 InputRouter::toDesign(float x, float y) const {
    View* view = Director::getInstance()->getView();
    // Without a view the point passes through unscaled and with y not turned over.
    return view ? view->frameToDesign(Vec2(x, y)) : Vec2(x, y);
}

void InputRouter::handle(const InputEvent& event) {
    switch (event.type) {
        case InputEvent::Type::TouchDown:
            touchDown(event.id, toDesign(event.x, event.y));
            break;
        case InputEvent::Type::TouchMove:
            touchMove(event.id, toDesign(event.x, event.y));
            break;
        case InputEvent::Type::TouchUp:
            touchUp(event.id, toDesign(event.x, event.y));
            break;
        case InputEvent::Type::TouchCancel:
            touchCancel(event.id);
            break;
        case InputEvent::Type::Key:
            key(event.keyPress());
            break;
        case InputEvent::Type::Text:
        case InputEvent::Type::Paste:
            if (textHandler) textHandler(event.text);
            break;
        default:
            break;
    }
}

void InputRouter::touchDown(int id, const Vec2& designPoint) {
    // A touch that never ended (focus lost mid-drag) is cancelled first.
    if (touches_.count(id)) touchCancel(id);
    RefPtr<Touch> touch = makeRef<Touch>(id, designPoint);
    // Stored before the dispatch, so a callback can already move or cancel this touch by its id.
    touches_[id] = touch;
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Began,
                                                                 touch.get());
}

void InputRouter::touchMove(int id, const Vec2& designPoint) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    // A reference of its own keeps the touch alive if a callback cancels it or calls reset(),
    // which removes the map entry.
    RefPtr<Touch> touch = it->second;
    touch->moveTo(designPoint);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Moved,
                                                                 touch.get());
}

void InputRouter::touchUp(int id, const Vec2& designPoint) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    RefPtr<Touch> touch = it->second;
    // Removed before the dispatch, so a callback may start a new touch with the same id without
    // this one being cancelled as unfinished.
    touches_.erase(it);
    touch->moveTo(designPoint);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Ended,
                                                                 touch.get());
}

// Carries no new point: listeners see the touch where it last was.
void InputRouter::touchCancel(int id) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    RefPtr<Touch> touch = it->second;
    touches_.erase(it);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Cancelled,
                                                                 touch.get());
}

void InputRouter::key(const KeyPress& press) {
    if (press.key.empty()) return;
    if (focusKeyHandler) {
        // Copied: the field may give up the focus (and this handler) while it runs.
        auto field = focusKeyHandler;
        if (field(press)) return;
    }
    if (keyHandler) keyHandler(press);
}

void InputRouter::swipe(const std::string& direction) {
    Director* director = Director::getInstance();
    Size win = director->getWinSize();
    Vec2 centre = director->getVisibleOrigin() + Vec2(win.width / 2.f, win.height / 2.f);
    Vec2 offset;
    if (direction == "left") offset = Vec2(-kKeySwipeDistance, 0);
    if (direction == "right") offset = Vec2(kKeySwipeDistance, 0);
    if (direction == "up") offset = Vec2(0, kKeySwipeDistance);
    if (direction == "down") offset = Vec2(0, -kKeySwipeDistance);
    // An unknown direction leaves the offset at zero and sends no touch at all.
    if (offset == Vec2()) return;
    // A separate id keeps the drag from cancelling the mouse, which is touch 0. In a 480x320
    // window with visible origin (0, 0), "left" goes from (240, 160) to (180, 160).
    touchDown(kKeyTouchId, centre);
    touchMove(kKeyTouchId, centre + offset);
    touchUp(kKeyTouchId, centre + offset);
}

// Forgets the touches without sending Cancelled, so listeners are not told. Later moves and ups
// for those ids are ignored, and a claim left in a listener goes when it is offered a new Began
// with that id.
void InputRouter::reset() { touches_.clear(); }

}  // namespace engine
