#include "engine/net/HttpClient.h"

#include <cctype>

#include "engine/core/Log.h"
#include "engine/core/Singleton.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

namespace engine {
namespace {

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

HttpResponse makeResponse(const std::string& tag, const HttpResult& result) {
    HttpResponse response;
    response.tag = tag;
    response.statusCode = result.statusCode;
    response.body = result.body;
    response.errorText = result.errorText;
    // The game shows errorText to the player on failure, so a refused answer
    // must say something too.
    if (response.errorText.empty()) {
        if (result.statusCode == 0)
            response.errorText = "no answer from the server";
        else if (result.statusCode < 200 || result.statusCode > 299)
            response.errorText = "HTTP " + std::to_string(result.statusCode);
    }
    // Success is read off the error text alone: 204 with no transport message succeeds, 404
    // becomes "HTTP 404", and a transport message fails the request even beside a 200.
    response.succeeded = response.errorText.empty();
    return response;
}

}  // namespace

const char* toString(HttpMethod method) { return method == HttpMethod::Post ? "POST" : "GET"; }

bool isHttpUrl(const std::string& url) {
    size_t hostStart = 0;
    if (startsWithNoCase(url, "http://"))
        hostStart = 7;
    else if (startsWithNoCase(url, "https://"))
        hostStart = 8;
    else
        return false;
    if (hostStart >= url.size()) return false;
    char first = url[hostStart];
    if (first == '/' || first == '?' || first == '#' || first == ':' || first == '@') return false;
    for (char c : url) {
        // Without the cast, UTF-8 bytes would be negative where char is signed and be refused as
        // control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool isHeaderLine(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (char c : line) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

HttpClient* HttpClient::getInstance() {
    // Destroyed at exit so that its destructor stops the workers.
    return Singleton<HttpClient, AtExit::Destroy>::get();
}

HttpClient::~HttpClient() { shutdown(); }

void HttpClient::setTransport(std::shared_ptr<HttpTransport> transport) {
    std::lock_guard<std::mutex> lock(mutex_);
    transport_ = std::move(transport);
}

void HttpClient::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    timeouts_.connect = connect;
    timeouts_.total = total;
}

void HttpClient::send(HttpRequest request) {
    Deliveries& deliveries = *deliveries_;
    Job job;
    job.id = nextId_++;
    job.deliveries = deliveries_;
    job.timeouts = timeouts_;
    if (request.connectTimeout.count() > 0) job.timeouts.connect = request.connectTimeout;
    if (request.totalTimeout.count() > 0) job.timeouts.total = request.totalTimeout;

    if (deliveries.observer) deliveries.observer->requestSent(job.id, request);
    deliveries.pending.emplace(job.id, Pending{std::move(request.callback), request.owner});
    request.callback = nullptr;
    job.request = std::move(request);

    HttpResult refused;
    if (!isHttpUrl(job.request.url)) {
        logWarning("HttpClient: refused '%s': only http:// and https:// addresses", job.request.url.c_str());
        refused.errorText = "unsupported URL (only http and https): " + job.request.url;
        post(job, refused);
        return;
    }
    for (const std::string& line : job.request.headers) {
        if (isHeaderLine(line)) continue;
        logWarning("HttpClient: refused '%s': a header line holds a line break or control character",
                   job.request.url.c_str());
        refused.errorText = "a header of the request is not plain text";
        post(job, refused);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (transport_) {
            queues_[static_cast<size_t>(job.request.lane)].push_back(std::move(job));
            if (workers_.empty()) startWorkers();
            // Every worker waits on the one signal; each checks only its own lane.
            wake_.notify_all();
            return;
        }
    }
    log("HttpClient: no transport installed, '%s' not sent", job.request.url.c_str());
    refused.errorText = "no HTTP transport installed";
    post(job, refused);
}

// Drops only the callbacks: a queued or running transfer still goes ahead, and deliver() later
// finds no entry for its id.
void HttpClient::cancelForOwner(uint64_t owner) {
    // Owner 0 means "nobody in particular", not "everybody".
    if (owner == 0) return;
    auto& pending = deliveries_->pending;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.owner == owner)
            it = pending.erase(it);
        else
            ++it;
    }
}

void HttpClient::shutdown() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        for (std::deque<Job>& queue : queues_) queue.clear();
        workers.swap(workers_);
    }
    wake_.notify_all();
    for (std::thread& worker : workers) worker.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        busy_ = 0;
    }
    idle_.notify_all();
    deliveries_->pending.clear();
}

bool HttpClient::waitForIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return idle_.wait_for(lock, limit, [this] {
        for (const std::deque<Job>& queue : queues_)
            if (!queue.empty()) return false;
        return busy_ == 0;
    });
}

void HttpClient::startWorkers() {
    for (size_t lane = 0; lane < kLanes; ++lane)
        for (size_t i = 0; i < kWorkers; ++i) workers_.emplace_back([this, lane] { workerLoop(lane); });
}

void HttpClient::workerLoop(size_t lane) {
    std::deque<Job>& queue = queues_[lane];
    for (;;) {
        Job job;
        std::shared_ptr<HttpTransport> transport;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this, &queue] { return stop_ || !queue.empty(); });
            if (stop_) return;
            job = std::move(queue.front());
            queue.pop_front();
            transport = transport_;
            ++busy_;
        }
        HttpResult result;
        if (transport)
            result = transport->perform(job.request, job.timeouts, stop_);
        else
            result.errorText = "no HTTP transport installed";
        // Posted before the job counts as done, so waitForIdle means "replies queued".
        if (!stop_) post(job, result);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        idle_.notify_all();
    }
}

void HttpClient::post(const Job& job, const HttpResult& result) {
    std::weak_ptr<Deliveries> weak = job.deliveries;
    uint64_t id = job.id;
    HttpResponse response = makeResponse(job.request.tag, result);
    // The lambda holds copies and a weak pointer but not the client, so it may run after the
    // client is gone.
    Director::getInstance()->getScheduler()->performFunctionInMainThread(
        [weak, id, response] { deliver(weak, id, response); });
}

void HttpClient::deliver(const std::weak_ptr<Deliveries>& weak, uint64_t id, const HttpResponse& response) {
    std::shared_ptr<Deliveries> deliveries = weak.lock();
    if (!deliveries) return;
    if (deliveries->observer) deliveries->observer->requestEnded(id, response);
    auto it = deliveries->pending.find(id);
    if (it == deliveries->pending.end()) return;
    HttpCallback callback = std::move(it->second.callback);
    // Erased before the call, so the callback runs at most once and may itself send or cancel
    // requests without disturbing this iterator.
    deliveries->pending.erase(it);
    if (callback) callback(response);
}

}  // namespace engine
