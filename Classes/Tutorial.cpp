/*
 * Loads a numbered page layout, so node(1) opens "Tutorial1", and runs its two setup hooks once
 * loading ends. A layout whose root isn't a Tutorial gives null, just like a missing one.
 */
#include "Tutorial.h"

#include <new>

#include "engine/core/Log.h"

namespace kavrel2048 {

Tutorial* Tutorial::create() { return engine::initAutoreleased(new (std::nothrow) Tutorial()); }

Tutorial* Tutorial::node(int index) {
    KAVREL_LOG_CALL();
    return dynamic_cast<Tutorial*>(GReaderUtils::openNode("Tutorial" + std::to_string(index)));
}

void Tutorial::onNodeLoaded(engine::Node*, engine::NodeLoader*) {
    initialize();
    onChangeOrientation();
}

void Tutorial::initialize() { KAVREL_LOG_CALL(); }

void Tutorial::onChangeOrientation() { KAVREL_LOG_CALL(); }

}  // namespace kavrel2048
