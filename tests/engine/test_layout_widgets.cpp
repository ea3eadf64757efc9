// The UI widget types in layout files: their keys reach the widgets, the
// common keys still win on size, pictures and fonts that are missing fail the
// layout with one line, and class nodes of a widget type get the keys too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/layout/LayoutReader.h"
#include "engine/ui/ControlButton.h"
#include "engine/ui/EditBox.h"
#include "engine/ui/ImageButton.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ListView.h"
#include "engine/ui/PageView.h"
#include "engine/ui/Scale9Sprite.h"
#include "support/GameFixture.h"

using namespace engine;
using namespace engine::ui;

namespace {

// A game's own button: a ControlButton subclass made by a class loader.
class GameButton : public ControlButton {
public:
    // The button comes back autoreleased with no title, font, background or size set, so the
    // caller does not own it, and whatever the class test finds on it later has come from the keys
    // in the layout file.
    static GameButton* create() {
        auto* button = new GameButton();
        button->autorelease();
        return button;
    }
};

// Stands for a game's own class loader. It ignores the parent and the reader it is handed and
// reads no keys itself, so applying the keys is left entirely to the reader.
class GameButtonLoader : public NodeLoader {
public:
    Node* createNode(Node*, LayoutReader*) override { return GameButton::create(); }
};

// Makes a node that is no widget at all. The error case "class of another kind" pairs it with the
// type ControlButton to check that the reader compares the made node with the declared type.
class PlainNodeLoader : public NodeLoader {
public:
    Node* createNode(Node*, LayoutReader*) override { return Node::create(); }
};

class LayoutWidgetTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Files written by write() go to dir_, and read() asks for them by bare name, so the
        // directory has to be on the search path before a test reads anything.
        FileUtils::getInstance()->addSearchPath(dir_.path());
        registerLoader("GameButton", new GameButtonLoader());
        registerLoader("PlainNode", new PlainNodeLoader());
        // Collects every line logged from here on, which lets the tests tell a silent load from
        // one that logged a single error. The callback captures this fixture, so it must not
        // outlive it.
        sink_ = addLogSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        // Goes first, so that nothing logged during the rest of the teardown is added to lines_.
        removeLogSink(sink_);
        NodeLoaderLibrary::getInstance()->unregisterNodeLoader("GameButton");
        NodeLoaderLibrary::getInstance()->unregisterNodeLoader("PlainNode");
        EngineFixture::TearDown();
    }
    // Takes over the reference that came with new: once the library has the loader, that reference
    // is dropped and the library's own hold keeps the loader alive. Callers must not use or
    // release the pointer afterwards.
    static void registerLoader(const char* name, NodeLoader* loader) {
        NodeLoaderLibrary::getInstance()->registerNodeLoader(name, loader);
        loader->release();
    }
    // A failed ASSERT here returns from this helper only. The test is marked as failed but still
    // goes on to its read() call.
    void write(const std::string& name, const std::string& json) {
        ASSERT_TRUE(FileUtils::getInstance()->writeStringToFile(json, dir_.path() + name));
    }
    // Takes the name without its ending: read("bad") loads the file written as "bad.layout". The
    // reader is released on return, so the node graph must not depend on it. The result is null
    // when the layout fails, and callers have to check it before use.
    Node* read(const std::string& name) {
        RefPtr<LayoutReader> reader(LayoutReader::create(NodeLoaderLibrary::getInstance()));
        return reader->readNodeGraphFromFile(name);
    }
    // Uses EXPECT because ASSERT needs a function that returns void. A missing or wrongly typed
    // child is therefore reported here and still returned as null. A missing name gives two
    // failures, since dynamic_cast of null is null as well.
    template <class T>
    static T* child(Node* root, const char* name) {
        Node* node = root->getChildByName(name);
        EXPECT_NE(node, nullptr) << name;
        auto* typed = dynamic_cast<T*>(node);
        EXPECT_NE(typed, nullptr) << name << " has the wrong class";
        return typed;
    }

    std::vector<std::string> lines_;
    int sink_ = 0;
};

