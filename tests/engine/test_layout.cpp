#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/files/FileUtils.h"
#include "engine/layout/LayoutReader.h"
#include "engine/layout/LayoutValues.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/Sprite.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"
#include "support/GameFixture.h"

using namespace engine;

namespace {

// What every panel heard, in order, across all panels of one read.
std::vector<std::string> g_events;
// Counts panels from constructor to destructor, so that a failed read can be checked for panels
// left behind.
int g_livePanels = 0;

// Plays all three parts a layout class can have: the node itself, the taker of named members and
// the listener for the end of loading.
class TestPanel : public Node, public MemberAssigner, public NodeLoadedListener {
public:
    static TestPanel* create() {
        auto* panel = new TestPanel();
        panel->init();
        // Hands the first reference to the release pool. A panel that nobody retains is therefore
        // destroyed when the pool drains, which the error tests rely on.
        panel->autorelease();
        return panel;
    }
    ~TestPanel() override { --g_livePanels; }

    // Returning false turns the member down; the reader then logs a line and carries on. The name
    // "refused" triggers this before anything is recorded, so such a member shows up neither in
    // the map nor in the events.
    bool onAssignMember(Ref* target, const std::string& memberName, Node* node) override {
        if (memberName == "refused") return false;
        EXPECT_EQ(target, this);
        members[memberName] = node;
        // Uses the panel's own name, so the node must have been named before members are handed to
        // it.
        g_events.push_back(getName() + " got " + memberName);
        return true;
    }
    void onNodeLoaded(Node* node, NodeLoader*) override {
        EXPECT_EQ(node, this);
        // The child count at this moment shows whether the children were already attached when the
        // call came.
        g_events.push_back(getName() + " loaded with " + std::to_string(getChildrenCount()) + " children");
    }

    // Plain pointers without a reference: valid only as long as the node tree they point into.
    std::map<std::string, Node*> members;

private:
    TestPanel() { ++g_livePanels; }
};

// Ignores the parent and the reader, since a panel needs neither to be built. The reader fills in
// properties and children afterwards.
class TestPanelLoader : public NodeLoader {
public:
    Node* createNode(Node*, LayoutReader*) override { return TestPanel::create(); }
};

// Makes the class "TestPanel" known to the shared loader library and gathers log lines for the
// length of one test.
class LayoutTest : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Lets a layout written to the directory be opened by its bare name.
        FileUtils::getInstance()->addSearchPath(dir_.path());
        auto* loader = new TestPanelLoader();
        NodeLoaderLibrary::getInstance()->registerNodeLoader("TestPanel", loader);
        // The library keeps a reference of its own, so the one from new is given up here;
        // otherwise the loader would outlive its registration.
        loader->release();
        // The sink captures this fixture and must be removed before the fixture goes, which
        // TearDown does first.
        sink_ = addLogSink([this](const std::string& line) { lines_.push_back(line); });
        // The events are global and would otherwise still hold those of an earlier test.
        g_events.clear();
    }
    void TearDown() override {
        removeLogSink(sink_);
        NodeLoaderLibrary::getInstance()->unregisterNodeLoader("TestPanel");
        EngineFixture::TearDown();
    }
    // The name is appended to the path as it is, with no separator put in between. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void write(const std::string& name, const std::string& json) {
        ASSERT_TRUE(FileUtils::getInstance()->writeStringToFile(json, dir_.path() + name));
    }
    // Every read gets a new reader, which is gone once this returns. The node must therefore stay
    // valid without it.
    Node* read(const std::string& name) {
        RefPtr<LayoutReader> reader(LayoutReader::create(NodeLoaderLibrary::getInstance()));
        return reader->readNodeGraphFromFile(name);
    }

    std::vector<std::string> lines_;
    int sink_ = 0;
};

