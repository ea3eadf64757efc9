#include "Tutorial.h"

#include <new>

#include "engine/core/Log.h"

namespace kavrel2048 {

Tutorial* Tutorial::create() {
    return engine::initAutoreleased(new (std::nothrow) Tutorial());
}

Tutorial* Tutorial::node(int index) {
    engine::log("%s.", "static kavrel2048::Tutorial* kavrel2048::Tutorial::node(int)");
    return dynamic_cast<Tutorial*>(GReaderUtils::openNode("Tutorial" + std::to_string(index)));
}

void Tutorial::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    initialize();
    onChangeOrientation();
}

void Tutorial::initialize() { engine::log("%s.", "virtual void kavrel2048::Tutorial::initialize()"); }

void Tutorial::onChangeOrientation() {
    engine::log("%s.", "virtual void kavrel2048::Tutorial::onChangeOrientation()");
}

}  // namespace kavrel2048
