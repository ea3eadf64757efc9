// Connectivity check the game makes before online features; answers false
// when no host is installed to ask.
#pragma once

class Network {
public:
    static bool isNetworkAvailable();
};
