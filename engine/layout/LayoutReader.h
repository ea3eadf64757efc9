// Builds node trees from layout files (JSON, extension ".layout"). A node
// whose "class" is registered is made by that class's loader; named members
// are handed to the layout root that owns them; every node of a registered
// class hears when its subtree is loaded.
#pragma once

#include <map>
#include <string>

#include "engine/core/Ref.h"

namespace engine {

class LayoutReader;
class Node;

// Makes the node of one registered class.
class NodeLoader : public Ref {
public:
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

    static LayoutReader* create(NodeLoaderLibrary* library);
    // Finds the file through the search paths. Null, with one log line naming
    // the file and what is wrong, when it is missing, malformed or names an
    // unknown class.
    Node* readNodeGraphFromFile(const std::string& filename);
    Node* readNodeGraphFromString(const std::string& json, const std::string& nameForLog);

private:
    explicit LayoutReader(NodeLoaderLibrary* library) : library_(library) {}
    NodeLoaderLibrary* library_;
};

}  // namespace engine
