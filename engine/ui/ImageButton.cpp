/*
 * Shows one sprite frame picked from the enabled and highlighted flags, with an optional title on
 * top and a short zoom while pressed. State changes go through refresh, which swaps the frame and
 * then calls layoutChildren to fit the picture and title to the content size. Title setters meet
 * in updateTitle, which creates the label once it has both a text and a font.
 */
#include "engine/ui/ImageButton.h"

#include "engine/actions/Action.h"
#include "engine/core/Log.h"
#include "engine/events/Touch.h"
#include "engine/render/TextureCache.h"

namespace engine {
namespace ui {

namespace {
constexpr int kZoomActionTag = 0x1b7;
constexpr float kZoomTime = 0.05f;
}  // namespace

ImageButton::ImageButton() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    touchEnabled_ = true;
    renderer_ = Scale9Sprite::create();
    renderer_->setScale9Enabled(false);
    renderer_->setAnchorPoint(Vec2());
    addChild(renderer_, -1);
}

ImageButton* ImageButton::create() {
    auto* button = new ImageButton();
    button->autorelease();
    return button;
}

ImageButton* ImageButton::create(const std::string& normal, const std::string& pressed,
                                 const std::string& disabled) {
    ImageButton* button = create();
    if (!button->loadTextures(normal, pressed, disabled)) return nullptr;
    return button;
}

bool ImageButton::loadTextures(const std::string& normal, const std::string& pressed,
                               const std::string& disabled) {
    // Only the normal frame is looked up before anything is stored, so a failure leaves the other
    // names as they were. The pressed and disabled names are kept without a lookup.
    if (!loadTextureNormal(normal)) return false;
    pressedFrame_ = pressed;
    disabledFrame_ = disabled;
    refresh();
    return true;
}

bool ImageButton::loadTextureNormal(const std::string& frameName) {
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(frameName);
    if (!frame) {
        log("ImageButton: no sprite frame named \"%s\"", frameName.c_str());
        return false;
    }
    normalFrame_ = frameName;
    // Without nine-slice scaling the button takes the frame's original size; with it, the size
    // already set is kept.
    if (!scale9_) Widget::setContentSize(frame->getOriginalSize());
    refresh();
    return true;
}

void ImageButton::setScale9Enabled(bool enabled) {
    scale9_ = enabled;
    renderer_->setScale9Enabled(enabled);
    if (!enabled && !normalFrame_.empty()) {
        if (SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(normalFrame_))
            Widget::setContentSize(frame->getOriginalSize());
    }
    layoutChildren();
}

void ImageButton::setCapInsets(const Rect& capInsets) {
    capInsets_ = capInsets;
    renderer_->setCapInsets(capInsets);
}

void ImageButton::setContentSize(const Size& size) {
    Widget::setContentSize(size);
    layoutChildren();
}

void ImageButton::layoutChildren() {
    // The base constructor may set a size before renderer_ exists.
    if (!renderer_) return;  // during construction
    renderer_->setPosition(Vec2());
    renderer_->setPreferredSize(contentSize_);
    if (title_) title_->setPosition(Vec2(contentSize_.width / 2.f, contentSize_.height / 2.f));
}

void ImageButton::setEnabled(bool enabled) {
    Widget::setEnabled(enabled);
    refresh();
}

void ImageButton::onHighlightChanged() {
    refresh();
    if (pressedAction_) zoom(highlighted_);
}

// A state without its own frame falls back to the normal one. Highlighting counts only while
// enabled, so a disabled button never shows the pressed frame.
void ImageButton::refresh() {
    const std::string* frame = &normalFrame_;
    if (!enabled_ && !disabledFrame_.empty()) frame = &disabledFrame_;
    if (enabled_ && highlighted_ && !pressedFrame_.empty()) frame = &pressedFrame_;
    if (!frame->empty() && *frame != renderer_->getSourceName()) renderer_->setSpriteFrameName(*frame);
    layoutChildren();
}

void ImageButton::zoom(bool in) {
    if (in && !zoomed_) {
        // The rest scale is read only when no zoom is running. With zoomScale_ at 0.1, a second
        // press while the button is still shrinking at 1.05 would otherwise take that as rest and
        // grow to 1.155 instead of 1.1.
        if (!getActionByTag(kZoomActionTag)) {
            restScaleX_ = scaleX_;
            restScaleY_ = scaleY_;
        }
        zoomed_ = true;
    } else if (!in && zoomed_) {
        zoomed_ = false;
    } else {
        return;
    }
    // The old zoom is stopped after the check above, which needs to see it, and before the new one
    // starts, so two never drive the scale together.
    stopActionByTag(kZoomActionTag);
    float f = in ? 1.f + zoomScale_ : 1.f;
    Action* action = runAction(ScaleTo::create(kZoomTime, restScaleX_ * f, restScaleY_ * f));
    if (action) action->setTag(kZoomActionTag);
}

void ImageButton::onTouchEnded(Touch* touch) {
    // Taken before the base call, which may change pressedTouch_. A release outside the button is
    // no click.
    bool click = pressedTouch_ == touch->getId() && hitTest(touch->getLocation());
    Widget::onTouchEnded(touch);
    if (click && onClick_) {
        RefPtr<ImageButton> keep(this);
        // The handler may replace onClick_ or drop the button, so a copy is called while keep
        // holds the button.
        ClickCallback callback = onClick_;
        callback(this);
    }
}

void ImageButton::setTitleText(const std::string& text) {
    titleText_ = text;
    updateTitle();
}

bool ImageButton::setTitleFontName(const std::string& fontFile) {
    std::string old = titleFont_;
    titleFont_ = fontFile;
    // An existing label that rejects the font puts the old name back, so titleFont_ still matches
    // what is shown.
    if (title_ && !title_->setTTF(fontFile, titleSize_)) {
        titleFont_ = old;
        return false;
    }
    updateTitle();
    // With no text yet there is no label to try the font on, so the answer is true and the file is
    // first opened when a text arrives.
    return title_ != nullptr || titleText_.empty();
}

void ImageButton::setTitleFontSize(float size) {
    titleSize_ = size;
    if (title_) title_->setTTF(titleFont_, size);
    updateTitle();
}

void ImageButton::setTitleColor(const Color3B& color) {
    titleColor_ = color;
    updateTitle();
}

void ImageButton::updateTitle() {
    // Text and font may be set in either order; the label appears with whichever comes second.
    // Once made it stays, and an empty text just empties it.
    if (!title_ && !titleText_.empty() && !titleFont_.empty()) {
        title_ = Label::createWithTTF(titleText_, titleFont_, titleSize_);
        if (!title_) {
            logWarning("ImageButton: cannot open font \"%s\"", titleFont_.c_str());
            return;
        }
        addChild(title_, 1);
    }
    if (!title_) return;
    if (title_->getString() != titleText_) title_->setString(titleText_);
    title_->setTextColor(Color4B(titleColor_));
    layoutChildren();
}

}  // namespace ui
}  // namespace engine
