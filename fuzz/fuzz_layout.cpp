// The layout reader on any text: a tree or null with a log line, and
// everything it made freed with the release pool.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/core/Ref.h"
#include "engine/layout/LayoutReader.h"
#include "engine/nodes/Node.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::scratchDir();
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        engine::RefPtr<engine::LayoutReader> reader(
            engine::LayoutReader::create(engine::NodeLoaderLibrary::getInstance()));
        engine::RefPtr<engine::Node> root(reader->readNodeGraphFromString(text, "fuzz.layout"));
        if (root) root->getChildrenCount();
    }
    engine::ReleasePool::instance().drain();
    return 0;
}
