#include "engine/runtime/Device.h"

#include "engine/core/Log.h"

namespace engine {
namespace {
struct State {
    std::function<void(const std::string&, const std::string&)> messageBox;
    std::function<bool(const std::string&)> url;
    DeviceObserver* observer = nullptr;
};
State& state() {
    static State s;
    return s;
}

bool isWebAddress(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}
}  // namespace

void Device::showMessageBox(const std::string& title, const std::string& text) {
    log("Message box: %s: %s", title.c_str(), text.c_str());
    if (state().observer) state().observer->messageBoxShown(title, text);
    if (state().messageBox) state().messageBox(title, text);
}

bool Device::openUrl(const std::string& url) {
    if (!isWebAddress(url)) {
        logWarning("Device: refusing to open \"%s\" (not an http or https address)", url.c_str());
        return false;
    }
    if (state().observer) state().observer->urlOpened(url);
    return state().url ? state().url(url) : true;
}

void Device::setMessageBoxHandler(std::function<void(const std::string&, const std::string&)> handler) {
    state().messageBox = std::move(handler);
}

void Device::setUrlHandler(std::function<bool(const std::string&)> handler) {
    state().url = std::move(handler);
}

void Device::setObserver(DeviceObserver* observer) { state().observer = observer; }

}  // namespace engine
