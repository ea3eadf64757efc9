// The current orientation of the design area, whether the window may turn it,
// and the announcement that it has turned.
#pragma once

#include "engine/core/Singleton.h"

namespace kavrel2048 {

enum class OrientationType { Portrait = 0, Landscape = 1 };

class OrientationManager {
public:
    static OrientationManager* getInstance();
    void initialize();

    OrientationType getOrientation() const { return orientation; }
    void setOrientation(OrientationType value) { orientation = value; }
    bool getCanRotate() const { return canRotate; }
    void setCanRotate(bool value) { canRotate = value; }
    // Sends "UpdateOrientation" so every screen on the stage lays itself out again.
    void onChangeOrientation();

private:
    friend class engine::Singleton<OrientationManager>;
    OrientationManager() = default;
    OrientationType orientation = OrientationType::Portrait;
    bool canRotate = true;
};

}  // namespace kavrel2048
