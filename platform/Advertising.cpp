/*
 * Answers the game's ad requests with one log line apiece and no other effect; it keeps no state,
 * so they can come in any order.
 */
#include "platform/Advertising.h"

#include "engine/core/Log.h"

namespace platform {

void Advertising::preloadFullScreen() {
    engine::log("Advertising: no ad network here, full-screen ad not preloaded");
}

void Advertising::showFullScreen() {
    engine::log("Advertising: no ad network here, full-screen ad not shown");
}

void Advertising::hideBanner() { engine::log("Advertising: no ad network here, banner not hidden"); }

void Advertising::showBanner() { engine::log("Advertising: no ad network here, banner not shown"); }

}  // namespace platform
