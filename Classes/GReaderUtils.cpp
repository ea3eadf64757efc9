/*
 * Builds a node tree by giving a fresh reader the shared loader library and the class name with
 * the layout extension added.
 */
#include "GReaderUtils.h"

#include "engine/core/Log.h"
#include "engine/nodes/Node.h"

namespace kavrel2048 {

engine::Node* GReaderUtils::openNode(const std::string& name) {
    KAVREL_LOG_CALL();
    engine::LayoutReader* reader = engine::LayoutReader::create(engine::NodeLoaderLibrary::getInstance());
    if (!reader) return nullptr;
    return reader->readNodeGraphFromFile(name + engine::LayoutReader::kExtension);
}

}  // namespace kavrel2048
