#include "server/Metrics.h"

#include <cstdio>

namespace server {
namespace {

const char* const kUnmatched = "unmatched";

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

std::string labelValue(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += ch;
        }
    }
    return out;
}

void header(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::vector<double> latencyBounds() {
    return {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
}

}  // namespace

Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1) {}

void Histogram::observe(double value) {
    size_t at = 0;
    while (at < bounds_.size() && value > bounds_[at]) ++at;
    ++counts_[at];
    sum_ += value;
    ++count_;
}

void Histogram::render(std::string& out, const std::string& name, const std::string& labels) const {
    std::string prefix = labels.empty() ? "" : labels + ",";
    uint64_t running = 0;
    for (size_t i = 0; i <= bounds_.size(); ++i) {
        running += counts_[i];
        std::string le = i < bounds_.size() ? number(bounds_[i]) : "+Inf";
        out += name + "_bucket{" + prefix + "le=\"" + le + "\"} " + std::to_string(running) + "\n";
    }
    std::string braces = labels.empty() ? "" : "{" + labels + "}";
    out += name + "_sum" + braces + " " + number(sum_) + "\n";
    out += name + "_count" + braces + " " + std::to_string(count_) + "\n";
}

Metrics::Metrics()
    : readTime_(latencyBounds()),
      writeTime_(latencyBounds()),
      groupSizes_({1, 2, 4, 8, 16, 32, 64, 128, 256}) {}

void Metrics::requestFinished(const FinishedRequest& request) {
    const std::string& route = request.route.empty() ? std::string(kUnmatched) : request.route;
    std::lock_guard<std::mutex> lock(mutex_);
    ++requests_[{route, request.status}];
    auto found = latency_.find(route);
    if (found == latency_.end()) found = latency_.emplace(route, Histogram(latencyBounds())).first;
    found->second.observe(request.ms / 1000.0);
}

void Metrics::transactionDone(bool write, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    (write ? writeTime_ : readTime_).observe(seconds);
}

void Metrics::groupCommitted(size_t writes) {
    std::lock_guard<std::mutex> lock(mutex_);
    groupSizes_.observe(static_cast<double>(writes));
}

std::string Metrics::render() const {
    std::string out;
    std::lock_guard<std::mutex> lock(mutex_);
    header(out, "kavrel2048_http_requests_total", "counter",
           "Requests answered, by route pattern and status.");
    for (const auto& [key, count] : requests_) {
        out += "kavrel2048_http_requests_total{route=\"" + labelValue(key.first) + "\",status=\"" +
               std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
    }
    header(out, "kavrel2048_http_request_duration_seconds", "histogram",
           "Time from a request's first byte to its reply, by route pattern.");
    for (const auto& [route, histogram] : latency_) {
        histogram.render(out, "kavrel2048_http_request_duration_seconds",
                         "route=\"" + labelValue(route) + "\"");
    }
    header(out, "kavrel2048_http_open_connections", "gauge", "Client connections open now.");
    out += "kavrel2048_http_open_connections " + std::to_string(openConnections_.load()) + "\n";
    header(out, "kavrel2048_db_transaction_duration_seconds", "histogram",
           "Time of database transactions as requests wait for them, reads and writes apart.");
    readTime_.render(out, "kavrel2048_db_transaction_duration_seconds", "kind=\"read\"");
    writeTime_.render(out, "kavrel2048_db_transaction_duration_seconds", "kind=\"write\"");
    header(out, "kavrel2048_db_group_commit_writes", "histogram",
           "Writes of concurrent requests committed together in one transaction.");
    groupSizes_.render(out, "kavrel2048_db_group_commit_writes", "");
    return out;
}

MetricsListener::~MetricsListener() { stop(); }

bool MetricsListener::start(const ListenOptions& where, std::string& problem) {
    // A scrape now and then: one thread of each kind is plenty.
    ListenOptions options = where;
    options.ioThreads = 1;
    options.workers = 1;
    options.hashWorkers = 1;
    host_ = std::make_unique<HttpHost>(options);
    host_->server().Get("/metrics", [this](const http::Request&, http::Response& res) {
        res.set_content(metrics_.render(), "text/plain; version=0.0.4; charset=utf-8");
    });
    std::string why;
    bool inUse = false;
    if (!host_->bind(why, inUse)) {
        problem = "cannot serve metrics on " + where.host + ":" + std::to_string(where.port);
        host_.reset();
        return false;
    }
    port_ = host_->port();
    thread_ = std::thread([this] { host_->run(); });
    return true;
}

void MetricsListener::stop() {
    if (!thread_.joinable()) return;
    host_->stop();
    thread_.join();
}

}  // namespace server
