#include "Network.h"

#include "engine/runtime/Device.h"
#include "platform/AppConfig.h"
#include "platform/HostBridge.h"

bool Network::isNetworkAvailable() {
    // A player who chose to play offline has no network as far as the game
    // goes, whatever the interfaces say.
    if (platform::AppConfig::get().offline) return false;
    platform::HostBridge* host = platform::HostBridge::current();
    return host && host->isNetworkAvailable();
}

void Network::showNoNetworkAlert() {
    engine::Device::showMessageBox("Alert", "There's no internet available, please check your connection");
}
