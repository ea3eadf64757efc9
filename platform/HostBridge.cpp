#include "platform/HostBridge.h"

#include <atomic>

#ifndef KAVREL_VERSION
#define KAVREL_VERSION "0.0.0"
#endif

namespace platform {
namespace {
// Atomic because analytics may be sent from loader threads while the main
// thread swaps the bridge (tests do).
std::atomic<HostBridge*> currentBridge{nullptr};
}  // namespace

HostBridge* HostBridge::current() { return currentBridge.load(std::memory_order_acquire); }

void HostBridge::setCurrent(HostBridge* bridge) { currentBridge.store(bridge, std::memory_order_release); }

std::string buildVersion() { return KAVREL_VERSION; }

}  // namespace platform
