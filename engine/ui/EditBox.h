// A text field: tap to edit, typed and pasted text (UTF-8) appended at the
// end, backspace removes the last letter; single- or multi-line, a
// placeholder while empty, a maximum length, and a delegate told about it all.
// While editing it is the input router's focused key and text handler.
#pragma once

#include <functional>
#include <string>

#include "engine/events/InputEvent.h"
#include "engine/nodes/Label.h"
#include "engine/ui/Scale9Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {
namespace ui {

class EditBox;

class EditBoxDelegate {
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxTextChanged(EditBox*, const std::string& /*text*/) {}
    // Return pressed in a single-line box; editing ends right after.
    virtual void editBoxReturn(EditBox*) {}
};

class EditBox : public Widget {
public:
    // Any allows line breaks; every other mode is a single line. The mode is
    // otherwise a hint for an on-screen keyboard.
    enum class InputMode { Any, EmailAddress, Numeric, PhoneNumber, Url, Decimal, SingleLine };
    // Password shows one '*' per letter; the others are keyboard hints.
    enum class InputFlag {
        None,
        Password,
        Sensitive,
        InitialCapsWord,
        InitialCapsSentence,
        InitialCapsAllCharacters
    };
    enum class KeyboardReturnType { Default, Done, Send, Search, Go, Next };

    static constexpr float kPadding = 5.f;

    // Set by the application: switches the window's text input on and off.
    static std::function<void(bool on)> textInputSwitch;
    // The box being edited, or null.
    static EditBox* getFocused();

    static EditBox* create(const Size& size, Scale9Sprite* background = nullptr);
    // Null when the frame is unknown.
    static EditBox* create(const Size& size, const std::string& backgroundFrame,
                           const Rect& capInsets = Rect());
    ~EditBox() override;

    // Cut to the maximum length; line breaks dropped in a single-line box. No delegate call.
    void setText(const std::string& text);
    const std::string& getText() const { return text_; }
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return placeholder_; }

    // Fonts answer false (keeping the old one) when the file cannot be opened.
    bool setFont(const std::string& fontFile, float size);
    bool setFontName(const std::string& fontFile) { return setFont(fontFile, fontSize_); }
    bool setFontSize(float size) { return setFont(fontFile_, size); }
    void setFontColor(const Color3B& color) { setFontColor(Color4B(color)); }
    void setFontColor(const Color4B& color);
    // The placeholder uses the text font until given its own.
    bool setPlaceholderFont(const std::string& fontFile, float size);
    bool setPlaceholderFontName(const std::string& fontFile) {
        return setPlaceholderFont(fontFile, placeholderSize());
    }
    bool setPlaceholderFontSize(float size) { return setPlaceholderFont(placeholderFont(), size); }
    void setPlaceholderFontColor(const Color3B& color) { setPlaceholderFontColor(Color4B(color)); }
    void setPlaceholderFontColor(const Color4B& color);

    // In letters (code points); 0 or less: no limit.
    void setMaxLength(int maxLength);
    int getMaxLength() const { return maxLength_; }
    void setInputMode(InputMode mode);
    InputMode getInputMode() const { return inputMode_; }
    bool isMultiline() const { return inputMode_ == InputMode::Any; }
    void setInputFlag(InputFlag flag);
    InputFlag getInputFlag() const { return inputFlag_; }
    void setReturnType(KeyboardReturnType type) { returnType_ = type; }
    KeyboardReturnType getReturnType() const { return returnType_; }

    void setDelegate(EditBoxDelegate* delegate) { delegate_ = delegate; }
    EditBoxDelegate* getDelegate() const { return delegate_; }
    void setBackground(Scale9Sprite* background);
    Scale9Sprite* getBackground() const { return background_; }

    // Starts editing (ending another box's); a no-op while already editing.
    void openKeyboard();
    // Ends editing; keys go to the application again.
    void closeKeyboard();
    bool isEditing() const { return getFocused() == this; }

    // What the input router's handlers call while editing.
    void insertText(const std::string& text);
    void deleteBackward();
    // Answers false for the keys the field leaves to the application.
    bool handleKey(const KeyPress& press);

    void setContentSize(const Size& size) override;
    void setEnabled(bool enabled) override;
    void onExit() override;
    Label* getTextLabel() const { return textLabel_; }
    Label* getPlaceholderLabel() const { return placeholderLabel_; }
    // Shown at the end of the text while editing.
    Node* getCaret() const { return caret_; }

protected:
    EditBox();
    void onTouchEnded(Touch* touch) override;

    std::string placeholderFont() const { return placeholderFont_.empty() ? fontFile_ : placeholderFont_; }
    float placeholderSize() const { return placeholderSize_ > 0.f ? placeholderSize_ : fontSize_; }
    std::string fitted(const std::string& text, size_t roomInLetters) const;
    void textChanged();
    void refresh();
    void placeCaret();
    void endEditing(bool notify);

    std::string text_, placeholder_;
    std::string fontFile_, placeholderFont_;
    float fontSize_ = 16.f, placeholderSize_ = 0.f;
    Color4B fontColor_ = Color4B::WHITE;
    Color4B placeholderColor_ = Color4B(170, 170, 170, 255);
    int maxLength_ = 0;
    InputMode inputMode_ = InputMode::SingleLine;
    InputFlag inputFlag_ = InputFlag::None;
    KeyboardReturnType returnType_ = KeyboardReturnType::Default;
    EditBoxDelegate* delegate_ = nullptr;

    Scale9Sprite* background_ = nullptr;  // child
    Label* textLabel_ = nullptr;          // child
    Label* placeholderLabel_ = nullptr;   // child
    Node* caret_ = nullptr;               // child
    RefPtr<Label> measure_;               // measures the last line for the caret
    RefPtr<EventListenerTouchOneByOne> outsideListener_;
};

}  // namespace ui
}  // namespace engine
