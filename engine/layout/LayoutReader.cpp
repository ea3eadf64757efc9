#include "engine/layout/LayoutReader.h"

#include "engine/core/JsonText.h"
#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/files/FileUtils.h"
#include "engine/layout/LayoutValues.h"
#include "engine/nodes/Label.h"
#include "engine/nodes/LayerColor.h"
#include "engine/nodes/Scene.h"
#include "engine/nodes/Sprite.h"
#include "engine/render/TextureCache.h"
#include "engine/runtime/Director.h"
#include "engine/ui/Button.h"

namespace engine {

namespace layout {
// The UI widget types (WidgetTypes.cpp), added to the built-in table below.
using AddType = std::function<void(const std::string&, LayoutReader::TypeFactory, LayoutReader::TypeApply)>;
// Runs while the table is still being initialised, so an implementation must add its types through
// `add` and never through LayoutReader::registerType, which would enter that initialisation again.
// A type added under a built-in name replaces the built-in.
void addWidgetTypes(const AddType& add);
}  // namespace layout

// --- NodeLoaderLibrary -------------------------------------------------------

NodeLoaderLibrary* NodeLoaderLibrary::getInstance() {
    return Singleton<NodeLoaderLibrary, AtExit::Destroy>::get();
}

NodeLoaderLibrary::~NodeLoaderLibrary() { purge(); }

// The library owns one reference for each entry. A null loader removes the entry, so the map never
// holds null and the other methods can release without a check.
void NodeLoaderLibrary::registerNodeLoader(const std::string& className, NodeLoader* loader) {
    if (!loader) {
        unregisterNodeLoader(className);
        return;
    }
    // Retain first: registering the same loader again must not drop it to zero.
    loader->retain();
    auto it = loaders_.find(className);
    if (it != loaders_.end()) {
        // For the same loader the count goes up by one and back down, say 1, 2, 1, and the entry
        // still owns its reference.
        it->second->release();
        it->second = loader;
    } else {
        loaders_[className] = loader;
    }
}

// The entry leaves the map before the loader is released, so a loader destructor that calls back
// into the library finds no pointer to itself. An unknown class name is ignored.
void NodeLoaderLibrary::unregisterNodeLoader(const std::string& className) {
    auto it = loaders_.find(className);
    if (it == loaders_.end()) return;
    NodeLoader* loader = it->second;
    loaders_.erase(it);
    loader->release();
}

// The pointer is borrowed: nothing is retained for the caller, and it may dangle once the class is
// unregistered or replaced.
NodeLoader* NodeLoaderLibrary::getNodeLoader(const std::string& className) const {
    auto it = loaders_.find(className);
    return it == loaders_.end() ? nullptr : it->second;
}

// Releases from a local map, so a loader destructor that touches the library cannot disturb the
// loop. The clear() is there because a moved-from map is only guaranteed to be valid, not empty.
void NodeLoaderLibrary::purge() {
    auto loaders = std::move(loaders_);
    loaders_.clear();
    for (auto& entry : loaders) entry.second->release();
}

// --- built-in types ----------------------------------------------------------

namespace {

using layout::Keys;

// Node building recurses once per level, and a class may open another layout
// while it is being built, so the count runs across nested reads too. Our
// deepest layout is 5 levels.
constexpr unsigned kMaxNodeDepth = 32;
// Changed only by DepthStep. It is a plain counter without a lock, so layouts have to be built on
// one thread at a time.
unsigned g_nodeDepth = 0;

// Ties the count to a scope, so each early return in buildNode lowers it again. Copying is
// forbidden because a copy would count down once more than it counted up.
struct DepthStep {
    DepthStep() { ++g_nodeDepth; }
    ~DepthStep() { --g_nodeDepth; }
    DepthStep(const DepthStep&) = delete;
    DepthStep& operator=(const DepthStep&) = delete;
};

// A node level costs two JSON levels (the node and its "children"), so the
// node limit is what a deep layout meets first.
JsonLimits layoutJsonLimits() {
    JsonLimits limits;
    limits.maxBytes = 4u << 20;
    // 4 * 32 = 128 JSON levels. The document is level 1 and the root node level 2, so a node at
    // level n sits at JSON level 2n: the 33rd, which buildNode refuses, is at 66, well inside the
    // limit.
    limits.maxDepth = 4 * kMaxNodeDepth;
    // Layouts are written by hand: comments and trailing commas are allowed.
    limits.relaxed = true;
    return limits;
}

// `factory` makes the node and is skipped when a "class" loader makes it. `apply` may be empty;
// otherwise it runs on the node from either source, so it must check the node's real type before
// using it.
struct TypeEntry {
    LayoutReader::TypeFactory factory;
    LayoutReader::TypeApply apply;
};

bool frameExists(const std::string& name) {
    return SpriteFrameCache::getInstance()->getSpriteFrameByName(name) != nullptr;
}

// The picture keys are tried in order: "frame" wins over "file", and "size" counts here only when
// neither is given. A key of the wrong kind also reads as false and falls through, which is why
// the result is keys.ok() and not plain true.
bool applySprite(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* sprite = dynamic_cast<Sprite*>(node);
    if (!sprite) {
        error = "a Sprite type on a node that is not a Sprite";
        return false;
    }
    Keys keys(json, error);
    std::string name;
    Size size;
    // The engine would log its own line for a missing picture; look first so
    // the layout's line is the only one.
    if (keys.string("frame", name)) {
        if (!frameExists(name)) {
            error = "no sprite frame \"" + name + "\"";
            return false;
        }
        sprite->setSpriteFrame(name);
    } else if (keys.string("file", name)) {
        if (FileUtils::getInstance()->fullPathForFilename(name).empty()) {
            error = "image \"" + name + "\" not found";
            return false;
        }
        if (!sprite->initWithFile(name)) {
            error = "cannot load image \"" + name + "\"";
            return false;
        }
    } else if (keys.size("size", size)) {
        // Sets only the texture rectangle. applyCommon reads the same "size" afterwards and sets
        // the content size.
        sprite->setTextureRect(Rect(0, 0, size.width, size.height));
    }
    return keys.ok();
}

// Matches the exact lower-case words. `out` is left unset for other text, and applyLabel passes an
// uninitialised variable, so it may be used only after a true answer.
bool parseHAlign(const std::string& text, TextHAlignment& out) {
    if (text == "left")
        out = TextHAlignment::Left;
    else if (text == "center")
        out = TextHAlignment::Center;
    else if (text == "right")
        out = TextHAlignment::Right;
    else
        return false;
    return true;
}

bool parseVAlign(const std::string& text, TextVAlignment& out) {
    if (text == "top")
        out = TextVAlignment::Top;
    else if (text == "center")
        out = TextVAlignment::Center;
    else if (text == "bottom")
        out = TextVAlignment::Bottom;
    else
        return false;
    return true;
}

// Looked up before the font is opened, so a wrong name is reported as "not found" and a file that
// fails to load as "cannot open".
bool checkFont(const std::string& font, std::string& error) {
    if (FileUtils::getInstance()->fullPathForFilename(font).empty()) {
        error = "font \"" + font + "\" not found";
        return false;
    }
    return true;
}

Node* makeLabel(const rapidjson::Value& json, std::string& error) {
    Keys keys(json, error);
    std::string font;
    float fontSize = 12.f;
    if (!keys.string("font", font)) {
        // Reading a key answers false both when it is absent and when it is bad. In the second
        // case `error` already has the reason, which must not be overwritten.
        if (keys.ok()) error = "a Label needs \"font\"";
        return nullptr;
    }
    // The answer is ignored because a missing size simply leaves 12; a bad value is caught by
    // keys.ok() on the next line.
    keys.number("fontSize", fontSize);
    if (!keys.ok() || !checkFont(font, error)) return nullptr;
    Label* label = Label::createWithTTF("", font, fontSize);
    if (!label) error = "cannot open font \"" + font + "\"";
    return label;
}

bool applyLabel(Node* node, const rapidjson::Value& json, std::string& error) {
    auto* label = dynamic_cast<Label*>(node);
    if (!label) {
        error = "a Label type on a node that is not a Label";
        return false;
    }
    Keys keys(json, error);
    // Starts from what the label already has, as it may come from a class loader with its own
    // font. If that label has size 24 and the layout gives only "font", the new font is set at 24;
    // with only "fontSize", the font stays.
    std::string font = label->getFontFile();
    float fontSize = label->getFontSize();
    bool hasFont = keys.string("font", font);
    bool hasSize = keys.number("fontSize", fontSize);
    if (!keys.ok()) return false;
    if (hasFont || hasSize) {
        // Reached when a loader's label has no font file yet and the layout gives only a size, or
        // when "font" is an empty string.
        if (font.empty()) {
            error = "a Label needs \"font\"";
            return false;
        }
        if (!checkFont(font, error)) return false;
        if (!label->setTTF(font, fontSize)) {
            error = "cannot open font \"" + font + "\"";
            return false;
        }
    }
    std::string text;
    if (keys.string("text", text)) label->setString(text);
    Color4B textColor;
    if (keys.color4("textColor", textColor)) label->setTextColor(textColor);
    std::string align;
    if (keys.string("hAlign", align)) {
        TextHAlignment h;
        if (!parseHAlign(align, h)) {
            error = "\"hAlign\" must be \"left\", \"center\" or \"right\"";
            return false;
        }
        label->setHorizontalAlignment(h);
    }
    if (keys.string("vAlign", align)) {
        TextVAlignment v;
        if (!parseVAlign(align, v)) {
            error = "\"vAlign\" must be \"top\", \"center\" or \"bottom\"";
            return false;
        }
        label->setVerticalAlignment(v);
    }
    float width = 0.f;
    if (keys.number("maxLineWidth", width)) label->setMaxLineWidth(width);
    Size dimensions;
    if (keys.size("dimensions", dimensions)) label->setDimensions(dimensions);
    if (const rapidjson::Value* shadow = keys.object("shadow")) {
        // Every key of the shadow is optional: an empty object still enables a black shadow with
        // the default offset and no blur. Errors get a "shadow: " prefix, since a bare key name
        // such as "color" would point at the label's own key.
        Keys shadowKeys(*shadow, error);
        Color4B color = Color4B::BLACK;
        Vec2 offset;
        int blur = 0;
        shadowKeys.color4("color", color);
        shadowKeys.pair("offset", offset);
        shadowKeys.integer("blur", blur);
        if (!shadowKeys.ok()) {
            error = "shadow: " + error;
            return false;
        }
        label->enableShadow(color, Size(offset.x, offset.y), blur);
    }
    return keys.ok();
}

Node* makeButton(const rapidjson::Value& json, std::string& error) {
    Keys keys(json, error);
    std::string normal, pressed, disabled;
    if (!keys.string("frame", normal)) {
        if (keys.ok()) error = "a Button needs \"frame\"";
        return nullptr;
    }
    keys.string("pressedFrame", pressed);
    keys.string("disabledFrame", disabled);
    if (!keys.ok()) return nullptr;
    // The pressed and disabled frames are optional and stay empty when absent, so only names that
    // were given are checked. Checking them before create() lets the error name the exact frame.
    for (const std::string* frame : {&normal, &pressed, &disabled}) {
        if (!frame->empty() && !frameExists(*frame)) {
            error = "no sprite frame \"" + *frame + "\"";
            return nullptr;
        }
    }
    Node* button = ui::Button::create(normal, pressed, disabled);
    if (!button) error = "cannot make a Button of \"" + normal + "\"";
    return button;
}

bool checkButton(Node* node, const rapidjson::Value&, std::string& error) {
    // A loader that makes a Button subclass chooses its pictures itself.
    if (dynamic_cast<ui::Button*>(node)) return true;
    error = "a Button type on a node that is not a Button";
    return false;
}

// Filled on first use, so it does not depend on the order in which globals are initialised. The
// reference is mutable: registerType and unregisterType change this same map, built-ins included.
std::map<std::string, TypeEntry>& typeTable() {
    static std::map<std::string, TypeEntry> table = [] {
        std::map<std::string, TypeEntry> t;
        t["Node"] = {[](const rapidjson::Value&, std::string&) -> Node* { return Node::create(); }, {}};
        t["Layer"] = {[](const rapidjson::Value&, std::string&) -> Node* { return Layer::create(); }, {}};
        t["Sprite"] = {[](const rapidjson::Value&, std::string&) -> Node* { return Sprite::create(); },
                       applySprite};
        t["Label"] = {makeLabel, applyLabel};
        // Colour, opacity and size are the common keys; without a size it fills the window.
        t["LayerColor"] = {
            [](const rapidjson::Value&, std::string&) -> Node* { return LayerColor::create(Color4B::WHITE); },
            {}};
        t["Button"] = {makeButton, checkButton};
        layout::addWidgetTypes(
            [&t](const std::string& type, LayoutReader::TypeFactory factory, LayoutReader::TypeApply apply) {
                // Writes to the local map, because `table` itself does not exist until this
                // initialiser returns.
                t[type] = {std::move(factory), std::move(apply)};
            });
        return t;
    }();
    return table;
}

// The parent's size, or the window's for the root (a layout root usually fills a screen).
Size parentSize(Node* parent) {
    if (!parent) return Director::getInstance()->getWinSize();
    // Label keeps its own measured size.
    if (auto* label = dynamic_cast<Label*>(parent)) return label->getContentSize();
    return parent->getContentSize();
}

// The keys every node understands, before it joins its parent.
bool applyCommon(Node* node, const rapidjson::Value& json, std::string& error) {
    // Each setter runs only if its key is present, so values chosen by the factory, the type's
    // apply or a class loader survive when the layout is silent.
    Keys keys(json, error);
    std::string name;
    if (keys.string("name", name)) node->setName(name);
    Size size;
    if (keys.size("size", size)) node->setContentSize(size);
    bool ignoreAnchor = false;
    if (keys.boolean("ignoreAnchor", ignoreAnchor)) node->setIgnoreAnchorPointForPosition(ignoreAnchor);
    Vec2 v;
    if (keys.pair("anchor", v)) node->setAnchorPoint(v);
    if (keys.pair("position", v)) node->setPosition(v);
    float number = 0.f;
    // "scale" has two forms, so the number is tried quietly and an array is not yet an error. 2
    // scales both axes by 2, [1, 2] stretches only the height, and anything else gets the message
    // that names both forms.
    if (keys.number("scale", number, /*quiet=*/true)) {
        node->setScale(number);
    } else if (keys.ok() && keys.has("scale")) {
        if (!keys.pair("scale", v)) {
            error = "\"scale\" must be a number or [sx, sy]";
            return false;
        }
        node->setScale(v.x, v.y);
    }
    if (keys.number("rotation", number)) node->setRotation(number);
    int tag = 0;
    if (keys.integer("tag", tag)) node->setTag(tag);
    bool visible = true;
    if (keys.boolean("visible", visible)) node->setVisible(visible);
    uint8_t opacity = 255;
    if (keys.byte("opacity", opacity)) node->setOpacity(opacity);
    Color3B color;
    if (keys.color3("color", color)) node->setColor(color);
    return keys.ok();
}

// Fractions of the parent's size, once that size is final.
bool applyPercent(Node* node, Node* parent, const rapidjson::Value& json, std::string& error) {
    // Runs after applyCommon, so these keys override "size" and "position", and before the
    // children are built, so that their own fractions see this node's final size. In a 400 x 300
    // parent, "sizePercent" [0.5, 1] gives 200 x 300.
    Keys keys(json, error);
    Size whole = parentSize(parent);
    Vec2 v;
    if (keys.pair("sizePercent", v)) node->setContentSize(Size(whole.width * v.x, whole.height * v.y));
    if (keys.pair("positionPercent", v)) node->setPosition(Vec2(whole.width * v.x, whole.height * v.y));
    return keys.ok();
}

}  // namespace

// Replaces an existing type of the same name, built-ins included. Without a factory the call is
// only logged and the old entry stays; an empty `apply` is allowed.
void LayoutReader::registerType(const std::string& type, TypeFactory factory, TypeApply apply) {
    if (!factory) {
        log("LayoutReader: type \"%s\" registered without a factory", type.c_str());
        return;
    }
    typeTable()[type] = {std::move(factory), std::move(apply)};
}

// Built-ins can be removed too. Nodes without a "type" are looked up as "Node", so removing that
// one makes them fail as an unknown type.
void LayoutReader::unregisterType(const std::string& type) { typeTable().erase(type); }

bool LayoutReader::hasType(const std::string& type) { return typeTable().count(type) != 0; }

// --- LayoutReader ------------------------------------------------------------

LayoutReader* LayoutReader::create(NodeLoaderLibrary* library) {
    auto* reader = new LayoutReader(library ? library : NodeLoaderLibrary::getInstance());
    // The caller gets no reference of its own and must retain the reader to keep it beyond the
    // current autorelease pool.
    reader->autorelease();
    return reader;
}

Node* LayoutReader::readNodeGraphFromFile(const std::string& filename) {
    std::string name = filename;
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot counts as an extension only in the last path component: "menu.json" is kept as it is,
    // while in "ui.v2/menu" the dot at 2 lies before the slash at 5, so the extension is added.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) name += kExtension;
    auto* files = FileUtils::getInstance();
    std::string path = files->fullPathForFilename(name);
    if (path.empty()) {
        logWarning("layout %s: file not found", name.c_str());
        return nullptr;
    }
    return readNodeGraphFromString(files->getStringFromFile(path), name);
}

// Answers null after logging the reason for any failure. Only "root" is read from the top level;
// other keys there are ignored.
Node* LayoutReader::readNodeGraphFromString(const std::string& json, const std::string& nameForLog) {
    rapidjson::Document doc;
    JsonError jsonError;
    if (!parseJson(json, doc, layoutJsonLimits(), &jsonError)) {
        logWarning("layout %s: malformed JSON: %s", nameForLog.c_str(), jsonError.message.c_str());
        return nullptr;
    }
    if (!doc.IsObject()) {
        log("layout %s: the file is not a JSON object", nameForLog.c_str());
        return nullptr;
    }
    auto root = doc.FindMember("root");
    if (root == doc.MemberEnd()) {
        log("layout %s: no \"root\"", nameForLog.c_str());
        return nullptr;
    }
    if (!root->value.IsObject()) {
        log("layout %s: \"root\" is not an object", nameForLog.c_str());
        return nullptr;
    }

    // A loader may read another layout while this one is being built.
    Node* savedOwner = owner_;
    // Name and owner are put back after the build, whether it worked or not. With owner_ cleared
    // in between, a member in the inner layout is never offered to a class node of the outer one.
    std::string savedName = std::move(logName_);
    owner_ = nullptr;
    logName_ = nameForLog;
    // Keep the reader alive even if a loader drops the last outside reference.
    RefPtr<LayoutReader> self(this);

    std::string error;
    std::string where = "root";
    Node* node = buildNode(root->value, nullptr, where, error);
    if (!node) {
        // Every node made so far hangs off an autoreleased one: the pool frees them.
        logWarning("layout %s: %s at %s", nameForLog.c_str(), error.c_str(), where.c_str());
    }
    owner_ = savedOwner;
    logName_ = std::move(savedName);
    return node;
}

// The order of steps matters: the node gets its own keys, joins its parent, takes its percentages,
// and only then are its children built, since they measure against it. The callbacks come last,
// when the subtree is complete. On failure it answers null with `error` set and `path` naming the
// failing node.
Node* LayoutReader::buildNode(const rapidjson::Value& json, Node* parent, std::string& path,
                              std::string& error) {
    if (!json.IsObject()) {
        error = "node is not an object";
        return nullptr;
    }
    DepthStep step;
    // The count already includes this node, so levels 1 to 32 pass and the 33rd fails. If a loader
    // at level 5 reads another layout, that layout's root is level 6.
    if (g_nodeDepth > kMaxNodeDepth) {
        error = "nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels";
        return nullptr;
    }
    Keys keys(json, error);
    std::string className, type = "Node", member;
    bool isClass = keys.string("class", className);
    keys.string("type", type);
    keys.string("member", member);
    if (!keys.ok()) return nullptr;

    auto typeIt = typeTable().find(type);
    if (typeIt == typeTable().end()) {
        error = "unknown type \"" + type + "\"";
        return nullptr;
    }
    // Copy: a factory or loader may register types while we are in here.
    TypeEntry entry = typeIt->second;

    Node* node = nullptr;
    NodeLoader* loader = nullptr;
    if (isClass) {
        loader = library_->getNodeLoader(className);
        if (!loader) {
            error = "unknown class \"" + className + "\"";
            return nullptr;
        }
        // The loader receives the parent but need not attach the node; that is done below for
        // nodes from either source.
        node = loader->createNode(parent, this);
        if (!node) {
            error = "class \"" + className + "\" made no node";
            return nullptr;
        }
    } else {
        node = entry.factory(json, error);
        if (!node) {
            if (error.empty()) error = "type \"" + type + "\" made no node";
            return nullptr;
        }
    }
    // Also runs for a loader's node, with the "type" written beside "class". Without one the type
    // is "Node", which has nothing to apply.
    if (entry.apply && !entry.apply(node, json, error)) return nullptr;
    // Done before applyCommon, so an explicit "name" wins over the member name.
    if (!member.empty()) node->setName(member);
    if (!applyCommon(node, json, error)) return nullptr;

    // Starts from the node's current order, so a z set by a loader or factory is kept when the
    // layout has no "z".
    int z = node->getLocalZOrder();
    bool hasZ = keys.integer("z", z);
    if (!keys.ok()) return nullptr;
    if (parent) {
        parent->addChild(node, z);
    } else if (hasZ) {
        // The root has no parent to be added to here, so its "z" is stored on the node itself.
        node->setLocalZOrder(z);
    }
    if (!applyPercent(node, parent, json, error)) return nullptr;

    // Members inside a class node belong to it; the class node's own member goes further out.
    Node* owner = owner_;
    if (isClass) owner_ = node;
    bool built = buildChildren(json, node, path, error);
    // Restored before the result is tested, so a failed child cannot leave owner_ pointing into
    // the abandoned tree.
    owner_ = owner;
    if (!built) return nullptr;

    if (isClass) {
        // By now all descendants exist and their members have been offered to this node, but its
        // own member has not yet been offered to the outer owner.
        if (auto* listener = dynamic_cast<NodeLoadedListener*>(node)) listener->onNodeLoaded(node, loader);
    }
    if (!member.empty()) {
        // Uses the owner from outside this node. If class A holds a plain node "panel", which
        // holds class B as "b" with a child "c", then A is offered "panel" and "b", and B is
        // offered "c". A member that finds no taker is only logged; the build goes on.
        auto* assigner = dynamic_cast<MemberAssigner*>(owner);
        if (!owner) {
            log("layout %s: member \"%s\" has no class node to go to at %s", logName_.c_str(), member.c_str(),
                path.c_str());
        } else if (!assigner || !assigner->onAssignMember(owner, member, node)) {
            log("layout %s: member \"%s\" not taken at %s", logName_.c_str(), member.c_str(), path.c_str());
        }
    }
    return node;
}

// A node without "children" is a leaf and counts as success. The first child that fails stops the
// loop.
bool LayoutReader::buildChildren(const rapidjson::Value& json, Node* node, std::string& path,
                                 std::string& error) {
    auto children = json.FindMember("children");
    if (children == json.MemberEnd()) return true;
    if (!children->value.IsArray()) {
        error = "\"children\" must be an array";
        return false;
    }
    // A copy, because `path` is rewritten for each child and extended further by the levels below,
    // as in "root/children[0]/children[2]".
    const std::string base = path;
    for (rapidjson::SizeType i = 0; i < children->value.Size(); ++i) {
        path = base + "/children[" + std::to_string(i) + "]";
        // On failure `path` stays at the failing node for the log line.
        if (!buildNode(children->value[i], node, path, error)) return false;
    }
    // Back to this node's own path, which buildNode still needs for its lines about members.
    path = base;
    return true;
}

}  // namespace engine