TEST_F(LayoutTest, ClassRootTakesItsMembersThenHearsItIsLoaded) {
    write("panel.layout", R"({"root": {
        "class": "TestPanel", "name": "panel", "size": [300, 200],
        "children": [
            {"type": "Label", "member": "title", "text": "Best", "font": "UTM AVO.TTF", "fontSize": 20},
            {"type": "Sprite", "member": "icon", "frame": "close_btn.png"},
            {"type": "Node", "name": "row", "children": [
                {"type": "Button", "member": "ok", "name": "okButton", "frame": "close_btn.png"}
            ]}
        ]}})");
    Node* root = read("panel");  // the extension is added
    auto* panel = dynamic_cast<TestPanel*>(root);
    ASSERT_NE(panel, nullptr) << (lines_.empty() ? "" : lines_[0]);
    EXPECT_TRUE(lines_.empty());

    // Counts only nodes with a "member" key, at any depth. The plain node "row" has just a name
    // and is not among them.
    ASSERT_EQ(panel->members.size(), 3u);
    auto* title = dynamic_cast<Label*>(panel->members["title"]);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title, panel->getChildByName("title"));  // the member name doubles as the node name
    EXPECT_EQ(title->getString(), "Best");
    EXPECT_EQ(title->getFontFile(), "UTM AVO.TTF");
    EXPECT_EQ(title->getFontSize(), 20.f);
    auto* icon = dynamic_cast<Sprite*>(panel->members["icon"]);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getSourceName(), "close_btn.png");
    // A member deep under plain nodes still goes to the class root; "name" wins over the member name.
    Node* ok = panel->members["ok"];
    EXPECT_NE(dynamic_cast<ui::Button*>(ok), nullptr);
    // The button sits below "row", so the search has to go deeper than the panel's direct
    // children.
    EXPECT_EQ(ok, panel->findByName("okButton"));

    // Members arrive in the order they stand in the file, and the loaded call comes last. It
    // reports three children, title, icon and row, because the button belongs to row.
    EXPECT_EQ(g_events, (std::vector<std::string>{"panel got title", "panel got icon", "panel got ok",
                                                  "panel loaded with 3 children"}));
}

// A class node takes the members found below it, down to the next class node. That inner node is
// itself a member of the outer one, but what lies inside it stays its own.
TEST_F(LayoutTest, NestedClassNodesTakeTheMembersInsideThem) {
    write("nested.layout", R"({"root": {
        "class": "TestPanel", "name": "outer",
        "children": [
            {"class": "TestPanel", "member": "inner", "children": [
                {"type": "Node", "member": "innerChild"}
            ]},
            {"type": "Node", "member": "outerChild"}
        ]}})");
    auto* outer = dynamic_cast<TestPanel*>(read("nested.layout"));
    ASSERT_NE(outer, nullptr);
    auto* inner = dynamic_cast<TestPanel*>(outer->members["inner"]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->members.size(), 2u);
    EXPECT_EQ(outer->members.count("innerChild"), 0u);
    EXPECT_EQ(inner->members.size(), 1u);
    EXPECT_EQ(inner->members["innerChild"], inner->getChildByName("innerChild"));
    // The inner panel is complete, with its loaded call made, before the outer one receives it. A
    // class may thus use a member panel as soon as it is assigned.
    EXPECT_EQ(g_events, (std::vector<std::string>{"inner got innerChild", "inner loaded with 1 children",
                                                  "outer got inner", "outer got outerChild",
                                                  "outer loaded with 2 children"}));
}

