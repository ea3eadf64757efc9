#include "OrientationManager.h"

#include <mutex>

#include "EventNaming.h"
#include "engine/core/Director.h"
#include "engine/core/Log.h"
#include "engine/events/EventDispatcher.h"

namespace kavrel2048 {

OrientationManager* OrientationManager::getInstance() {
    static OrientationManager* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        instance = new OrientationManager();
        instance->initialize();
    });
    return instance;
}

void OrientationManager::initialize() {
    KAVREL_LOG_CALL();
    orientation = OrientationType::Portrait;
    canRotate = true;
}

void OrientationManager::onChangeOrientation() {
    KAVREL_LOG_CALL();
    engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(EventNaming::UpdateOrientation);
}

}  // namespace kavrel2048
