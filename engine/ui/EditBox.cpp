#include "engine/ui/EditBox.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/InputRouter.h"
#include "engine/events/Touch.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"

namespace engine {
namespace ui {

namespace {
// At most one box edits at a time. openKeyboard sets this and endEditing clears it.
EditBox* focusedBox = nullptr;
constexpr float kCaretWidth = 2.f;
constexpr float kBlinkInterval = 0.5f;
const char* const kBlinkKey = "editbox.caret";

// Length of the well-formed UTF-8 sequence starting at `i`, 0 when it is broken.
size_t codePointLength(const std::string& s, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = byte(i);
    // The high bits of the lead byte give the length: 0xC3 >> 5 is 0x6, so two bytes. A stray
    // continuation byte such as 0xA9 matches no case and gives 0.
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    // A sequence cut off by the end of the string is rejected here, before the loop below would
    // read past it.
    if (length == 0 || i + length > s.size()) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
    return length;
}

// Counts the bytes that are not continuation bytes, so C3 A9 is one letter. The result matches
// what fitted counts because stored text has already been through it.
size_t countCodePoints(const std::string& s) {
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++count;
    return count;
}
}  // namespace

std::function<void(bool)> EditBox::textInputSwitch;

EditBox* EditBox::getFocused() { return focusedBox; }

EditBox::EditBox() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    touchEnabled_ = true;
    auto* caret = Sprite::create();
    caret->setAnchorPoint(Vec2(0.f, 0.5f));
    caret->setVisible(false);
    caret_ = caret;
    // Drawn above the labels at 1 and the background at -1.
    addChild(caret_, 2);
}

EditBox::~EditBox() {
    // The router's handlers point at this box; they must not outlive it.
    if (focusedBox == this) endEditing(false);
}

EditBox* EditBox::create(const Size& size, Scale9Sprite* background) {
    auto* box = new EditBox();
    box->autorelease();
    box->setBackground(background);
    box->setContentSize(size);
    return box;
}

EditBox* EditBox::create(const Size& size, const std::string& backgroundFrame, const Rect& capInsets) {
    // The frame is looked up before any box exists, so an unknown name returns null with nothing
    // to undo.
    Scale9Sprite* background = Scale9Sprite::createWithSpriteFrameName(backgroundFrame, capInsets);
    if (!background) return nullptr;
    return create(size, background);
}

void EditBox::setBackground(Scale9Sprite* background) {
    if (background_ == background) return;
    if (background_) background_->removeFromParent();
    background_ = background;
    if (background_) addChild(background_, -1);
    refresh();
}

void EditBox::setContentSize(const Size& size) {
    Widget::setContentSize(size);
    refresh();
}

// --- text ----------------------------------------------------------------

std::string EditBox::fitted(const std::string& text, size_t room) const {
    // The room argument counts only when maxLength_ is positive, which is why callers pass 0 for
    // no limit. In a multi-line box with room for 2, "a\r\nb" gives "a\n": the pair counts as one
    // letter and b no longer fits. A single-line box with the same room gives "ab".
    std::string out;
    size_t letters = 0;
    for (size_t i = 0; i < text.size();) {
        size_t length = codePointLength(text, i);
        if (length == 0) {  // a broken byte is dropped, not shown
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '\r') {
            // "\r\n" and a lone "\r" are one line break.
            bool pair = i + 1 < text.size() && text[i + 1] == '\n';
            i += pair ? 2 : 1;
            if (!isMultiline()) continue;
            if (maxLength_ > 0 && letters >= room) break;
            out += '\n';
            ++letters;
            continue;
        }
        if (c == '\n' && !isMultiline()) {
            ++i;
            continue;
        }
        if (maxLength_ > 0 && letters >= room) break;
        out.append(text, i, length);
        ++letters;
        i += length;
    }
    return out;
}

void EditBox::setText(const std::string& text) {
    text_ = fitted(text, maxLength_ > 0 ? static_cast<size_t>(maxLength_) : 0);
    refresh();
}

void EditBox::insertText(const std::string& text) {
    size_t used = countCodePoints(text_);
    // With a limit of 10 and 8 letters used, room is 2, so typing "abc" adds "ab". The comparison
    // with used keeps the unsigned subtraction from wrapping below zero.
    size_t room = maxLength_ > 0 ? (used < static_cast<size_t>(maxLength_) ? maxLength_ - used : 0) : 0;
    if (maxLength_ > 0 && room == 0) return;
    std::string add = fitted(text, room);
    // Input that filters down to nothing, such as a line break in a single-line box, causes no
    // change call.
    if (add.empty()) return;
    text_ += add;
    textChanged();
}

void EditBox::deleteBackward() {
    if (text_.empty()) return;
    // Steps back over continuation bytes to the lead byte so a whole letter goes. For 61 C3 A9, i
    // moves from 2 to 1 and the erase leaves 61.
    size_t i = text_.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
    text_.erase(i);
    textChanged();
}

bool EditBox::handleKey(const KeyPress& press) {
    const std::string& key = press.key;
    if (key == "tab") {
        // Tab leaves the field; moving on to the next control is the application's.
        closeKeyboard();
        return false;
    }
    if (key == "backspace") {
        deleteBackward();
    } else if (key == "return" || key == "enter" || key == "kp_enter") {
        if (isMultiline()) {
            insertText("\n");
        } else {
            // The delegate may drop the last outside reference to the box, and closeKeyboard still
            // has to run on it. If the delegate has already ended editing, that call returns at
            // once.
            RefPtr<EditBox> keep(this);
            if (delegate_) delegate_->editBoxReturn(this);
            closeKeyboard();
        }
    } else if (key == "escape") {
        closeKeyboard();
    }
    // Every other key is part of typing: letters arrive as text, and none of
    // them may move the board or press a button behind the field.
    return true;
}

// The labels are redrawn first, so the delegate sees them up to date. It may call setText from the
// callback without recursion, but text_ is passed by reference, so the string it was given changes
// too.
void EditBox::textChanged() {
    refresh();
    if (delegate_) {
        RefPtr<EditBox> keep(this);
        delegate_->editBoxTextChanged(this, text_);
    }
}

void EditBox::setPlaceHolder(const std::string& text) {
    placeholder_ = text;
    refresh();
}

void EditBox::setMaxLength(int maxLength) {
    maxLength_ = maxLength;
    // Text within the new limit is left alone. Passing text_ to its own setter works because
    // fitted builds a separate string before the assignment.
    if (maxLength_ > 0 && countCodePoints(text_) > static_cast<size_t>(maxLength_)) setText(text_);
}

void EditBox::setInputMode(InputMode mode) {
    inputMode_ = mode;
    // Filters the stored text again under the new mode. Going from Any to a single-line mode
    // removes the line breaks, and switching back does not restore them.
    setText(text_);
}

void EditBox::setInputFlag(InputFlag flag) {
    inputFlag_ = flag;
    refresh();
}

// --- looks ---------------------------------------------------------------

bool EditBox::setFont(const std::string& fontFile, float size) {
    // The size is kept even without a font file, so a later setFontName uses it. The answer is
    // still false because no font was opened.
    if (fontFile.empty()) {
        fontSize_ = size;
        return false;
    }
    if (textLabel_) {
        if (!textLabel_->setTTF(fontFile, size)) return false;
    } else {
        textLabel_ = Label::createWithTTF("", fontFile, size);
        if (!textLabel_) {
            logWarning("EditBox: cannot open font \"%s\"", fontFile.c_str());
            return false;
        }
        addChild(textLabel_, 1);
    }
    // A separate label that is never added as a child, so placeCaret can change its string without
    // anything showing on screen.
    measure_.reset(Label::createWithTTF("", fontFile, size));
    // Both fields must be set before the placeholder call below, which compares its arguments with
    // them to tell a following font from one of its own.
    fontFile_ = fontFile;
    fontSize_ = size;
    // A placeholder without a font of its own follows the text font.
    if (placeholderFont_.empty() || placeholderSize_ <= 0.f)
        setPlaceholderFont(placeholderFont(), placeholderSize());
    refresh();
    return true;
}

bool EditBox::setPlaceholderFont(const std::string& fontFile, float size) {
    if (fontFile.empty()) return false;
    if (placeholderLabel_) {
        if (!placeholderLabel_->setTTF(fontFile, size)) return false;
    } else {
        placeholderLabel_ = Label::createWithTTF("", fontFile, size);
        if (!placeholderLabel_) {
            logWarning("EditBox: cannot open font \"%s\"", fontFile.c_str());
            return false;
        }
        addChild(placeholderLabel_, 1);
    }
    // Values equal to the text font are not recorded. An empty name or a zero size therefore goes
    // on meaning "follow the text font", and the next setFont updates the placeholder as well.
    if (fontFile != fontFile_) placeholderFont_ = fontFile;
    if (size != fontSize_) placeholderSize_ = size;
    refresh();
    return true;
}

void EditBox::setFontColor(const Color4B& color) {
    fontColor_ = color;
    refresh();
}

void EditBox::setPlaceholderFontColor(const Color4B& color) {
    placeholderColor_ = color;
    refresh();
}

void EditBox::setEnabled(bool enabled) {
    if (!enabled && isEditing()) closeKeyboard();
    Widget::setEnabled(enabled);
}

// Can be called at any time and with either label still missing. String and line width are
// compared first, so unchanged labels are not set again.
void EditBox::refresh() {
    const Size& size = contentSize_;
    if (background_) {
        background_->setAnchorPoint(Vec2());
        background_->setPosition(Vec2());
        background_->setPreferredSize(size);
    }
    std::string shown = text_;
    // One star per code point, not per byte, so the two-byte letter C3 A9 shows a single star.
    // text_ itself keeps the real text.
    if (inputFlag_ == InputFlag::Password) shown.assign(countCodePoints(text_), '*');
    bool multi = isMultiline();
    // Multi-line text hangs from the top left corner and wraps inside the padding: a box 200 wide
    // gives lines of 190. Single-line text is centred vertically with a line width of 0.
    Vec2 anchor = multi ? Vec2(0.f, 1.f) : Vec2(0.f, 0.5f);
    Vec2 at = multi ? Vec2(kPadding, size.height - kPadding) : Vec2(kPadding, size.height / 2.f);
    float lineWidth = multi ? std::max(0.f, size.width - 2 * kPadding) : 0.f;
    for (Label* label : {textLabel_, placeholderLabel_}) {
        if (!label) continue;
        label->setAnchorPoint(anchor);
        label->setPosition(at);
        if (label->getMaxLineWidth() != lineWidth) label->setMaxLineWidth(lineWidth);
    }
    if (textLabel_) {
        if (textLabel_->getString() != shown) textLabel_->setString(shown);
        textLabel_->setTextColor(fontColor_);
        textLabel_->setVisible(!text_.empty());
    }
    if (placeholderLabel_) {
        if (placeholderLabel_->getString() != placeholder_) placeholderLabel_->setString(placeholder_);
        placeholderLabel_->setTextColor(placeholderColor_);
        placeholderLabel_->setVisible(text_.empty());
    }
    // Must follow the label updates, since the caret position is read from the text label's size.
    placeCaret();
    markSceneDirty();
}

void EditBox::placeCaret() {
    auto* caret = static_cast<Sprite*>(caret_);
    caret->setTextureRect(Rect(0, 0, kCaretWidth, fontSize_ * 1.1f));
    caret->setColor(Color3B(fontColor_.r, fontColor_.g, fontColor_.b));
    const Size& size = contentSize_;
    float x = kPadding, y = size.height / 2.f;
    if (textLabel_ && !text_.empty()) {
        const Size& textSize = textLabel_->getContentSize();
        if (!isMultiline()) {
            // Text 40 wide puts the caret at 46: 5 of padding, the text, and the 1 added at the
            // end.
            x += textSize.width;
        } else {
            // The caret follows the last line; lines broken by width are not tracked.
            std::string shown = textLabel_->getString();
            size_t cut = shown.rfind('\n');
            std::string last = cut == std::string::npos ? shown : shown.substr(cut + 1);
            float lastWidth = 0.f;
            // Text ending in a line break has an empty last line, so the width stays 0 and the
            // caret returns to the left edge.
            if (measure_ && !last.empty()) {
                measure_->setString(last);
                lastWidth = measure_->getContentSize().width;
            }
            float lineHeight = fontSize_ * 1.2f;
            if (measure_)
                lineHeight =
                    measure_->getContentSize().height > 0 ? measure_->getContentSize().height : lineHeight;
            x += lastWidth;
            // Finds the middle of the last line by going down the text height and back up half a
            // line. With a height of 100, text 60 high and lines of 20, that is 100 - 5 - 60 + 10
            // = 45.
            y = size.height - kPadding - std::max(textSize.height, lineHeight) + lineHeight / 2.f;
        }
    } else if (isMultiline()) {
        // An empty box puts the caret halfway down the first line; 0.6 is half of the 1.2 line
        // height used above.
        y = size.height - kPadding - fontSize_ * 0.6f;
    }
    caret->setPosition(Vec2(x + 1.f, y));
}

// --- editing -------------------------------------------------------------

void EditBox::openKeyboard() {
    if (focusedBox == this) return;
    // The other box must close first, because its endEditing clears the router handlers and would
    // wipe out the ones installed below.
    if (focusedBox) focusedBox->closeKeyboard();
    focusedBox = this;
    retain();  // the router's handlers hold the box while it is focused

    InputRouter* router = Director::getInstance()->getInputRouter();
    router->focusKeyHandler = [this](const KeyPress& press) { return handleKey(press); };
    router->textHandler = [this](const std::string& text) { insertText(text); };

    // A tap anywhere else ends editing; the tap itself goes on to whatever is there.
    outsideListener_.reset(EventListenerTouchOneByOne::create());
    outsideListener_->setSwallowTouches(false);
    outsideListener_->onTouchBegan = [this](Touch* touch, EventCustom*) {
        if (!isRunning() || !hitTest(touch->getLocation())) closeKeyboard();
        // The touch is never claimed, so this listener only watches where touches begin.
        return false;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(outsideListener_.get(),
                                                                                     -1);

    if (textInputSwitch) textInputSwitch(true);
    caret_->setVisible(true);
    schedule([this](float) { caret_->setVisible(!caret_->isVisible()); }, kBlinkInterval, kBlinkKey);
    markSceneDirty();
    // Called last, when focus, handlers and caret are all in place, so the delegate may close the
    // keyboard again from here.
    if (delegate_) delegate_->editBoxEditingDidBegin(this);
}

void EditBox::closeKeyboard() {
    if (focusedBox != this) return;
    // Keeps the box alive through the delegate call and the release below, either of which could
    // otherwise drop the last reference.
    RefPtr<EditBox> keep(this);
    endEditing(true);
    release();  // the reference taken in openKeyboard
}

void EditBox::endEditing(bool notify) {
    // Cleared before the delegate is told, so a closeKeyboard call from the callback returns early
    // and the focus reference is not released twice.
    focusedBox = nullptr;
    InputRouter* router = Director::getInstance()->getInputRouter();
    router->focusKeyHandler = nullptr;
    router->textHandler = nullptr;
    if (outsideListener_) {
        Director::getInstance()->getEventDispatcher()->removeEventListener(outsideListener_.get());
        outsideListener_.reset();
    }
    if (textInputSwitch) textInputSwitch(false);
    // The destructor passes false, which skips the caret and the delegate while the box is being
    // destroyed.
    if (notify) {
        unschedule(kBlinkKey);
        caret_->setVisible(false);
        markSceneDirty();
        if (delegate_) delegate_->editBoxEditingDidEnd(this);
    }
}

void EditBox::onExit() {
    // A box leaving the scene gives up focus here; otherwise the router would go on sending it
    // keys and the focus reference would keep it alive.
    closeKeyboard();
    Widget::onExit();
}

void EditBox::onTouchEnded(Touch* touch) {
    // Worked out before the base class handles the release, which may change pressedTouch_.
    bool tap = pressedTouch_ == touch->getId() && hitTest(touch->getLocation());
    Widget::onTouchEnded(touch);
    if (tap && enabled_) openKeyboard();
}

}  // namespace ui
}  // namespace engine