TEST_F(LayoutTest, MembersNobodyTakesCostOneLineEachButNotTheLayout) {
    write("refused.layout", R"({"root": {"class": "TestPanel", "name": "p", "children": [
        {"type": "Node", "member": "refused"},
        {"type": "Node", "member": "kept"}]}})");
    write("ownerless.layout",
          R"({"root": {"type": "Node", "children": [{"type": "Node", "member": "lost"}]}})");

    // One member turned down must not stop the rest: the sibling after it is still assigned and
    // the panel is still returned.
    auto* panel = dynamic_cast<TestPanel*>(read("refused"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->members.count("kept"), 1u);
    ASSERT_EQ(lines_.size(), 1u);
    // The place is given as a path from the root with child indices counted from 0.
    EXPECT_NE(lines_[0].find("refused.layout: member \"refused\" not taken at root/children[0]"),
              std::string::npos)
        << lines_[0];

    // Drops the line from the first read, so the count below belongs to the second layout alone.
    lines_.clear();
    Node* plain = read("ownerless");
    ASSERT_NE(plain, nullptr);
    // With no class node above it there is nobody to take the member, yet the node stays in the
    // tree and still gets the member name as its own.
    EXPECT_NE(plain->getChildByName("lost"), nullptr);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("member \"lost\""), std::string::npos) << lines_[0];
}

// Percentages are fractions of the parent's size, so each parent must have its final size before
// its children are placed.
TEST_F(LayoutTest, PropertiesAndPercentagesOfTheFinalParentSize) {
    write("props.layout", R"({"root": {
        "type": "Node", "size": [200, 100], "positionPercent": [0.5, 0.5],
        "children": [
            {"type": "Node", "name": "half", "sizePercent": [0.5, 0.5], "anchor": [0, 1], "z": 3,
             "children": [{"type": "Node", "name": "corner", "positionPercent": [1, 1]}]},
            {"type": "Node", "name": "placed", "position": [7, 9], "scale": [2, 3], "rotation": 45,
             "visible": false, "tag": 12, "opacity": 128, "color": [10, 20, 30], "ignoreAnchor": true},
            {"type": "Sprite", "name": "box", "size": [40, 30]}
        ]}})");
    Node* root = read("props");
    ASSERT_NE(root, nullptr) << (lines_.empty() ? "" : lines_[0]);
    Size win = Director::getInstance()->getWinSize();
    EXPECT_EQ(root->getPosition(), Vec2(win.width / 2, win.height / 2));  // the root's parent is the window

    Node* half = root->getChildByName("half");
    ASSERT_NE(half, nullptr);
    // Half of the root's 200 by 100.
    EXPECT_EQ(half->getContentSize(), Size(100, 50));
    EXPECT_EQ(half->getAnchorPoint(), Vec2(0, 1));
    EXPECT_EQ(half->getLocalZOrder(), 3);
    EXPECT_EQ(root->getChildren().back(), half);  // z sorts it after later siblings
    // Placed after "half" took its percentage size, not against the zero size it started with.
    EXPECT_EQ(half->getChildByName("corner")->getPosition(), Vec2(100, 50));

    Node* placed = root->getChildByName("placed");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getPosition(), Vec2(7, 9));
    EXPECT_EQ(placed->getScaleX(), 2.f);
    EXPECT_EQ(placed->getScaleY(), 3.f);
    EXPECT_EQ(placed->getRotation(), 45.f);
    EXPECT_FALSE(placed->isVisible());
    EXPECT_EQ(placed->getTag(), 12);
    EXPECT_EQ(placed->getOpacity(), 128);
    EXPECT_EQ(placed->getColor(), Color3B(10, 20, 30));
    EXPECT_TRUE(placed->isIgnoreAnchorPointForPosition());

    auto* box = dynamic_cast<Sprite*>(root->getChildByName("box"));
    ASSERT_NE(box, nullptr);
    // A sprite with neither frame nor file is a plain box: it has no texture, and its size is kept
    // in the texture rectangle.
    EXPECT_EQ(box->getTexture(), nullptr);
    EXPECT_EQ(box->getTextureRect().size, Size(40, 30));
}

