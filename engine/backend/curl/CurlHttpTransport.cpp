#include "engine/backend/curl/CurlHttpTransport.h"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "engine/core/Log.h"

namespace engine {
namespace {

// Replies we expect are small JSON texts; a runaway body must not eat memory.
constexpr size_t kMaxBody = 8 * 1024 * 1024;
// How long a quiet transfer waits before it looks at the stop flag again.
constexpr int kPollMs = 50;

struct Transfer {
    std::string body;
    size_t maxBody = kMaxBody;
    bool tooLarge = false;
    const std::atomic<bool>* stop = nullptr;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    if (bytes > transfer->maxBody - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0;  // curl reports a write error and ends the transfer
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->stop->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlHttpTransport::CurlHttpTransport() {
    // curl's global set-up, once per process (the language guards the static).
    [[maybe_unused]] static const bool curlReady = [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) return true;
        logWarning("CurlHttpTransport: curl_global_init failed");
        return false;
    }();
}

HttpResult CurlHttpTransport::perform(const HttpRequest& request, const HttpTimeouts& timeouts,
                                      const std::atomic<bool>& stop) {
    HttpResult result;
    // Declared first so the list outlives the handles that point at it.
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& line : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) break;
        headers.release();
        headers.reset(grown);
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        result.errorText = "could not start a transfer";
        return result;
    }
    Transfer transfer;
    transfer.stop = &stop;
    if (request.maxBodyBytes != 0 && request.maxBodyBytes < kMaxBody) transfer.maxBody = request.maxBodyBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Redirects may not wander off to file:// or other schemes either.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // worker threads; no SIGALRM for DNS timeouts
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.total.count()));
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // A server that announces a longer body is refused before it sends it.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(transfer.maxBody));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    if (request.method == HttpMethod::Post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }

    // The multi loop rather than curl_easy_perform: a quiet transfer only calls
    // the progress hook about once a second, and shutdown should not wait that long.
    curl_multi_add_handle(multi.get(), h);
    int running = 1;
    bool stopped = false;
    while (running) {
        CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK) {
            result.errorText = curl_multi_strerror(code);
            break;
        }
        if (!running) break;
        if (stop.load()) {
            stopped = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }

    CURLcode done = CURLE_OK;
    bool finished = false;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h) {
            done = message->data.result;
            finished = true;
        }
    }
    curl_multi_remove_handle(multi.get(), h);

    if (stopped || done == CURLE_ABORTED_BY_CALLBACK) {
        result.errorText = "cancelled";
    } else if (!result.errorText.empty()) {
        // multi-level failure, already described
    } else if (!finished) {
        result.errorText = "transfer ended without a result";
    } else if (transfer.tooLarge || done == CURLE_FILESIZE_EXCEEDED) {
        result.errorText = "reply larger than " + std::to_string(transfer.maxBody) + " bytes";
    } else if (done != CURLE_OK) {
        result.errorText = errorBuffer[0] ? errorBuffer : curl_easy_strerror(done);
    } else {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        result.statusCode = status;
        result.body = std::move(transfer.body);
    }
    return result;
}

}  // namespace engine
