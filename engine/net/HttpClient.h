// Background HTTP requests whose replies come back on the main thread, in the
// next frame. The wire itself is a pluggable HttpTransport (curl on desktop).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace engine {

enum class HttpMethod { Get, Post };

// Requests of one lane wait only for each other: pictures, which may come
// slowly and in dozens, never hold up the game's own sign-in, score and post
// requests.
enum class HttpLane { Game, Pictures };

const char* toString(HttpMethod method);

// True for an absolute http:// or https:// address with a host; nothing else
// (file:, ftp:, relative paths, blanks or control characters) goes on the wire.
bool isHttpUrl(const std::string& url);
// True for a "Name: value" line with a name and no line break or other
// control character in it; only such lines go on the wire, so nothing a
// reply put into a value can start a header of its own.
bool isHeaderLine(const std::string& line);

struct HttpResponse {
    std::string tag;
    long statusCode = 0;  // 0 when no answer came (refused, timed out, rejected)
    std::string body;
    // Empty exactly when succeeded; otherwise why: the transport's message,
    // or "HTTP <code>" for an answer outside 2xx.
    std::string errorText;
    bool succeeded = false;  // an answer came and it was 2xx
};

// True for an answer that says the server is not there or not well: none
// came (refused, timed out, TLS failed), or a 5xx.
inline bool isUnreachable(const HttpResponse& response) {
    return response.statusCode == 0 || response.statusCode >= 500;
}

using HttpCallback = std::function<void(const HttpResponse&)>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::vector<std::string> headers;  // whole lines, "Name: value"
    std::string body;                  // sent for POST
    std::string tag;                   // handed back in the response
    HttpCallback callback;             // runs on the main thread
    // A reply body longer than this fails the request ("reply larger than
    // ..."). 0 leaves the transport's own limit; a caller that knows its
    // replies are small says so, and the rest is never held in memory.
    size_t maxBodyBytes = 0;
    // Whoever the callback acts on (a dialog, a node), by its object id
    // (Ref::getObjectId, or nextObjectId for anything else; 0 is nobody).
    // After HttpClient::cancelForOwner(owner) its callbacks never run; the
    // owner calls that from its destructor or onExit. Ids are never reused,
    // so an object built later at the same address is not taken for it.
    uint64_t owner = 0;
    // Above zero: this request's own limits instead of the client's (a quick
    // "is the server there" check must not wait the usual half minute).
    std::chrono::milliseconds connectTimeout{0};
    std::chrono::milliseconds totalTimeout{0};
    HttpLane lane = HttpLane::Game;
    // False: a redirect is the answer (a check that must not land where the
    // redirect points).
    bool followRedirects = true;
};

// What a transport brings back; the client turns it into an HttpResponse.
struct HttpResult {
    long statusCode = 0;
    std::string body;
    std::string errorText;  // empty when an answer came
};

struct HttpTimeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds total{30000};
};

// Moves one request over the wire. Called on a worker thread, several at a
// time; must give up soon after `stop` turns true.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual HttpResult perform(const HttpRequest& request, const HttpTimeouts& timeouts,
                               const std::atomic<bool>& stop) = 0;
};

// Hears, on the main thread, every request the client is handed and how it
// ended; the client itself keeps no history of its requests.
class HttpObserver {
public:
    virtual ~HttpObserver() = default;
    // `id` pairs the request with its end.
    virtual void requestSent(uint64_t id, const HttpRequest& request) = 0;
    // Refused and failed requests end too, and so do those whose callback
    // was cancelled; those dropped by shutdown() never do.
    virtual void requestEnded(uint64_t id, const HttpResponse& response) = 0;
};

class HttpClient {
public:
    static HttpClient* getInstance();

    HttpClient() = default;
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setTransport(std::shared_ptr<HttpTransport> transport);
    // Applies to requests sent afterwards.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds total);

    // Main thread. Queues the request; its callback runs from the main-thread
    // queue of the director's scheduler once the reply is in. A bad address or
    // a missing transport fails the same way, in the next frame.
    void send(HttpRequest request);
    // Main thread. Callbacks of requests with this owner never run.
    void cancelForOwner(uint64_t owner);

    // Aborts transfers in flight, drops queued requests and every callback not
    // yet run, and joins the workers. A later send starts them again.
    void shutdown();

    // Blocks until nothing is queued or transferring (replies may still wait
    // in the main-thread queue); false if `limit` passed first.
    bool waitForIdle(std::chrono::milliseconds limit);

    // Main thread. Not owned; null removes it.
    void setObserver(HttpObserver* observer) { deliveries_->observer = observer; }

private:
    // Workers per lane.
    static constexpr size_t kWorkers = 2;
    static constexpr size_t kLanes = 2;

    struct Pending {
        HttpCallback callback;
        uint64_t owner = 0;
    };
    // Main-thread state. Replies sitting in the scheduler's queue hold it
    // weakly, so they turn into no-ops once the client is gone.
    struct Deliveries {
        std::unordered_map<uint64_t, Pending> pending;
        HttpObserver* observer = nullptr;
    };
    struct Job {
        uint64_t id = 0;
        std::weak_ptr<Deliveries> deliveries;
        HttpRequest request;  // without its callback; that stays on the main thread
        HttpTimeouts timeouts;
    };

    void startWorkers();
    void workerLoop(size_t lane);
    static void post(const Job& job, const HttpResult& result);
    static void deliver(const std::weak_ptr<Deliveries>& weak, uint64_t id, const HttpResponse& response);

    // main thread only (the pointer itself never changes)
    std::shared_ptr<Deliveries> deliveries_ = std::make_shared<Deliveries>();
    uint64_t nextId_ = 1;
    HttpTimeouts timeouts_;

    // shared with the workers
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queues_[kLanes];
    size_t busy_ = 0;
    std::shared_ptr<HttpTransport> transport_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace engine