// Reads a layout whose root is itself a label, so the label's own keys work without a panel or a
// parent node around it.
TEST_F(LayoutTest, LabelKeys) {
    write("label.layout",
          R"({"root": {"type": "Label", "text": "Score", "font": "UTM AVO.TTF", "fontSize": 18,
        "textColor": [1, 2, 3, 4], "hAlign": "right", "maxLineWidth": 90,
        "shadow": {"color": [0, 0, 0, 100], "offset": [2, -2], "blur": 1}}})");
    auto* label = dynamic_cast<Label*>(read("label"));
    ASSERT_NE(label, nullptr) << (lines_.empty() ? "" : lines_[0]);
    EXPECT_EQ(label->getString(), "Score");
    EXPECT_EQ(label->getTextColor(), Color4B(1, 2, 3, 4));
    EXPECT_EQ(label->getHorizontalAlignment(), TextHAlignment::Right);
    EXPECT_EQ(label->getMaxLineWidth(), 90.f);
}

// A layout that must be refused, with a piece of the message expected in the log. The description
// also serves as the test's name and so has to differ from case to case.
struct BadLayout {
    const char* what;
    const char* file;
    const char* json;  // null: no file at all
    const char* expected;
};

// Joins the layout fixture with the table, so every bad layout runs as a test of its own with an
// empty list of log lines.
class LayoutErrorTest : public LayoutTest, public ::testing::WithParamInterface<BadLayout> {};

// `levels` nodes, each the only child of the one before.
std::string nestedNodes(int levels) {
    std::string json = R"({"root": )";
    // Starts at 1 because the innermost node is added separately: three levels give two wrappers
    // and one leaf, and the loop below closes the same two wrappers.
    for (int i = 1; i < levels; ++i) json += R"({"type": "Node", "children": [)";
    json += R"({"type": "Node"})";
    for (int i = 1; i < levels; ++i) json += "]}";
    return json + "}";
}

// One level more than the 32 that are allowed. The string is static because BadLayout keeps only
// the pointer, which must stay valid until the test runs.
const char* tooDeepNodes() {
    static const std::string json = nestedNodes(33);
    return json.c_str();
}

// Two MiB of arrays that are never closed. This has to be stopped by the depth limit of the JSON
// parser, long before there is a node to count.
const char* megabytesOfBrackets() {
    static const std::string json = R"({"root": )" + std::string(2u << 20, '[');
    return json.c_str();
}

TEST_P(LayoutErrorTest, NullAndOneLineNamingTheFile) {
    const BadLayout& c = GetParam();
    // For the missing file nothing is written, so the read finds no file under that name.
    if (c.json) write(c.file, c.json);
    // The counter is never reset between tests, so the check compares it with the value before the
    // read and not with zero.
    int before = g_livePanels;
    EXPECT_EQ(read(c.file), nullptr);
    ASSERT_EQ(lines_.size(), 1u) << (lines_.empty() ? "" : lines_[0] + " / " + lines_.back());
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // line begins with the file's name.
    EXPECT_EQ(lines_[0].rfind(std::string("layout ") + c.file + ": ", 0), 0u) << lines_[0];
    EXPECT_NE(lines_[0].find(c.expected), std::string::npos) << lines_[0];
    // Whatever was built before the fault goes with the release pool.
    ReleasePool::instance().drain();
    // In the "unknown class" case two panels exist by the time "Foo" fails: the root and its first
    // child. Both have to be gone once the pool is drained.
    EXPECT_EQ(g_livePanels, before);
}

