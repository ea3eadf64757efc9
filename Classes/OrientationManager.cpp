#include "OrientationManager.h"

#include "EventNaming.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"
#include "engine/runtime/Director.h"

namespace kavrel2048 {

OrientationManager* OrientationManager::getInstance() {
    return engine::Singleton<OrientationManager>::get([](OrientationManager& m) { m.initialize(); });
}

void OrientationManager::initialize() {
    KAVREL_LOG_CALL();
    orientation = OrientationType::Portrait;
    canRotate = true;
}

void OrientationManager::onChangeOrientation() {
    KAVREL_LOG_CALL();
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(
        EventNaming::UpdateOrientation);
}

}  // namespace kavrel2048
