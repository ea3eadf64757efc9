// Message boxes and the desktop's URL opener. The application installs what
// really shows them (the game draws its message boxes itself). While
// recording is on (the script driver's state report, the tests) every call
// is also kept; a real session keeps nothing.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Device {
public:
    static void showMessageBox(const std::string& title, const std::string& text);
    // Only http and https addresses are opened; anything else answers false.
    static bool openUrl(const std::string& url);

    static void setMessageBoxHandler(std::function<void(const std::string&, const std::string&)> handler);
    static void setUrlHandler(std::function<bool(const std::string&)> handler);

    // Off by default. Turning it off also forgets what was kept.
    static void setRecording(bool on);
    static const std::vector<std::pair<std::string, std::string>>& messageBoxes();
    static const std::vector<std::string>& openedUrls();
    static void clearRecords();
};

}  // namespace engine
