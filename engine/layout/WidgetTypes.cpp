// The UI widgets as layout types. The reader's built-in table pulls them in
// through addWidgetTypes, so they are there even when the engine is linked as
// a static library (a self-registering object here could be dropped by the linker).
#include <rapidjson/document.h>

#include <functional>
#include <string>

#include "engine/files/FileUtils.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/LayoutValues.h"
#include "engine/render/SpriteFrame.h"
#include "engine/render/TextureCache.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ListView.h"
#include "engine/ui/PageView.h"
#include "engine/ui/Scale9Sprite.h"

namespace engine {
namespace layout {

// Declared where it is called (LayoutReader.cpp); the two must stay the same.
using AddType = std::function<void(const std::string&, LayoutReader::TypeFactory, LayoutReader::TypeApply)>;
void addWidgetTypes(const AddType& add);

namespace {

using namespace ui;

// The widgets log their own line for a missing frame or font; looking first
// keeps the layout's line the only one.
bool checkFrame(const std::string& name, std::string& error) {
    if (SpriteFrameCache::getInstance()->getSpriteFrameByName(name)) return true;
    // An error already recorded by an earlier read stays, so the log names the first problem met.
    if (error.empty()) error = "no sprite frame \"" + name + "\"";
    return false;
}

// Proves only that the search paths hold a file of this name, not that it opens as a font. Callers
// therefore still test the result of the call that sets the font.
bool checkFont(const std::string& font, std::string& error) {
    if (!FileUtils::getInstance()->fullPathForFilename(font).empty()) return true;
    if (error.empty()) error = "font \"" + font + "\" not found";
    return false;
}

// [x, y, w, h] in points; Keys has no rect read because only the widgets use one.
bool readRect(const rapidjson::Value& json, const char* key, Rect& out, std::string& error) {
    // False means absent or malformed, and only the second writes to error. Callers pass the same
    // string their Keys object refers to, so keys.ok() turns false after a bad rect as well.
    if (!json.IsObject()) return false;
    auto it = json.FindMember(key);
    if (it == json.MemberEnd()) return false;
    const rapidjson::Value& v = it->value;
    bool ok = v.IsArray() && v.Size() == 4;
    // Only width and height are held to zero or more: [-2, 4, 10, 0] passes, [0, 0, -1, 5] does
    // not. The test on ok comes first, so elements are indexed only in an array of exactly four.
    for (rapidjson::SizeType i = 0; ok && i < 4; ++i)
        ok = v[i].IsNumber() && (i < 2 || v[i].GetDouble() >= 0);
    if (!ok) {
        if (error.empty())
            error = std::string("\"") + key + "\" must be [x, y, width, height], size not negative";
        return false;
    }
    auto at = [&](rapidjson::SizeType i) { return static_cast<float>(v[i].GetDouble()); };
    out = Rect(at(0), at(1), at(2), at(3));
    return true;
}

// The node may come from a class loader instead of this type's factory, so its kind has to be
// tested at run time. Subclasses of T pass; a null node fails like one of another kind.
template <class T>
T* as(Node* node, const char* type, std::string& error) {
    auto* widget = dynamic_cast<T*>(node);
    if (!widget) error = std::string("a ") + type + " type on a node that is not a " + type;
    return widget;
}

// --- Scale9Sprite ------------------------------------------------------------

bool applyScale9Sprite(Node* node, const rapidjson::Value& json, std::string& error) {
    // The kind check comes before any key is read, so a node of another class is refused
    // untouched.
    auto* sprite = as<Scale9Sprite>(node, "Scale9Sprite", error);
    if (!sprite) return false;
    Keys keys(json, error);
    Rect insets;
    // Bad insets do not stop the function here; the message they leave in error makes the final
    // keys.ok() answer false.
    if (readRect(json, "capInsets", insets, error)) sprite->setCapInsets(insets);
    std::string name;
    // A well-formed "frame" wins and "file" is then not read at all. With neither key the sprite
    // keeps the picture it already has, which lets a class node bring its own.
    if (keys.string("frame", name)) {
        if (!checkFrame(name, error)) return false;
        sprite->setSpriteFrameName(name);
    } else if (keys.string("file", name)) {
        // Looking the path up first separates a missing image from one that is found but cannot be
        // loaded, each with its own message.
        if (FileUtils::getInstance()->fullPathForFilename(name).empty()) {
            error = "image \"" + name + "\" not found";
            return false;
        }
        if (!sprite->setFile(name)) {
            error = "cannot load image \"" + name + "\"";
            return false;
        }
    }
    // The common "size" that follows becomes its preferred size.
    return keys.ok();
}

// --- ControlButton -----------------------------------------------------------

bool applyControlButton(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* button = as<ControlButton>(node, "ControlButton", error);
    if (!button) return false;
    Keys keys(json, error);

    Rect insets;
    // The answer is kept because absent insets still leave a usable empty rect: new backgrounds
    // below take the rect either way, but existing ones are touched only when the key was given.
    bool hasInsets = readRect(json, "capInsets", insets, error);
    if (!keys.ok()) return false;
    const std::pair<const char*, ControlState> backgrounds[] = {
        {"background", ControlState::Normal},
        {"pressedBackground", ControlState::Highlighted},
        {"disabledBackground", ControlState::Disabled},
    };
    // Each state has three outcomes: a named frame replaces its background, a malformed name stops
    // the function, and an absent key keeps the background and at most changes its insets. States
    // already handled stay changed when a later one fails.
    for (const auto& entry : backgrounds) {
        std::string frame;
        if (keys.string(entry.first, frame)) {
            if (!checkFrame(frame, error)) return false;
            button->setBackgroundSpriteFrameForState(frame, entry.second, insets);
        } else if (!keys.ok()) {
            // string() answered false with an error recorded, so the key is there but is not a
            // string. Without this branch it would be treated as absent.
            return false;
        } else if (hasInsets) {
            // A class node's own backgrounds take the insets too.
            if (Scale9Sprite* sprite = button->getBackgroundSpriteForState(entry.second))
                sprite->setCapInsets(insets);
        }
    }

    std::string title;
    if (keys.string("title", title)) button->setTitleForState(title, ControlState::Normal);
    Label* label = button->getTitleLabel();
    // Both values start from the existing label, so giving one key keeps the other: on a label of
    // size 20, "font" alone changes the font and stays at 20. With no label the font starts empty
    // and the size at 12.
    std::string font = label ? label->getFontFile() : std::string();
    float fontSize = label ? label->getFontSize() : 12.f;
    bool hasFont = keys.string("font", font);
    bool hasSize = keys.number("fontSize", fontSize);
    // Must come before the checks below, which assign error outright and would replace the message
    // about a malformed "title", "font" or "fontSize".
    if (!keys.ok()) return false;
    if (hasFont || hasSize) {
        // Reached with "fontSize" alone on a button that has no label to borrow a font from.
        if (font.empty()) {
            error = "a ControlButton's \"fontSize\" needs \"font\"";
            return false;
        }
        if (!checkFont(font, error)) return false;
        // The file exists by now, so a failure here means that it could not be opened as a font.
        if (!button->setTitleTTF(font, fontSize)) {
            error = "cannot open font \"" + font + "\"";
            return false;
        }
    }
    // Asks the button instead of the JSON, so a title set by the node's own class needs a font
    // just as one from the layout does.
    if (!button->getTitleForState(ControlState::Normal).empty() && !button->getTitleLabel()) {
        error = "a ControlButton's \"title\" needs \"font\"";
        return false;
    }
    Color3B color;
    if (keys.color3("titleColor", color)) button->setTitleColorForState(color, ControlState::Normal);

    // Setting the title or its font does not refit the button; this does. A
    // "size" key, read after these, fixes the size in the same way.
    Size preferred = button->getPreferredSize();
    // The result is ignored on purpose: an absent key leaves the current preferred size in place,
    // and setting that same size again is what refits the button. A malformed value is caught by
    // the final keys.ok().
    keys.size("preferredSize", preferred);
    button->setPreferredSize(preferred);

    // One variable serves several keys. It is applied only when its read answers true, so a value
    // left from the previous key cannot leak into the next.
    bool flag = false;
    if (keys.boolean("zoomOnTouchDown", flag)) button->setZoomOnTouchDown(flag);
    if (keys.boolean("enabled", flag)) button->setEnabled(flag);
    return keys.ok();
}

// --- ImageButton -------------------------------------------------------------

Node* makeImageButton(const rapidjson::Value& json, std::string& error) {
    // Only the presence and kind of "normal" are tested here. A node from a class loader does not
    // pass through this function, which is why applyImageButton treats the key as optional.
    Keys keys(json, error);
    std::string normal;
    if (!keys.string("normal", normal)) {
        // A "normal" of the wrong kind has already recorded its own message; this one is for an
        // absent key.
        if (keys.ok()) error = "an ImageButton needs \"normal\"";
        return nullptr;
    }
    return ImageButton::create();  // the apply function loads the pictures
}

bool applyImageButton(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* button = as<ImageButton>(node, "ImageButton", error);
    if (!button) return false;
    Keys keys(json, error);

    // All three names are read and looked up before the button is changed, so a wrong one leaves
    // it as it was. An absent key leaves its name empty, and the loop skips it.
    std::string normal, pressed, disabled;
    bool hasNormal = keys.string("normal", normal);
    bool hasPressed = keys.string("pressed", pressed);
    bool hasDisabled = keys.string("disabled", disabled);
    if (!keys.ok()) return false;
    for (const std::string* frame : {&normal, &pressed, &disabled}) {
        if (!frame->empty() && !checkFrame(*frame, error)) return false;
    }

    // Nine-slice first: it decides whether loading the picture resizes the button.
    bool flag = false;
    if (keys.boolean("scale9", flag)) button->setScale9Enabled(flag);
    Rect insets;
    if (readRect(json, "capInsets", insets, error)) button->setCapInsets(insets);
    if (hasNormal) button->loadTextureNormal(normal);
    if (hasPressed) button->loadTexturePressed(pressed);
    if (hasDisabled) button->loadTextureDisabled(disabled);
    // A nine-slice button starts at its picture's size until "size" says otherwise.
    if (button->isScale9Enabled() && button->getContentSize().isZero() && !button->getNormalFrame().empty()) {
        // Applies only while the size is still zero, so a size set by the node's class is kept.
        // The frame name comes from the button, not the JSON, and was not necessarily checked
        // above, hence the null test.
        if (SpriteFrame* frame =
                SpriteFrameCache::getInstance()->getSpriteFrameByName(button->getNormalFrame()))
            button->setContentSize(frame->getOriginalSize());
    }

    if (keys.boolean("pressedAction", flag)) button->setPressedActionEnabled(flag);
    float number = 0.f;
    if (keys.number("zoomScale", number)) button->setZoomScale(number);
    if (keys.boolean("swallow", flag)) button->setSwallowTouches(flag);

    // Size and colour before text and font: the title label is made once both
    // a text and a font are known, with what is set by then.
    if (keys.number("fontSize", number)) button->setTitleFontSize(number);
    Color3B color;
    if (keys.color3("titleColor", color)) button->setTitleColor(color);
    std::string text, font;
    if (keys.string("title", text)) button->setTitleText(text);
    if (keys.string("font", font)) {
        if (!checkFont(font, error)) return false;
        if (!button->setTitleFontName(font)) {
            error = "cannot open font \"" + font + "\"";
            return false;
        }
    }
    // Collects whatever the reads since the first check recorded. It has to precede the title
    // test: with "font": 5 no label is made, and the message about a missing font would replace
    // the one about the wrong kind.
    if (!keys.ok()) return false;
    // Text without a renderer means that no font was ever given, by the layout or by the class.
    if (!button->getTitleText().empty() && !button->getTitleRenderer()) {
        error = "an ImageButton's \"title\" needs \"font\"";
        return false;
    }
    return true;
}

// --- Layout, PageView, ListView ----------------------------------------------

bool applyLayoutKeys(Layout* layout, const rapidjson::Value& json, std::string& error) {
    // Holds the keys that Layout, PageView and ListView have in common. The last two derive from
    // Layout and run this before their own keys, so an error here keeps those from being applied.
    Keys keys(json, error);
    Color3B color;
    if (keys.color3("backgroundColor", color)) layout->setBackGroundColor(color);
    uint8_t opacity = 255;
    if (keys.byte("backgroundOpacity", opacity)) layout->setBackGroundColorOpacity(opacity);
    // Nine-slice and insets before the picture, which is made with them.
    bool flag = false;
    if (keys.boolean("backgroundScale9", flag)) layout->setBackGroundImageScale9Enabled(flag);
    Rect insets;
    if (readRect(json, "backgroundCapInsets", insets, error)) layout->setBackGroundImageCapInsets(insets);
    std::string frame;
    if (keys.string("backgroundImage", frame)) {
        // Returns at once, unlike the reads above, so a frame that does not exist never reaches
        // the layout.
        if (!checkFrame(frame, error)) return false;
        layout->setBackGroundImage(frame);
    }
    if (keys.boolean("clipping", flag)) layout->setClippingEnabled(flag);
    if (keys.boolean("touchEnabled", flag)) layout->setTouchEnabled(flag);
    return keys.ok();
}

bool applyLayout(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* layout = as<Layout>(node, "Layout", error);
    // A failed cast gives null, and the short circuit keeps it from being dereferenced.
    return layout && applyLayoutKeys(layout, json, error);
}

bool applyPageView(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* view = as<PageView>(node, "PageView", error);
    if (!view || !applyLayoutKeys(view, json, error)) return false;
    // A second Keys object over the same JSON and error string; it continues where the shared keys
    // stopped.
    Keys keys(json, error);
    bool flag = false;
    if (keys.boolean("indicator", flag)) view->setIndicatorEnabled(flag);
    Vec2 position;
    if (keys.pair("indicatorPosition", position)) view->setIndicatorPosition(position);
    float number = 0.f;
    if (keys.number("indicatorSpacing", number)) view->setIndicatorSpacing(number);
    std::string frame;
    if (keys.string("indicatorFrame", frame)) {
        if (!checkFrame(frame, error)) return false;
        view->setIndicatorIndexNodesTexture(frame);
    }
    Color3B color;
    if (keys.color3("indicatorSelectedColor", color)) view->setIndicatorSelectedIndexColor(color);
    if (keys.color3("indicatorColor", color)) view->setIndicatorIndexNodesColor(color);
    if (keys.number("indicatorScale", number)) view->setIndicatorIndexNodesScale(number);
    if (keys.boolean("propagateTouches", flag)) view->setPropagateTouchEvents(flag);
    // An absent key keeps the view's own threshold. Of the given values 0.5 and 1 pass, while 0
    // and 1.2 are refused before the view sees them.
    if (keys.number("turnThreshold", number)) {
        // A share of the width: 0 would turn on any wobble, above 1 never.
        if (number <= 0.f || number > 1.f) {
            error = "\"turnThreshold\" must be a share of the width, above 0 and at most 1";
            return false;
        }
        view->setTurnThreshold(number);
    }
    return keys.ok();
}

bool applyListView(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* list = as<ListView>(node, "ListView", error);
    if (!list || !applyLayoutKeys(list, json, error)) return false;
    Keys keys(json, error);
    float margin = 0.f;
    if (keys.number("itemsMargin", margin)) list->setItemsMargin(margin);
    bool flag = false;
    if (keys.boolean("scrollBar", flag)) list->setScrollBarEnabled(flag);
    if (keys.boolean("bounce", flag)) list->setBounceEnabled(flag);
    std::string gravity;
    // The words are matched exactly, so "Left" is refused. An absent key leaves the list's gravity
    // as it is.
    if (keys.string("gravity", gravity)) {
        if (gravity == "left")
            list->setGravity(ListView::Gravity::Left);
        else if (gravity == "center")
            list->setGravity(ListView::Gravity::CenterHorizontal);
        else if (gravity == "right")
            list->setGravity(ListView::Gravity::Right);
        else {
            error = "\"gravity\" must be \"left\", \"center\" or \"right\"";
            return false;
        }
    }
    return keys.ok();
}

// --- EditBox -----------------------------------------------------------------

Node* makeEditBox(const rapidjson::Value& json, std::string& error) {
    // The size is needed at creation, so this type cannot leave it to a later step. Keys::size
    // refuses negative values but lets zero through.
    Keys keys(json, error);
    Size size;
    if (!keys.size("size", size)) {
        if (keys.ok()) error = "an EditBox needs \"size\"";
        return nullptr;
    }
    return EditBox::create(size);
}

// Matching is exact and in lower case. On false, out is left unset, so the caller must not use it.
bool parseInputMode(const std::string& text, EditBox::InputMode& out) {
    using Mode = EditBox::InputMode;
    if (text == "any")
        out = Mode::Any;
    else if (text == "email")
        out = Mode::EmailAddress;
    else if (text == "singleline")
        out = Mode::SingleLine;
    else if (text == "numeric")
        out = Mode::Numeric;
    else if (text == "phone")
        out = Mode::PhoneNumber;
    else if (text == "url")
        out = Mode::Url;
    else if (text == "decimal")
        out = Mode::Decimal;
    else
        return false;
    return true;
}

// Same contract as parseInputMode. "none" gives a layout a way to clear a flag that the node's
// class has set.
bool parseInputFlag(const std::string& text, EditBox::InputFlag& out) {
    using Flag = EditBox::InputFlag;
    if (text == "password")
        out = Flag::Password;
    else if (text == "sensitive")
        out = Flag::Sensitive;
    else if (text == "none")
        out = Flag::None;
    else
        return false;
    return true;
}

bool applyEditBox(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* box = as<EditBox>(node, "EditBox", error);
    if (!box) return false;
    Keys keys(json, error);

    Rect insets;
    bool hasInsets = readRect(json, "capInsets", insets, error);
    std::string frame;
    if (keys.string("background", frame)) {
        if (!checkFrame(frame, error)) return false;
        // Without "capInsets" the rect passed on is the empty default.
        box->setBackground(Scale9Sprite::createWithSpriteFrameName(frame, insets));
    } else if (hasInsets && box->getBackground()) {
        // Insets without a "background" go to the one the box already has, as with a
        // ControlButton's backgrounds.
        box->getBackground()->setCapInsets(insets);
    }
    // Covers both reads above: a bad rect and a "background" of the wrong kind each answer false
    // just as an absent key does.
    if (!keys.ok()) return false;

    // The mode first: it decides whether line breaks in later text are kept.
    std::string word;
    if (keys.string("inputMode", word)) {
        // Starts without a value. parseInputMode fills it whenever it answers true, and the false
        // path returns before it is used.
        EditBox::InputMode mode;
        if (!parseInputMode(word, mode)) {
            error =
                "\"inputMode\" must be \"any\", \"email\", \"singleline\", \"numeric\", \"phone\", \"url\" "
                "or "
                "\"decimal\"";
            return false;
        }
        box->setInputMode(mode);
    }
    if (keys.string("inputFlag", word)) {
        EditBox::InputFlag flag;
        if (!parseInputFlag(word, flag)) {
            error = "\"inputFlag\" must be \"password\", \"sensitive\" or \"none\"";
            return false;
        }
        box->setInputFlag(flag);
    }
    int maxLength = 0;
    if (keys.integer("maxLength", maxLength)) box->setMaxLength(maxLength);

    // Text font before the placeholder's, which follows it unless given its own.
    std::string font;
    float fontSize = 0.f;
    bool hasFont = keys.string("font", font);
    bool hasSize = keys.number("fontSize", fontSize);
    // A "font" of the wrong kind leaves hasFont false, so keys.ok() is what catches it; the file
    // lookup runs only for a name that was read.
    if (!keys.ok() || (hasFont && !checkFont(font, error))) return false;
    // With "font" and "fontSize" both are set in one call; with "font" alone only the name is
    // passed and the size is left to the box.
    if (hasFont && !(hasSize ? box->setFont(font, fontSize) : box->setFontName(font))) {
        error = "cannot open font \"" + font + "\"";
        return false;
    }
    // Without a font yet the size is kept for the font a class sets later.
    if (!hasFont && hasSize) box->setFontSize(fontSize);
    // font and fontSize may still hold the text's values here. The two flags are read afresh, so
    // those leftovers are not applied to the placeholder by mistake.
    hasFont = keys.string("placeholderFont", font);
    hasSize = keys.number("placeholderFontSize", fontSize);
    if (!keys.ok() || (hasFont && !checkFont(font, error))) return false;
    if (hasFont && !(hasSize ? box->setPlaceholderFont(font, fontSize) : box->setPlaceholderFontName(font))) {
        error = "cannot open font \"" + font + "\"";
        return false;
    }
    // A size alone needs a font the placeholder can already use. The setter answers false when
    // there is none, and the message names the two keys that would supply one.
    if (!hasFont && hasSize && !box->setPlaceholderFontSize(fontSize)) {
        error = "an EditBox's \"placeholderFontSize\" needs \"font\" or \"placeholderFont\"";
        return false;
    }

    Color4B color;
    // Three numbers give an opaque colour: [255, 0, 0] is read as [255, 0, 0, 255].
    if (keys.color4("fontColor", color)) box->setFontColor(color);
    if (keys.color4("placeholderColor", color)) box->setPlaceholderFontColor(color);
    std::string placeholder;
    if (keys.string("placeholder", placeholder)) box->setPlaceHolder(placeholder);
    return keys.ok();
}

}  // namespace

// Each type is added as a pair: a factory that makes the node and an apply function that sets it
// up. Most factories make a bare widget and ignore the JSON, because a node made by a class loader
// skips the factory and must still get every key. Only ImageButton and EditBox read the JSON
// first, to insist on a required key.
void addWidgetTypes(const AddType& add) {
    add(
        "Scale9Sprite", [](const rapidjson::Value&, std::string&) -> Node* { return Scale9Sprite::create(); },
        applyScale9Sprite);
    add(
        "ControlButton",
        [](const rapidjson::Value&, std::string&) -> Node* { return ControlButton::create(); },
        applyControlButton);
    add("ImageButton", makeImageButton, applyImageButton);
    add(
        "Layout", [](const rapidjson::Value&, std::string&) -> Node* { return Layout::create(); },
        applyLayout);
    add(
        "PageView", [](const rapidjson::Value&, std::string&) -> Node* { return PageView::create(); },
        applyPageView);
    add(
        "ListView", [](const rapidjson::Value&, std::string&) -> Node* { return ListView::create(); },
        applyListView);
    // The names given here are the "type" words a layout file uses; adding a widget takes one more
    // call of this form.
    add("EditBox", makeEditBox, applyEditBox);
}

}  // namespace layout
}  // namespace engine
