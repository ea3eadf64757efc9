/*
 * Passes the question to the current host, if there is one.
 */
#include "Network.h"

#include "platform/HostBridge.h"

bool Network::isNetworkAvailable() {
    platform::HostBridge* host = platform::HostBridge::current();
    return host && host->isNetworkAvailable();
}
