// What a run showed and sent, kept for the script driver's state report and
// the tests: message boxes, opened links, played effects and HTTP requests.
// Only runs that install one keep anything; a session played by hand does
// not, however long it lasts.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/audio/AudioEngine.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Device.h"

namespace app {

// One line per request made.
struct HttpRecord {
    engine::HttpMethod method = engine::HttpMethod::Get;
    std::string url;
    std::string tag;
    bool answered = false;  // the server replied (any status)
    long statusCode = 0;
    std::string errorText;
};

class SessionRecorder : public engine::DeviceObserver,
                        public engine::AudioObserver,
                        public engine::HttpObserver {
public:
    SessionRecorder() = default;
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;
    ~SessionRecorder() override;

    // Starts hearing the device, the audio engine and `http`. Main thread.
    void install(engine::HttpClient* http = engine::HttpClient::getInstance());
    // Stops hearing them; what was kept stays.
    void uninstall();

    const std::vector<std::pair<std::string, std::string>>& messageBoxes() const { return boxes_; }
    const std::vector<std::string>& openedUrls() const { return urls_; }
    const std::vector<std::string>& playedEffects() const { return effects_; }
    const std::vector<HttpRecord>& httpRecords() const { return requests_; }
    // Forgets the message boxes and the opened links.
    void clearShown();
    void clearPlayedEffects();

    void messageBoxShown(const std::string& title, const std::string& text) override;
    void urlOpened(const std::string& url) override;
    void effectPlayed(const std::string& file) override;
    void requestSent(uint64_t id, const engine::HttpRequest& request) override;
    void requestEnded(uint64_t id, const engine::HttpResponse& response) override;

private:
    bool installed_ = false;
    engine::HttpClient* http_ = nullptr;
    std::vector<std::pair<std::string, std::string>> boxes_;
    std::vector<std::string> urls_;
    std::vector<std::string> effects_;
    std::vector<HttpRecord> requests_;
    // Requests still waiting for their end, by the client's id.
    std::unordered_map<uint64_t, size_t> open_;
};

}  // namespace app
