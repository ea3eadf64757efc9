#include "engine/events/InputRouter.h"

#include "engine/core/Director.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/Touch.h"

namespace engine {
namespace {
std::string swipeDirectionForKey(const std::string& key) {
    if (key == "left" || key == "a") return "left";
    if (key == "right" || key == "d") return "right";
    if (key == "up" || key == "w") return "up";
    if (key == "down" || key == "s") return "down";
    return "";
}
}  // namespace

Vec2 InputRouter::toDesign(float x, float y) const {
    View* view = Director::getInstance()->getView();
    return view ? view->frameToDesign(Vec2(x, y)) : Vec2(x, y);
}

void InputRouter::handle(const InputEvent& event) {
    switch (event.type) {
        case InputEvent::Type::TouchDown: touchDown(event.id, toDesign(event.x, event.y)); break;
        case InputEvent::Type::TouchMove: touchMove(event.id, toDesign(event.x, event.y)); break;
        case InputEvent::Type::TouchUp: touchUp(event.id, toDesign(event.x, event.y)); break;
        case InputEvent::Type::TouchCancel: touchCancel(event.id); break;
        case InputEvent::Type::Key: key(event.key); break;
        case InputEvent::Type::Text:
        case InputEvent::Type::Paste:
            if (textHandler) textHandler(event.text);
            break;
        default: break;
    }
}

void InputRouter::touchDown(int id, const Vec2& designPoint) {
    // A touch that never ended (focus lost mid-drag) is cancelled first.
    if (touches_.count(id)) touchCancel(id);
    RefPtr<Touch> touch(new Touch(id, designPoint));
    touch->release();  // RefPtr holds the only reference
    touches_[id] = touch;
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Began, touch.get());
}

void InputRouter::touchMove(int id, const Vec2& designPoint) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    RefPtr<Touch> touch = it->second;
    touch->moveTo(designPoint);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Moved, touch.get());
}

void InputRouter::touchUp(int id, const Vec2& designPoint) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    RefPtr<Touch> touch = it->second;
    touches_.erase(it);
    touch->moveTo(designPoint);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Ended, touch.get());
}

void InputRouter::touchCancel(int id) {
    auto it = touches_.find(id);
    if (it == touches_.end()) return;
    RefPtr<Touch> touch = it->second;
    touches_.erase(it);
    Director::getInstance()->getEventDispatcher()->dispatchTouch(EventDispatcher::TouchPhase::Cancelled,
                                                                 touch.get());
}

void InputRouter::key(const std::string& name) {
    std::string direction = swipeDirectionForKey(name);
    if (direction.empty()) {
        if (keyHandler) keyHandler(name);
        return;
    }
    if (busy_) {
        if (pendingSwipe_.empty()) pendingSwipe_ = direction;
        return;
    }
    swipe(direction);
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
    touchDown(kKeyTouchId, centre);
    touchMove(kKeyTouchId, centre + offset);
    touchUp(kKeyTouchId, centre + offset);
}

void InputRouter::afterFrameUpdate() {
    if (busy_ || pendingSwipe_.empty()) return;
    std::string direction;
    direction.swap(pendingSwipe_);
    swipe(direction);
}

void InputRouter::reset() {
    touches_.clear();
    busy_ = false;
    pendingSwipe_.clear();
}

}  // namespace engine
