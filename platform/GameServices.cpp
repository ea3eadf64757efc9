/*
 * Holds the process-wide plugin and kit pointers; the release stores and acquire loads let a
 * reading thread see an object as it was before installation.
 */
#include "platform/GameServices.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<GameServicesPlugin*> currentPlugin{nullptr};
std::atomic<ServicesKit*> currentKit{nullptr};
std::atomic<unsigned> installations{0};
}  // namespace

GameServicesPlugin* GameServicesPlugin::current() { return currentPlugin.load(std::memory_order_acquire); }

void GameServicesPlugin::setCurrent(GameServicesPlugin* plugin) {
    currentPlugin.store(plugin, std::memory_order_release);
    // Raised after the store, and also when null is installed.
    ++installations;
}

unsigned GameServicesPlugin::installation() { return installations.load(); }

ServicesKit* ServicesKit::current() { return currentKit.load(std::memory_order_acquire); }

void ServicesKit::setCurrent(ServicesKit* kit) { currentKit.store(kit, std::memory_order_release); }

}  // namespace platform
