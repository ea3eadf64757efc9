// Builds node trees from layout files (JSON, extension ".layout"). A node
// whose "class" is registered is made by that class's loader; named members
// are handed to the layout root that owns them; every node of a registered
// class hears when its subtree is loaded.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <map>
#include <string>

#include "engine/core/Ref.h"

namespace engine {

class LayoutReader;
class Node;

// Makes the node of one registered class.
class NodeLoader : public Ref {
public:
    // An autoreleased node (like the create() functions), or null when it cannot be made.
    virtual Node* createNode(Node* parent, LayoutReader* reader) = 0;
};

// Class name -> loader. Holds a reference to each loader.
class NodeLoaderLibrary {
public:
    static NodeLoaderLibrary* getInstance();
    ~NodeLoaderLibrary();
    void registerNodeLoader(const std::string& className, NodeLoader* loader);
    void unregisterNodeLoader(const std::string& className);
    NodeLoader* getNodeLoader(const std::string& className) const;
    size_t size() const { return loaders_.size(); }
    void purge();

private:
    std::map<std::string, NodeLoader*> loaders_;
};

// Implemented by layout roots that take named members. Answers whether it took the member.
class MemberAssigner {
public:
    virtual ~MemberAssigner() = default;
    virtual bool onAssignMember(Ref* target, const std::string& memberName, Node* node) = 0;
};

// Implemented by classes that set themselves up once their subtree is built.
class NodeLoadedListener {
public:
    virtual ~NodeLoadedListener() = default;
    virtual void onNodeLoaded(Node* node, NodeLoader* loader) = 0;
};

class LayoutReader : public Ref {
public:
    static constexpr const char* kExtension = ".layout";

    // Makes the node of a "type" (autoreleased); null with `error` set when it cannot.
    using TypeFactory = std::function<Node*(const rapidjson::Value& json, std::string& error)>;
    // Applies the keys of a "type" to a node made elsewhere (by its factory or by a
    // class loader); false with `error` set when a key is wrong or the node is of
    // the wrong kind.
    using TypeApply = std::function<bool(Node*, const rapidjson::Value& json, std::string& error)>;
    // Adds a type, or replaces one of the same name (built-ins included).
    static void registerType(const std::string& type, TypeFactory factory, TypeApply apply = {});
    static void unregisterType(const std::string& type);
    static bool hasType(const std::string& type);

    static LayoutReader* create(NodeLoaderLibrary* library);
    // Finds the file through the search paths (kExtension is added to a name
    // without one). Null, with one log line naming the file and what is wrong,
    // when it is missing, malformed or names an unknown class or type. The
    // root comes back autoreleased.
    Node* readNodeGraphFromFile(const std::string& filename);
    Node* readNodeGraphFromString(const std::string& json, const std::string& nameForLog);

    NodeLoaderLibrary* getNodeLoaderLibrary() const { return library_; }
    // While a node graph is read: the class node that members found now go to (or null).
    Node* getOwner() const { return owner_; }

private:
    explicit LayoutReader(NodeLoaderLibrary* library) : library_(library) {}
    // On failure `path` names the node that failed.
    Node* buildNode(const rapidjson::Value& json, Node* parent, std::string& path, std::string& error);
    bool buildChildren(const rapidjson::Value& json, Node* node, std::string& path, std::string& error);

    NodeLoaderLibrary* library_;
    Node* owner_ = nullptr;
    std::string logName_;
};

}  // namespace engine
