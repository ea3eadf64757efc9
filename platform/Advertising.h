// Ad placements the game asks for. The desktop has no ad network, so each call
// only leaves a line in the debug log.
#pragma once

namespace platform {

class Advertising {
public:
    static void preloadFullScreen();
    static void showFullScreen();
    static void hideBanner();
    static void showBanner();
};

}  // namespace platform
