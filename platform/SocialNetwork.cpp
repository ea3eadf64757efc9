#include "platform/SocialNetwork.h"

#include <atomic>

#include "platform/AppConfig.h"

namespace platform {
namespace {
std::atomic<SocialNetwork*> currentNetwork{nullptr};
std::atomic<unsigned> installations{0};
}  // namespace

SocialNetwork* SocialNetwork::current() { return currentNetwork.load(std::memory_order_acquire); }

void SocialNetwork::setCurrent(SocialNetwork* network) {
    currentNetwork.store(network, std::memory_order_release);
    ++installations;
}

std::string SocialNetwork::displayName() const { return AppConfig::get().networkName; }

unsigned SocialNetwork::installation() { return installations.load(); }

}  // namespace platform
