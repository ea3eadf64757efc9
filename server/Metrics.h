// The server's counters in the Prometheus text format, served on their own
// listener (--metrics-listen) so that they never share a port with players.
// Labels take only bounded values: route patterns, never paths.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/AccessLog.h"
#include "server/DbObserver.h"
#include "server/HttpHost.h"

namespace server {

// Cumulative buckets with fixed upper bounds, as Prometheus reads them.
class Histogram {
public:
    explicit Histogram(std::vector<double> bounds);
    void observe(double value);
    // The _bucket, _sum and _count lines of `name`, with `labels` ("" or `key="value"`).
    void render(std::string& out, const std::string& name, const std::string& labels) const;

private:
    std::vector<double> bounds_;
    std::vector<uint64_t> counts_;  // one per bound, then +Inf; not cumulative
    double sum_ = 0;
    uint64_t count_ = 0;
};

class Metrics : public DbObserver {
public:
    Metrics();
    void requestFinished(const FinishedRequest& request);
    void setOpenConnections(size_t count) { openConnections_ = count; }
    void transactionDone(bool write, double seconds) override;
    void groupCommitted(size_t writes) override;
    std::string render() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, int>, uint64_t> requests_;  // (route, status)
    std::map<std::string, Histogram> latency_;                  // by route
    Histogram readTime_;
    Histogram writeTime_;
    Histogram groupSizes_;
    std::atomic<size_t> openConnections_{0};
};

// Serves GET /metrics from `metrics` on a thread of its own.
class MetricsListener {
public:
    explicit MetricsListener(Metrics& metrics) : metrics_(metrics) {}
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    bool start(const ListenOptions& where, std::string& problem);
    int port() const { return port_; }
    void stop();

private:
    Metrics& metrics_;
    std::unique_ptr<HttpHost> host_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace server