// Puts one node of each widget type under a Layout root, so a single read covers the keys of them
// all. Children are found by "name", so the names in the file and in the checks must stay in step.
TEST_F(LayoutWidgetTest, EveryWidgetTypeTakesItsKeys) {
    write("widgets.layout", R"({"root": {
        "type": "Layout", "size": [400, 600], "backgroundColor": [10, 20, 30], "backgroundOpacity": 128,
        "clipping": true, "touchEnabled": true,
        "children": [
            {"type": "ControlButton", "name": "sized", "title": "Play", "font": "UTM AVO.TTF", "fontSize": 18,
             "titleColor": [255, 0, 0], "background": "main_btn.png", "pressedBackground": "close_btn.png",
             "capInsets": [10, 8, 52, 12], "preferredSize": [90, 30], "size": [120, 44],
             "zoomOnTouchDown": false, "enabled": false},
            {"type": "ControlButton", "name": "preferred", "background": "main_btn.png", "preferredSize": [100, 30]},
            {"type": "ControlButton", "name": "fitted", "title": "A much longer title", "font": "UTM AVO.TTF"},
            {"type": "ImageButton", "name": "image", "normal": "main_btn.png", "pressed": "close_btn.png",
             "scale9": true, "capInsets": [4, 4, 64, 20], "pressedAction": true, "zoomScale": 0.2,
             "title": "Go", "font": "UTM AVO.TTF", "fontSize": 14, "titleColor": [1, 2, 3], "swallow": false,
             "size": [150, 50]},
            {"type": "Scale9Sprite", "name": "panel", "frame": "main_btn.png", "capInsets": [5, 5, 62, 18],
             "size": [200, 80]},
            {"type": "PageView", "name": "pages", "size": [300, 200], "indicator": true,
             "indicatorPosition": [150, 20], "indicatorSpacing": 22, "turnThreshold": 0.3,
             "propagateTouches": true, "backgroundImage": "main_btn.png", "backgroundScale9": true},
            {"type": "ListView", "name": "list", "size": [200, 300], "itemsMargin": 6, "scrollBar": false,
             "bounce": false, "gravity": "left"},
            {"type": "EditBox", "name": "edit", "size": [180, 36], "background": "main_btn.png",
             "placeholder": "Your name", "placeholderColor": [100, 100, 100, 200], "font": "UTM AVO.TTF",
             "fontSize": 16, "maxLength": 5, "inputMode": "email", "inputFlag": "password"}
        ]}})");

    Node* root = read("widgets");
    ASSERT_NE(root, nullptr) << (lines_.empty() ? "" : lines_[0]);
    // Reading lines_[0] is fine here although the vector is normally empty: the macro evaluates
    // the message only when the check fails, and then there is at least one line.
    EXPECT_TRUE(lines_.empty()) << lines_[0];

    auto* layout = dynamic_cast<Layout*>(root);
    ASSERT_NE(layout, nullptr);
    // The file gives no colour type. Setting "backgroundColor" alone has to switch the layout to a
    // solid fill, or the colour would be stored and never shown.
    EXPECT_EQ(layout->getBackGroundColorType(), Layout::BackGroundColorType::Solid);
    EXPECT_EQ(layout->getBackGroundColor(), Color3B(10, 20, 30));
    EXPECT_EQ(layout->getBackGroundColorOpacity(), 128);
    EXPECT_TRUE(layout->isClippingEnabled());
    EXPECT_TRUE(layout->isTouchEnabled());

    // "size" comes after "preferredSize" and fixes the button and its backgrounds.
    auto* sized = child<ControlButton>(root, "sized");
    ASSERT_NE(sized, nullptr);
    ASSERT_NE(sized->getTitleLabel(), nullptr);
    EXPECT_EQ(sized->getTitleLabel()->getString(), "Play");
    EXPECT_EQ(sized->getTitleLabel()->getFontSize(), 18.f);
    EXPECT_EQ(sized->getTitleColorForState(ControlState::Normal), Color3B(255, 0, 0));
    Scale9Sprite* normal = sized->getBackgroundSpriteForState(ControlState::Normal);
    Scale9Sprite* pressed = sized->getBackgroundSpriteForState(ControlState::Highlighted);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(pressed, nullptr);
    EXPECT_EQ(normal->getSourceName(), "main_btn.png");
    EXPECT_EQ(pressed->getSourceName(), "close_btn.png");
    // The four numbers of "capInsets" are x, y, width and height, not four margins: [10, 8, 52,
    // 12] becomes origin (10, 8) and size 52 by 12.
    EXPECT_EQ(normal->getCapInsets().origin, Vec2(10, 8));
    EXPECT_EQ(normal->getCapInsets().size, Size(52, 12));
    EXPECT_EQ(sized->getContentSize(), Size(120, 44));
    EXPECT_EQ(normal->getPreferredSize(), Size(120, 44));
    EXPECT_FALSE(sized->getZoomOnTouchDown());
    EXPECT_FALSE(sized->isEnabled());

    // The counterpart to the button above: with no "size" in the file, "preferredSize" is what
    // decides the content size.
    EXPECT_EQ(child<ControlButton>(root, "preferred")->getContentSize(), Size(100, 30));
    // Without any size the button fits the title it got from the file.
    ControlButton* fitted = child<ControlButton>(root, "fitted");
    ASSERT_NE(fitted->getTitleLabel(), nullptr);
    // Strictly greater on both axes, because the button leaves room around its title. The exact
    // margin is not fixed here, so it can change without breaking the test.
    EXPECT_GT(fitted->getContentSize().width, fitted->getTitleLabel()->getContentSize().width);
    EXPECT_GT(fitted->getContentSize().height, fitted->getTitleLabel()->getContentSize().height);

    auto* image = child<ImageButton>(root, "image");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getNormalFrame(), "main_btn.png");
    EXPECT_TRUE(image->isScale9Enabled());
    EXPECT_EQ(image->getCapInsets().size, Size(64, 20));
    EXPECT_TRUE(image->isPressedActionEnabled());
    EXPECT_FLOAT_EQ(image->getZoomScale(), 0.2f);
    EXPECT_FALSE(image->isSwallowTouches());
    ASSERT_NE(image->getTitleRenderer(), nullptr);
    EXPECT_EQ(image->getTitleRenderer()->getString(), "Go");
    EXPECT_EQ(image->getContentSize(), Size(150, 50));
    // The picture has to follow the widget's size. Checking only the content size would miss a
    // button whose touch area grew while its picture stayed as it was.
    EXPECT_EQ(image->getRenderer()->getPreferredSize(), Size(150, 50));

    auto* panel = child<Scale9Sprite>(root, "panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getSourceName(), "main_btn.png");
    EXPECT_EQ(panel->getCapInsets().origin, Vec2(5, 5));
    EXPECT_EQ(panel->getPreferredSize(), Size(200, 80));

    auto* pages = child<PageView>(root, "pages");
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->getIndicatorEnabled());
    EXPECT_EQ(pages->getIndicatorPosition(), Vec2(150, 20));
    EXPECT_FLOAT_EQ(pages->getIndicatorSpacing(), 22.f);
    EXPECT_FLOAT_EQ(pages->getTurnThreshold(), 0.3f);
    EXPECT_TRUE(pages->isPropagateTouchEvents());
    ASSERT_NE(pages->getBackGroundImage(), nullptr);
    EXPECT_TRUE(pages->getBackGroundImage()->isScale9Enabled());

    auto* list = child<ListView>(root, "list");
    ASSERT_NE(list, nullptr);
    EXPECT_FLOAT_EQ(list->getItemsMargin(), 6.f);
    EXPECT_FALSE(list->isScrollBarEnabled());
    EXPECT_FALSE(list->isBounceEnabled());
    // Left gravity puts an item at the left edge.
    Node* item = Node::create();
    item->setContentSize(Size(50, 20));
    list->pushBackCustomItem(item);
    EXPECT_FLOAT_EQ(item->getBoundingBox().getMinX(), 0.f);

    auto* edit = child<EditBox>(root, "edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getContentSize(), Size(180, 36));
    ASSERT_NE(edit->getBackground(), nullptr);
    // The background must be stretched to the box's 180 by 36 rather than keep the size of its
    // picture.
    EXPECT_EQ(edit->getBackground()->getPreferredSize(), Size(180, 36));
    EXPECT_EQ(edit->getPlaceHolder(), "Your name");
    ASSERT_NE(edit->getPlaceholderLabel(), nullptr);
    // This colour has four numbers, unlike the title colours above, and the fourth must arrive as
    // the alpha value.
    EXPECT_EQ(edit->getPlaceholderLabel()->getTextColor(), Color4B(100, 100, 100, 200));
    EXPECT_EQ(edit->getMaxLength(), 5);
    EXPECT_EQ(edit->getInputMode(), EditBox::InputMode::EmailAddress);
    EXPECT_EQ(edit->getInputFlag(), EditBox::InputFlag::Password);
    // "maxLength" also limits text set from code: of eight characters the first five stay. The
    // password flag does not change what getText() returns, so the plain letters come back.
    edit->setText("abcdefgh");
    EXPECT_EQ(edit->getText(), "abcde");
}

