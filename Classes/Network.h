// Connectivity check the game makes before online features; answers false
// when the player plays offline or no host is installed to ask.
#pragma once

class Network {
public:
    static bool isNetworkAvailable();
    // What a player who asked for something online without a network is told.
    static void showNoNetworkAlert();
};
