/*
 * Collects what the device, audio and HTTP observers report into lists that only grow until they
 * are cleared. install registers the object with all three, and uninstall, which the destructor
 * also runs, takes it out so that no pointer to a dead object stays behind. A request is recorded
 * when sent and completed later through open_.
 */
#include "app/SessionRecorder.h"

namespace app {

SessionRecorder::~SessionRecorder() { uninstall(); }

void SessionRecorder::install(engine::HttpClient* http) {
    uninstall();
    engine::Device::setObserver(this);
    engine::AudioEngine::setObserver(this);
    http_ = http;
    if (http_) http_->setObserver(this);
    installed_ = true;
}

void SessionRecorder::uninstall() {
    if (!installed_) return;
    engine::Device::setObserver(nullptr);
    engine::AudioEngine::setObserver(nullptr);
    if (http_) http_->setObserver(nullptr);
    http_ = nullptr;
    // The records stay, so a request still open here remains unanswered.
    open_.clear();
    installed_ = false;
}

void SessionRecorder::clearShown() {
    boxes_.clear();
    urls_.clear();
}

void SessionRecorder::clearPlayedEffects() { effects_.clear(); }

void SessionRecorder::messageBoxShown(const std::string& title, const std::string& text) {
    boxes_.emplace_back(title, text);
}

void SessionRecorder::urlOpened(const std::string& url) { urls_.push_back(url); }

void SessionRecorder::effectPlayed(const std::string& file) { effects_.push_back(file); }

void SessionRecorder::requestSent(uint64_t id, const engine::HttpRequest& request) {
    HttpRecord record;
    record.method = request.method;
    record.url = request.url;
    record.tag = request.tag;
    // An index, since requests_ may move its elements as it grows.
    open_[id] = requests_.size();
    requests_.push_back(std::move(record));
}

void SessionRecorder::requestEnded(uint64_t id, const engine::HttpResponse& response) {
    auto it = open_.find(id);
    if (it == open_.end()) return;
    HttpRecord& record = requests_[it->second];
    open_.erase(it);
    // A 404 counts as answered, a status of 0 does not.
    record.answered = response.statusCode != 0;
    record.statusCode = response.statusCode;
    record.errorText = response.errorText;
}

}  // namespace app