// One entry for each way a read can fail, from the file itself through the JSON and the node types
// down to single properties. Where a node is at fault, the expected text includes its path, so a
// message that blames the wrong node fails as well.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutErrorTest,
    ::testing::Values(
        BadLayout{"missing file", "absent.layout", nullptr, "file not found"},
        BadLayout{"malformed", "broken.layout", R"({"root": {"type": "Node",)", "malformed JSON"},
        BadLayout{"nodes nested too deep", "deep.layout", tooDeepNodes(),
                  "nodes nested deeper than 32 levels at root/children[0]/children[0]"},
        BadLayout{"megabytes of brackets", "brackets.layout", megabytesOfBrackets(), "nested deeper than"},
        BadLayout{
            "unknown class", "menu.layout",
            R"({"root": {"class": "TestPanel", "children": [{"class": "TestPanel"}, {}, {"class": "Foo"}]}})",
            "unknown class \"Foo\" at root/children[2]"},
        BadLayout{
            "unknown type", "type.layout",
            R"({"root": {"type": "Node", "children": [{"type": "Node", "children": [{"type": "Blob"}]}]}})",
            "unknown type \"Blob\" at root/children[0]/children[0]"},
        BadLayout{
            "missing frame", "frame.layout",
            R"({"root": {"class": "TestPanel", "children": [{"type": "Sprite", "frame": "nope.png"}]}})",
            "no sprite frame \"nope.png\" at root/children[0]"},
        BadLayout{"missing pressed frame", "button.layout",
                  R"({"root": {"type": "Button", "frame": "close_btn.png", "pressedFrame": "nope.png"}})",
                  "no sprite frame \"nope.png\" at root"},
        BadLayout{"missing image file", "file.layout", R"({"root": {"type": "Sprite", "file": "nope.png"}})",
                  "image \"nope.png\" not found"},
        BadLayout{"missing font", "font.layout", R"({"root": {"type": "Label", "font": "nope.ttf"}})",
                  "font \"nope.ttf\" not found"},
        BadLayout{"root not an object", "array.layout", R"({"root": [1, 2]})", "\"root\" is not an object"},
        BadLayout{"no root", "empty.layout", R"({"node": {}})", "no \"root\""},
        BadLayout{"child not an object", "child.layout", R"({"root": {"children": [3]}})",
                  "not an object at root/children[0]"},
        BadLayout{"bad property", "position.layout", R"({"root": {"position": "left"}})",
                  "\"position\" must be [x, y] at root"},
        BadLayout{"bad scale", "scale.layout", R"({"root": {"scale": [1, 2, 3]}})",
                  "\"scale\" must be a number or [sx, sy] at root"},
        BadLayout{"bad alignment", "align.layout",
                  R"({"root": {"type": "Label", "font": "UTM AVO.TTF", "hAlign": "middle"}})", "\"hAlign\""},
        BadLayout{"class of the wrong type", "kind.layout",
                  R"({"root": {"class": "TestPanel", "type": "Label", "text": "x"}})", "not a Label"}),
    [](const ::testing::TestParamInfo<BadLayout>& caseInfo) {
        // Test names may hold only letters, digits and underscores, so "no root" becomes
        // "no_root".
        std::string name = caseInfo.param.what;
        for (char& ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A class whose loader opens the very layout that names it.
class SelfOpeningLoader : public NodeLoader {
public:
    Node* createNode(Node*, LayoutReader*) override {
        // Each level makes a reader of its own, so a depth counted within a single reader would
        // start again every time and the loop would never end.
        RefPtr<LayoutReader> reader(LayoutReader::create(NodeLoaderLibrary::getInstance()));
        Node* inner = reader->readNodeGraphFromFile("loop.layout");
        // Replaces a failed inner read with an empty node. The null therefore stops here, and the
        // layouts further out still load.
        return inner ? inner : Node::create();
    }
};

// Checks the limit from both sides: 32 levels in one file are accepted, and a layout that keeps
// opening itself is stopped by the same limit.
TEST_F(LayoutTest, NestingIsBoundedAcrossLayoutsOpenedInsideOneAnother) {
    write("deepest.layout", nestedNodes(32));
    Node* node = read("deepest");
    ASSERT_NE(node, nullptr) << (lines_.empty() ? "" : lines_[0]);
    int levels = 1;
    // Walks down the only child at each level. Counting starts at 1 for the root, so the full
    // chain gives 32.
    while (!node->getChildren().empty()) {
        node = node->getChildren().front();
        ++levels;
    }
    EXPECT_EQ(levels, 32);

    auto* loader = new SelfOpeningLoader();
    NodeLoaderLibrary::getInstance()->registerNodeLoader("SelfOpening", loader);
    loader->release();
    write("loop.layout", R"({"root": {"type": "Node", "children": [{"class": "SelfOpening"}]}})");
    lines_.clear();
    EXPECT_NE(read("loop"), nullptr);  // the innermost read gives up, the outer ones go on
    // Comes before the assertions, since a failed one leaves the test and the shared library would
    // keep the loader.
    NodeLoaderLibrary::getInstance()->unregisterNodeLoader("SelfOpening");
    ASSERT_FALSE(lines_.empty());
    // The innermost read is the first to give up, so its line is the first one logged.
    EXPECT_NE(lines_[0].find("layout loop.layout: nodes nested deeper than 32 levels"), std::string::npos)
        << lines_[0];
    ReleasePool::instance().drain();
}

TEST_F(LayoutTest, RegisteredTypesJoinTheBuiltIns) {
    // A type consists of two functions: one creates the node, the other applies the JSON keys to
    // it. Returning false from the second with a message in error makes the whole read fail.
    LayoutReader::registerType(
        "Badge", [](const rapidjson::Value&, std::string&) -> Node* { return Sprite::create(); },
        [](Node* node, const rapidjson::Value& json, std::string& error) {
            layout::Keys keys(json, error);
            int level = 0;
            // integer() returns false both for a missing key and for a value it cannot take. When
            // ok() still holds, the key was just absent and a message has to be supplied;
            // otherwise the one already in error is kept.
            if (!keys.integer("level", level)) {
                if (keys.ok()) error = "a Badge needs \"level\"";
                return false;
            }
            // The tag serves to carry the level out to where the test can read it.
            node->setTag(level);
            return true;
        });
    write("badge.layout", R"({"root": {"type": "Node", "children": [{"type": "Badge", "level": 4}]}})");
    write("nolevel.layout", R"({"root": {"type": "Node", "children": [{"type": "Badge"}]}})");

    Node* root = read("badge");
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getChildrenCount(), 1u);
    EXPECT_EQ(root->getChildren()[0]->getTag(), 4);
    EXPECT_EQ(read("nolevel"), nullptr);
    // The types are registered for the whole program, so this one is removed before the assertions
    // that could leave the test early.
    LayoutReader::unregisterType("Badge");
    // Covers both reads: the good badge logged nothing and the one without a level a single line.
    ASSERT_EQ(lines_.size(), 1u);
    // The function wrote only the first part of this message; the reader added the place.
    EXPECT_NE(lines_[0].find("a Badge needs \"level\" at root/children[0]"), std::string::npos) << lines_[0];
    EXPECT_FALSE(LayoutReader::hasType("Badge"));
}

// Uses a library of its own instead of the shared one, so that every change in a reference count
// comes from the calls made here. Each loader starts with the one reference from new.
TEST(NodeLoaderLibraryTest, HoldsOneReferencePerLoaderAndReplacesByName) {
    auto* first = new TestPanelLoader();
    auto* second = new TestPanelLoader();
    {
        NodeLoaderLibrary library;
        library.registerNodeLoader("A", first);
        library.registerNodeLoader("A", first);  // again: still one reference
        EXPECT_EQ(first->getReferenceCount(), 2u);
        library.registerNodeLoader("A", second);
        // Registering another loader under "A" releases the one it replaces, which leaves only the
        // test's own reference.
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(library.getNodeLoader("A"), second);
        library.registerNodeLoader("B", first);
        // "A" now holds the second loader and "B" the first: the size counts names.
        EXPECT_EQ(library.size(), 2u);
        library.purge();
        EXPECT_EQ(library.size(), 0u);
        EXPECT_EQ(first->getReferenceCount(), 1u);
        EXPECT_EQ(second->getReferenceCount(), 1u);
        // Leaves one entry in place, so that the destructor and not purge() has to release it.
        library.registerNodeLoader("C", second);
    }  // the library lets go when it goes
    EXPECT_EQ(second->getReferenceCount(), 1u);
    // Gives up the references from new. The counts above showed them to be the last, so both
    // loaders are destroyed here.
    first->release();
    second->release();
}

}  // namespace
