// Opens the layout file named after a class and returns the tree's root.
#pragma once

#include <new>
#include <string>

#include "engine/layout/LayoutReader.h"

namespace engine {
class Node;
}

namespace kavrel2048 {

class GReaderUtils {
public:
    // Null (the reader logs why) when the layout is missing or broken.
    static engine::Node* openNode(const std::string& name);
};

// The loader of a layout class: the reader calls it to make the class's node.
template <class T>
class ClassLoader : public engine::NodeLoader {
public:
    engine::Node* createNode(engine::Node*, engine::LayoutReader*) override { return T::create(); }
};

}  // namespace kavrel2048

// Declares NameLoader with its static loader() for a layout class Name.
#define KAVREL_DECLARE_LOADER(Name)                             \
    class Name##Loader : public kavrel2048::ClassLoader<Name> { \
    public:                                                     \
        static Name##Loader* loader() {                         \
            auto* l = new (std::nothrow) Name##Loader();        \
            if (l) l->autorelease();                            \
            return l;                                           \
        }                                                       \
    };
