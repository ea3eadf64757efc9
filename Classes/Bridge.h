// Device facts the game shows or reports (device, OS, app version, country),
// with a fixed text standing in for anything the host cannot tell.
#pragma once

#include <string>

class Bridge {
public:
    // "Not Available!" when there is no host or it has no answer.
    static std::string getCurrentDevice();
    static std::string getCurrentDeviceVersion();
    // Falls back to the version this build was made with.
    static std::string appVersion();
    // The player's country as the game last learned it (setting
    // KEY_MY_COUNTRY); empty when it is not known.
    static std::string getCountry();
};