// One broken node and the text its error has to contain. The first field names the test, so it
// must stay unique among the cases even after the name generator has replaced its punctuation.
struct BadWidget {
    const char* what;
    const char* node;  // the root's only child
    const char* expected;
};

class LayoutWidgetErrorTest : public LayoutWidgetTest, public ::testing::WithParamInterface<BadWidget> {};

TEST_P(LayoutWidgetErrorTest, FailsWithOneLine) {
    const BadWidget& c = GetParam();
    // Builds a complete layout around the fragment. As the node is the root's only child, its path
    // in the error is the same for every case, root/children[0].
    write("bad.layout", std::string(R"({"root": {"type": "Node", "children": [)") + c.node + "]}}");
    EXPECT_EQ(read("bad"), nullptr);
    // Exactly one line: a second one would mean that the reader carried on after the first error
    // or reported it twice. It is an ASSERT because the checks below index lines_[0].
    ASSERT_EQ(lines_.size(), 1u) << (lines_.empty() ? "" : lines_[0] + " / " + lines_.back());
    // rfind with start position 0 can match only at the very beginning, so this is a "starts with"
    // test for the prefix that names the file.
    EXPECT_EQ(lines_[0].rfind("layout bad.layout: ", 0), 0u) << lines_[0];
    EXPECT_NE(lines_[0].find(c.expected), std::string::npos) << lines_[0];
    EXPECT_NE(lines_[0].find("at root/children[0]"), std::string::npos) << lines_[0];
}

