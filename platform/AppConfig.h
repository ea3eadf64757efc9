// Where the game talks to and who it says it is: compiled-in defaults that an
// environment variable may override (KAVREL_FEEDBACK_URL and friends).
#pragma once

#include <functional>
#include <string>

namespace platform {

struct AppConfig {
    std::string feedbackUrl;  // feedback server base address, no trailing '/'
    std::string packageId;
    std::string geoUrl;    // IP-geolocation service answering JSON with "country"
    std::string storeUrl;  // store page of the developer's other games

    // The process's configuration, read from the environment on first use.
    static const AppConfig& get();

    // Builds one from `lookup` (getenv-like: null when a name is unset). A
    // value that is empty, or not an http(s) address for the URL ones, is
    // ignored with one log line and the default stays.
    static AppConfig load(const std::function<const char*(const char*)>& lookup);
};

}  // namespace platform
