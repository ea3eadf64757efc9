/*
 * Combines a title label and one background per state into a button that reports touches as
 * control events. Changes of size, margins or background go through relayout(), which sizes and
 * centres the children and ends in refresh(); changes of text, colour or enabled state call
 * refresh() directly. refresh() applies the look of getState(), falling back to the Normal entries
 * where a state has none of its own. The touch methods let Widget update the press first, then
 * compare it with what was known before and pass the resulting event to sendActions().
 */
#include "engine/ui/ControlButton.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/events/Touch.h"

namespace engine {
namespace ui {

namespace {
constexpr float kZoom = 1.1f;
}

ControlButton::ControlButton() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    touchEnabled_ = true;
}

ControlButton* ControlButton::create() {
    auto* button = new ControlButton();
    button->autorelease();
    return button;
}

ControlButton* ControlButton::create(const std::string& title, const std::string& fontFile, float fontSize) {
    Label* label = Label::createWithTTF(title, fontFile, fontSize);
    if (!label) {
        logWarning("ControlButton: cannot open font \"%s\"", fontFile.c_str());
        return nullptr;
    }
    return create(label, nullptr);
}

ControlButton* ControlButton::create(Scale9Sprite* background) { return create(nullptr, background); }

ControlButton* ControlButton::create(Label* title, Scale9Sprite* background) {
    ControlButton* button = create();
    if (title) {
        button->title_ = title;
        // The label's own text and colour become the Normal entries before any layout runs,
        // because refresh() writes the stored values back into the label and would otherwise blank
        // it. The colour's alpha is not stored.
        button->titles_[ControlState::Normal] = title->getString();
        Color4B c = title->getTextColor();
        button->titleColors_[ControlState::Normal] = Color3B(c.r, c.g, c.b);
        button->addChild(title, 1);
    }
    if (background) button->setBackgroundSpriteForState(background, ControlState::Normal);
    button->relayout();
    return button;
}

// Splits the mask into single events and keeps at most one binding per target and event: a mask of
// two events gives two bindings, and binding the same pair again replaces its handler. The loop
// ends after TouchCancel, so an event with a higher bit would need a new limit.
void ControlButton::addTargetWithActionForControlEvents(Ref* target, Handler handler, ControlEvent events) {
    for (unsigned bit = 1; bit != 0 && bit <= static_cast<unsigned>(ControlEvent::TouchCancel); bit <<= 1) {
        auto event = static_cast<ControlEvent>(bit);
        if (!hasEvent(events, event)) continue;
        auto same = std::find_if(bindings_.begin(), bindings_.end(),
                                 [&](const Binding& b) { return b.target == target && b.event == event; });
        if (same != bindings_.end()) {
            same->handler = handler;
        } else {
            bindings_.push_back(Binding{target, event, handler});
        }
    }
}

// Drops the target's bindings for the events in the mask; its bindings for other events stay.
void ControlButton::removeTargetWithActionForControlEvents(Ref* target, ControlEvent events) {
    bindings_.erase(
        std::remove_if(bindings_.begin(), bindings_.end(),
                       [&](const Binding& b) { return b.target == target && hasEvent(events, b.event); }),
        bindings_.end());
}

void ControlButton::sendActions(ControlEvent event) {
    // Handlers may bind, unbind or remove the button itself.
    std::vector<Handler> handlers;
    // Handlers are copied out first, so a change to bindings_ made by one of them cannot upset the
    // loop and counts from the next event on.
    for (const Binding& b : bindings_)
        if (b.event == event && b.handler) handlers.push_back(b.handler);
    if (handlers.empty()) return;
    // Holds the button until the last handler has returned, even if an earlier one removed it.
    RefPtr<ControlButton> keep(this);
    for (auto& handler : handlers) handler(this, event);
}

void ControlButton::setTitleForState(const std::string& title, ControlState state) {
    titles_[state] = title;
    refresh();
}

// A state without its own title uses the Normal one, and with neither the result is empty. A title
// set to an empty string counts as its own and does not fall back.
std::string ControlButton::getTitleForState(ControlState state) const {
    auto it = titles_.find(state);
    if (it != titles_.end()) return it->second;
    it = titles_.find(ControlState::Normal);
    return it != titles_.end() ? it->second : std::string();
}

void ControlButton::setTitleColorForState(const Color3B& color, ControlState state) {
    titleColors_[state] = color;
    refresh();
}

Color3B ControlButton::getTitleColorForState(ControlState state) const {
    auto it = titleColors_.find(state);
    if (it != titleColors_.end()) return it->second;
    it = titleColors_.find(ControlState::Normal);
    return it != titleColors_.end() ? it->second : Color3B::WHITE;
}

bool ControlButton::setTitleTTF(const std::string& fontFile, float fontSize) {
    if (title_) {
        if (!title_->setTTF(fontFile, fontSize)) return false;
    } else {
        // The first label starts with the text of the present state. If the font cannot be opened,
        // the button stays without a title and its stored texts are kept.
        Label* label = Label::createWithTTF(getTitleForState(getState()), fontFile, fontSize);
        if (!label) {
            logWarning("ControlButton: cannot open font \"%s\"", fontFile.c_str());
            return false;
        }
        title_ = label;
        addChild(label, 1);
    }
    refresh();
    return true;
}

// Replaces the state's background; null just removes it. Passing the sprite already in place
// returns early, as going on would take it off the button. The old entry is erased before
// relayout(), which walks all the entries left.
void ControlButton::setBackgroundSpriteForState(Scale9Sprite* sprite, ControlState state) {
    auto it = backgrounds_.find(state);
    if (it != backgrounds_.end()) {
        if (it->second == sprite) return;
        it->second->removeFromParent();
        backgrounds_.erase(it);
    }
    if (sprite) {
        backgrounds_[state] = sprite;
        addChild(sprite, 0);
    }
    relayout();
}

bool ControlButton::setBackgroundSpriteFrameForState(const std::string& frameName, ControlState state,
                                                     const Rect& capInsets) {
    Scale9Sprite* sprite = Scale9Sprite::createWithSpriteFrameName(frameName, capInsets);
    if (!sprite) return false;
    setBackgroundSpriteForState(sprite, state);
    return true;
}

Scale9Sprite* ControlButton::getBackgroundSpriteForState(ControlState state) const {
    auto it = backgrounds_.find(state);
    return it != backgrounds_.end() ? it->second : nullptr;
}

void ControlButton::setPreferredSize(const Size& size) {
    preferredSize_ = size;
    relayout();
}

void ControlButton::setMargins(float horizontal, float vertical) {
    marginH_ = horizontal;
    marginV_ = vertical;
    relayout();
}

// The laying_ flag tells a size computed by relayout() from one given by a caller. Without it a
// computed size could be stored as the preferred one, and the button would stop following its
// title and background.
void ControlButton::setContentSize(const Size& size) {
    Widget::setContentSize(size);
    // A size from outside (a layout file) fixes the button's size.
    if (!laying_) {
        preferredSize_ = size;
        relayout();
    }
}

// Disabled wins over highlighted, so a button disabled in mid-press shows its disabled look.
ControlState ControlButton::getState() const {
    if (!enabled_) return ControlState::Disabled;
    return highlighted_ ? ControlState::Highlighted : ControlState::Normal;
}

void ControlButton::setEnabled(bool enabled) {
    Widget::setEnabled(enabled);
    refresh();
}

// A preferred size is taken as it is. Otherwise the title plus margins on both sides is measured
// and widened to the Normal background: a title of 80 x 20 with margins 10 and 5 gives 100 x 30,
// and a background of 120 x 24 makes that 120 x 30.
void ControlButton::relayout() {
    Size size = preferredSize_;
    if (size.isZero()) {
        if (title_) {
            const Size& t = title_->getContentSize();
            size = Size(t.width + 2 * marginH_, t.height + 2 * marginV_);
        }
        if (Scale9Sprite* bg = getBackgroundSpriteForState(ControlState::Normal)) {
            Size o = bg->getOriginalSize();
            size = Size(std::max(size.width, o.width), std::max(size.height, o.height));
        }
    }
    laying_ = true;
    Widget::setContentSize(size);
    laying_ = false;
    Vec2 centre(size.width / 2.f, size.height / 2.f);
    // Hidden backgrounds are sized too, so refresh() can switch between them by visibility alone.
    for (auto& entry : backgrounds_) {
        entry.second->setAnchorPoint(Vec2(0.5f, 0.5f));
        entry.second->setPosition(centre);
        entry.second->setPreferredSize(size);
    }
    if (title_) title_->setPosition(centre);
    refresh();
}

void ControlButton::refresh() {
    ControlState state = getState();
    if (title_) {
        std::string text = getTitleForState(state);
        if (text != title_->getString()) title_->setString(text);
        title_->setTextColor(Color4B(getTitleColorForState(state)));
    }
    Scale9Sprite* shown = getBackgroundSpriteForState(state);
    if (!shown) shown = getBackgroundSpriteForState(ControlState::Normal);
    for (auto& entry : backgrounds_) entry.second->setVisible(entry.second == shown);

    bool zoom = zoomOnTouchDown_ && state == ControlState::Highlighted;
    // zoomed_ makes the scale change once per press. Without it a second refresh() while held
    // would take 1.1 as the resting scale and go on to 1.21.
    if (zoom && !zoomed_) {
        restScaleX_ = scaleX_;
        restScaleY_ = scaleY_;
        Widget::setScale(restScaleX_ * kZoom, restScaleY_ * kZoom);
        zoomed_ = true;
    } else if (!zoom && zoomed_) {
        Widget::setScale(restScaleX_, restScaleY_);
        zoomed_ = false;
    }
    markSceneDirty();
}

bool ControlButton::onTouchBegan(Touch* touch) {
    if (!Widget::onTouchBegan(touch)) return false;
    inside_ = true;
    sendActions(ControlEvent::TouchDown);
    return true;
}

void ControlButton::onTouchMoved(Touch* touch) {
    Widget::onTouchMoved(touch);
    // Only the touch that holds the press sends drag events.
    if (pressedTouch_ != touch->getId()) return;
    // highlighted_ is read after the Widget call and is the present answer, while inside_ still
    // has the one from the previous move. Inside before and outside now gives DragExit; outside
    // both times gives DragOutside.
    bool inside = highlighted_;
    if (inside && inside_) sendActions(ControlEvent::DragInside);
    if (!inside && !inside_) sendActions(ControlEvent::DragOutside);
    if (inside && !inside_) sendActions(ControlEvent::DragEnter);
    if (!inside && inside_) sendActions(ControlEvent::DragExit);
    inside_ = inside;
}

void ControlButton::onTouchEnded(Touch* touch) {
    // Both answers are taken before the Widget call, which ends the press they depend on. A touch
    // that does not hold the press sends nothing.
    bool mine = pressedTouch_ == touch->getId();
    bool inside = mine && hitTest(touch->getLocation());
    Widget::onTouchEnded(touch);
    inside_ = false;
    if (mine) sendActions(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

void ControlButton::onTouchCancelled(Touch* touch) {
    // An id of -1 means no press is under way; then no TouchCancel is sent.
    bool mine = pressedTouch_ != -1;
    Widget::onTouchCancelled(touch);
    inside_ = false;
    if (mine) sendActions(ControlEvent::TouchCancel);
}

// Ends a press without a touch event. Bound handlers hear of it as TouchCancel, after inside_ has
// been reset, and an idle button stays silent.
void ControlButton::cancelPress() {
    bool mine = pressedTouch_ != -1;
    Widget::cancelPress();
    inside_ = false;
    if (mine) sendActions(ControlEvent::TouchCancel);
}

}  // namespace ui
}  // namespace engine