// Each fragment should break one rule only, so that the line logged is the expected one. That is
// why the EditBox cases about pictures and modes carry a "size". The first case has a good
// background before the bad one, so one missing picture is enough to fail the node. The last case
// has a title without a font, yet must report the wrong class, so the class check has to come
// before the title's.
INSTANTIATE_TEST_SUITE_P(
    Widgets, LayoutWidgetErrorTest,
    ::testing::Values(
        BadWidget{
            "control button background",
            R"({"type": "ControlButton", "background": "main_btn.png", "disabledBackground": "nope.png"})",
            "no sprite frame \"nope.png\""},
        BadWidget{"control button font", R"({"type": "ControlButton", "title": "Hi", "font": "nope.ttf"})",
                  "font \"nope.ttf\" not found"},
        BadWidget{"control button title without font", R"({"type": "ControlButton", "title": "Hi"})",
                  "needs \"font\""},
        BadWidget{"image button normal", R"({"type": "ImageButton", "normal": "nope.png"})",
                  "no sprite frame \"nope.png\""},
        BadWidget{"image button without normal", R"({"type": "ImageButton", "pressed": "main_btn.png"})",
                  "needs \"normal\""},
        BadWidget{"scale9 frame", R"({"type": "Scale9Sprite", "frame": "nope.png"})",
                  "no sprite frame \"nope.png\""},
        BadWidget{"layout background", R"({"type": "Layout", "backgroundImage": "nope.png"})",
                  "no sprite frame \"nope.png\""},
        BadWidget{"page indicator frame", R"({"type": "PageView", "indicatorFrame": "nope.png"})",
                  "no sprite frame \"nope.png\""},
        BadWidget{"edit box background",
                  R"({"type": "EditBox", "size": [100, 30], "background": "nope.png"})",
                  "no sprite frame \"nope.png\""},
        BadWidget{"edit box without size", R"({"type": "EditBox", "placeholder": "x"})", "needs \"size\""},
        BadWidget{"cap insets shape",
                  R"({"type": "Scale9Sprite", "frame": "main_btn.png", "capInsets": [1, 2]})",
                  "\"capInsets\" must be"},
        BadWidget{"list gravity", R"({"type": "ListView", "gravity": "middle"})", "\"gravity\""},
        BadWidget{"input mode", R"({"type": "EditBox", "size": [100, 30], "inputMode": "text"})",
                  "\"inputMode\""},
        BadWidget{"input flag", R"({"type": "EditBox", "size": [100, 30], "inputFlag": "secret"})",
                  "\"inputFlag\""},
        BadWidget{"class of another kind", R"({"class": "PlainNode", "type": "ControlButton", "title": "x"})",
                  "not a ControlButton"}),
    [](const ::testing::TestParamInfo<BadWidget>& caseInfo) {
        std::string name = caseInfo.param.what;
        // Test names may hold only letters, digits and underscores, so "scale9 frame" becomes
        // "scale9_frame". The cast is needed because isalnum is undefined for negative values,
        // which a plain char can have.
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// Names both a class and a type: the class decides which object is made, and the type decides
// which keys are read.
TEST_F(LayoutWidgetTest, ClassNodeOfWidgetTypeGetsTheKeys) {
    write("class.layout", R"({"root": {"type": "Node", "children": [
        {"class": "GameButton", "type": "ControlButton", "name": "play", "title": "New game",
         "font": "UTM AVO.TTF", "fontSize": 20, "background": "main_btn.png", "size": [140, 48]}
    ]}})");

    Node* root = read("class");
    ASSERT_NE(root, nullptr) << (lines_.empty() ? "" : lines_[0]);
    // The cast to GameButton proves that the class loader made the node. A button made from the
    // type alone would be a plain ControlButton and fail here.
    auto* button = child<GameButton>(root, "play");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->getTitleLabel(), nullptr);
    EXPECT_EQ(button->getTitleLabel()->getString(), "New game");
    ASSERT_NE(button->getBackgroundSpriteForState(ControlState::Normal), nullptr);
    EXPECT_EQ(button->getBackgroundSpriteForState(ControlState::Normal)->getSourceName(), "main_btn.png");
    EXPECT_EQ(button->getContentSize(), Size(140, 48));
}

}  // namespace
