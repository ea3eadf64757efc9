// Message boxes and the desktop's URL opener. The application installs what
// really shows them (the game draws its message boxes itself). The engine
// keeps none of them: whoever needs the list (the script driver's state
// report, the tests) installs an observer.
#pragma once

#include <functional>
#include <string>

namespace engine {

class DeviceObserver {
public:
    virtual ~DeviceObserver() = default;
    virtual void messageBoxShown(const std::string& title, const std::string& text) = 0;
    // Only addresses that were let through to the opener.
    virtual void urlOpened(const std::string& url) = 0;
};

class Device {
public:
    static void showMessageBox(const std::string& title, const std::string& text);
    // Only http and https addresses are opened; anything else answers false.
    static bool openUrl(const std::string& url);

    static void setMessageBoxHandler(std::function<void(const std::string&, const std::string&)> handler);
    static void setUrlHandler(std::function<bool(const std::string&)> handler);

    // Not owned; null removes it.
    static void setObserver(DeviceObserver* observer);
};

}  // namespace engine
