// HttpClient over the curl transport against a cpp-httplib server on a free
// local port: replies only in the main-thread queue, owners cancelled, time-outs,
// refused addresses and shutting down with a transfer under way.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SessionRecorder.h"
#include "engine/backend/curl/CurlHttpTransport.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/net/HttpClient.h"
#include "engine/runtime/Director.h"
#include "engine/runtime/Scheduler.h"

using namespace engine;
using namespace std::chrono_literals;

namespace {

// A guard against a hang, not a measurement.
constexpr auto kPatience = 60s;
// 102400 bytes, which is 25 chunks of 4096 and lies above the 65536-byte limit used in the size
// test.
constexpr size_t kBigReply = 100 * 1024;

// Server handlers run on the server's threads, while the tests and the reply callbacks run on the
// main thread. The two sides share arrived_ and released_, both guarded by mutex_ and announced
// through cv_.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        setLogToStderr(false);
        server_.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        // Sends back the header and body as received, so a test can check what really went over
        // the wire.
        server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        // A complete answer with an error status, as opposed to a request that gets no answer.
        server_.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("boom", "text/plain");
        });
        server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kBigReply, 'x'), "text/plain");
        });
        // No length announced: the limit must hold on the bytes as they come.
        server_.Get("/big-chunked", [](const httplib::Request&, httplib::Response& res) {
            // Called again and again with the number of bytes sent so far. After 25 pieces the
            // offset reaches 102400 and done() closes the reply.
            res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
                if (offset >= kBigReply) {
                    sink.done();
                    return true;
                }
                std::string piece(4096, 'x');
                // A failed write returns false and ends the reply, as happens when the client
                // drops the connection at its limit.
                return sink.write(piece.data(), piece.size());
            });
        });
        // Never answers until the test lets it go.
        server_.Get("/hang", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock<std::mutex> lock(mutex_);
            ++arrived_;
            cv_.notify_all();
            // Waiting gives up the mutex, so the test can read arrived_ or set released_
            // meanwhile. The predicate also covers a release that came before the wait began.
            cv_.wait(lock, [this] { return released_; });
            res.set_content("late", "text/plain");
        });
        // Bound before the server thread starts, so the port is known to url() and early
        // connections can queue on the socket until the accept loop runs.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // A failure here leaves SetUp() before the thread exists, and TearDown() still runs; hence
        // its joinable() checks.
        ASSERT_GT(port_, 0);
        serverThread_ = std::thread([this] { server_.listen_after_bind(); });
        client_.setTransport(std::make_shared<CurlHttpTransport>());
        recorder_.install(&client_);
    }

    void TearDown() override {
        // The order matters: the client drops its transfers first, then the hanging handlers are
        // let go, and then the server stops. Joining the server thread with a handler still
        // waiting would block forever.
        client_.shutdown();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the mutex, so a handler cannot miss the wake-up between testing the flag
            // and going to sleep.
            released_ = true;
        }
        cv_.notify_all();
        // stop() only works once the accept loop runs; the socket was bound
        // before, so wait for that rather than race it.
        while (!server_.is_running() && serverThread_.joinable()) std::this_thread::yield();
        server_.stop();
        if (serverThread_.joinable()) serverThread_.join();
        // The log switch is global, so it is turned back on for the tests that follow.
        setLogToStderr(true);
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    // Each reply lands in `replies_` with the thread it ran on.
    HttpRequest request(HttpMethod method, const std::string& path, const std::string& tag) {
        HttpRequest r;
        r.method = method;
        r.url = url(path);
        r.tag = tag;
        // Appends without a lock, which holds as long as replies run on the test's own thread; the
        // first test checks that through replyThreads_.
        r.callback = [this](const HttpResponse& response) {
            replies_.push_back(response);
            replyThreads_.push_back(std::this_thread::get_id());
        };
        return r;
    }

    // Waits for the transfers, then runs one main-thread frame.
    void finishTransfersAndRunFrame() {
        // A failed ASSERT leaves just this helper and the calling test goes on, so callers check
        // the number of replies themselves.
        ASSERT_TRUE(client_.waitForIdle(kPatience));
        // Runs the queued replies without letting any scheduler time pass.
        Director::getInstance()->getScheduler()->update(0.f);
    }

    bool waitForHangingRequest() {
        std::unique_lock<std::mutex> lock(mutex_);
        // Tests the counter and not the bare signal, so a request that arrived before this call
        // counts too. Returns false if none comes within kPatience.
        return cv_.wait_for(lock, kPatience, [this] { return arrived_ > 0; });
    }

    httplib::Server server_;
    std::thread serverThread_;
    int port_ = 0;
    std::mutex mutex_;
    std::condition_variable cv_;
    int arrived_ = 0;
    bool released_ = false;

    HttpClient client_;
    // Gone before the client, which it stops listening to.
    app::SessionRecorder recorder_;
    std::vector<HttpResponse> replies_;
    std::vector<std::thread::id> replyThreads_;
};

TEST_F(HttpClientTest, RepliesArriveOnlyWhenTheMainThreadQueueRuns) {
    struct Case {
        HttpMethod method;
        std::string path;
        std::string body;
        long status;
        std::string replyBody;
        // Follows the status, not the arrival of a reply: the 500 comes with its body "boom" and
        // still counts as failed.
        bool succeeded;
    };
    const std::vector<Case> cases = {
        {HttpMethod::Get, "/ok", "", 200, "hello", true},
        {HttpMethod::Post, "/echo", "{\"a\": \"b\"}", 200, "application/json; charset=utf-8|{\"a\": \"b\"}",
         true},
        {HttpMethod::Get, "/fail", "", 500, "boom", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        replies_.clear();
        replyThreads_.clear();
        HttpRequest r = request(c.method, c.path, "tag" + c.path);
        r.body = c.body;
        // The game's header line has no blank after the colon.
        r.headers = {"Content-Type:application/json; charset=utf-8"};
        client_.send(std::move(r));

        ASSERT_TRUE(client_.waitForIdle(kPatience));
        // The transfer is over by now, yet its reply must still be waiting in the queue; the
        // update below is what delivers it.
        EXPECT_TRUE(replies_.empty()) << "a reply ran before the main-thread queue";
        Director::getInstance()->getScheduler()->update(0.f);

        ASSERT_EQ(replies_.size(), 1u);
        const HttpResponse& reply = replies_[0];
        EXPECT_EQ(replyThreads_[0], std::this_thread::get_id());
        EXPECT_EQ(reply.tag, "tag" + c.path);
        EXPECT_EQ(reply.statusCode, c.status);
        EXPECT_EQ(reply.body, c.replyBody);
        EXPECT_EQ(reply.succeeded, c.succeeded);
        // A failure must carry a text the game can show.
        EXPECT_EQ(reply.errorText.empty(), c.succeeded) << reply.errorText;

        // Guards the back() call, which is undefined on an empty list.
        ASSERT_FALSE(recorder_.httpRecords().empty());
        // Records pile up over the cases while replies_ is cleared for each, so the current one is
        // the last.
        const app::HttpRecord& record = recorder_.httpRecords().back();
        EXPECT_EQ(record.method, c.method);
        EXPECT_EQ(record.url, url(c.path));
        EXPECT_EQ(record.tag, "tag" + c.path);
        // True for the 500 as well: answered means that the server replied, not that the request
        // succeeded.
        EXPECT_TRUE(record.answered);
        EXPECT_EQ(record.statusCode, c.status);
    }
}

TEST_F(HttpClientTest, ARequestCanCapItsReplySize) {
    // A limit of 0 means no cap. The limit itself is still allowed: 102400 bytes pass a cap of
    // 102400 but fail one of 65536, whether or not the length was announced.
    const struct {
        const char* path;
        size_t limit;
        bool succeeded;
    } cases[] = {
        {"/big", 0, true},         {"/big", kBigReply, true},          {"/big", 64 * 1024, false},
        {"/big-chunked", 0, true}, {"/big-chunked", 64 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
        replies_.clear();
        HttpRequest r = request(HttpMethod::Get, c.path, "big");
        r.maxBodyBytes = c.limit;
        client_.send(std::move(r));
        finishTransfersAndRunFrame();
        ASSERT_EQ(replies_.size(), 1u);
        EXPECT_EQ(replies_[0].succeeded, c.succeeded) << replies_[0].errorText;
        if (c.succeeded) {
            EXPECT_GE(replies_[0].body.size(), kBigReply);
        } else {
            // Bytes that came in before the limit was hit are not handed to the game as a partial
            // body.
            EXPECT_TRUE(replies_[0].body.empty());
            // The text carries the limit in bytes, 64 * 1024 = 65536, so a failing case with
            // another limit would need another text here.
            EXPECT_EQ(replies_[0].errorText, "reply larger than 65536 bytes");
        }
    }
}

TEST_F(HttpClientTest, CancelledOwnerNeverHearsBackButTheRequestStillGoesOut) {
    // Two different ids, so that cancelling one owner can be told apart from cancelling both.
    const uint64_t closedDialog = engine::nextObjectId();
    const uint64_t openDialog = engine::nextObjectId();
    HttpRequest gone = request(HttpMethod::Get, "/ok", "gone");
    gone.owner = closedDialog;
    HttpRequest kept = request(HttpMethod::Get, "/ok", "kept");
    kept.owner = openDialog;
    client_.send(std::move(gone));
    client_.send(std::move(kept));
    // Cancelled while its reply may already sit in the main-thread queue.
    ASSERT_TRUE(client_.waitForIdle(kPatience));
    client_.cancelForOwner(closedDialog);
    client_.cancelForOwner(0);  // must not cancel everything ownerless or not
    Director::getInstance()->getScheduler()->update(0.f);

    // The second request shares the path and the queue with the first, so its reply shows that the
    // cancel hit one owner alone.
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].tag, "kept");
    ASSERT_EQ(recorder_.httpRecords().size(), 2u);
    EXPECT_EQ(recorder_.httpRecords()[0].tag, "gone");
    // The cancelled request was sent and answered with 200; cancelling holds back the callback,
    // not the transfer or its record.
    EXPECT_EQ(recorder_.httpRecords()[0].statusCode, 200);
}

TEST_F(HttpClientTest, ServerThatNeverAnswersFailsAtTheTotalTimeOut) {
    // The handler holds the request without answering, so the 300 ms limit on the whole transfer
    // ends it, well before kPatience runs out.
    client_.setTimeouts(2000ms, 300ms);
    client_.send(request(HttpMethod::Get, "/hang", "slow"));
    finishTransfersAndRunFrame();

    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_FALSE(replies_[0].succeeded);
    // Status 0 marks a request that got no HTTP answer, unlike the 500 of "/fail".
    EXPECT_EQ(replies_[0].statusCode, 0);
    EXPECT_FALSE(replies_[0].errorText.empty());
    EXPECT_EQ(replies_[0].tag, "slow");
    ASSERT_EQ(recorder_.httpRecords().size(), 1u);
    EXPECT_FALSE(recorder_.httpRecords()[0].answered);
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsAddressesGoOut) {
    // Besides other schemes, these cover a missing scheme, an empty address, an empty host with
    // and without a path, and a blank inside the host.
    const std::vector<std::string> refused = {
        "ftp://127.0.0.1/x",    "file:///etc/passwd", "127.0.0.1:8765/api",  "", "http://", "https:///path",
        "http://exa mple.com/", "gopher://127.0.0.1", "javascript:alert(1)",
    };
    for (const std::string& address : refused) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(isHttpUrl(address));
        replies_.clear();
        HttpRequest r = request(HttpMethod::Get, "/ok", "refused");
        // Replaces the valid address from request(), so the address is the one thing wrong with
        // the request.
        r.url = address;
        client_.send(std::move(r));
        EXPECT_TRUE(replies_.empty()) << "refusal must come in the next frame, not inside send";
        // A refused request must not leave the client counted as busy, or the wait in here would
        // run into kPatience.
        finishTransfersAndRunFrame();
        ASSERT_EQ(replies_.size(), 1u);
        EXPECT_FALSE(replies_[0].succeeded);
        EXPECT_EQ(replies_[0].statusCode, 0);
        EXPECT_FALSE(replies_[0].errorText.empty());
    }
    // The scheme may be in capitals, and neither a path nor a dot in the host is required.
    for (const char* address : {"http://127.0.0.1:8765", "HTTPS://Example.com/a?b=c", "https://x"}) {
        EXPECT_TRUE(isHttpUrl(address)) << address;
    }
}

TEST_F(HttpClientTest, WithoutTransportRequestsFailInsteadOfVanishing) {
    // Gets no transport, while the request itself is valid, so the missing transport is what makes
    // it fail.
    HttpClient bare;
    HttpRequest r = request(HttpMethod::Get, "/ok", "bare");
    bare.send(std::move(r));
    // No wait is needed: with nothing to transfer, send() has to queue the failure itself before
    // it returns.
    Director::getInstance()->getScheduler()->update(0.f);
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_FALSE(replies_[0].succeeded);
    EXPECT_FALSE(replies_[0].errorText.empty());
}

TEST_F(HttpClientTest, ShutdownAbortsATransferInFlightAndDropsItsCallback) {
    // Time-outs far beyond the test's patience: only the abort can end it.
    client_.setTimeouts(600s, 600s);
    client_.send(request(HttpMethod::Get, "/hang", "in-flight"));
    // Makes sure the server is holding the request; otherwise shutdown() could come before the
    // transfer had started and there would be nothing to abort.
    ASSERT_TRUE(waitForHangingRequest());
    client_.shutdown();
    // Would run a reply that the shutdown had left in the queue. TearDown() shuts the same client
    // down once more, so repeated calls must work.
    Director::getInstance()->getScheduler()->update(0.f);
    EXPECT_TRUE(replies_.empty());

    // The client is usable again after a shutdown.
    client_.send(request(HttpMethod::Get, "/ok", "after"));
    finishTransfersAndRunFrame();
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].tag, "after");
    EXPECT_EQ(replies_[0].statusCode, 200);
}

TEST_F(HttpClientTest, ReplyQueuedForAClientThatIsGoneIsHarmless) {
    // Lives outside the inner block because the callback refers to it and the queue runs after
    // that block has ended.
    bool called = false;
    {
        HttpClient shortLived;
        shortLived.setTransport(std::make_shared<CurlHttpTransport>());
        HttpRequest r = request(HttpMethod::Get, "/ok", "orphan");
        r.callback = [&called](const HttpResponse&) { called = true; };
        shortLived.send(std::move(r));
        // The transfer has to finish before the client is destroyed, so that a reply is left in
        // the queue and not just an aborted transfer.
        ASSERT_TRUE(shortLived.waitForIdle(kPatience));
    }
    // The queued reply comes up after its client is gone; it must notice that and skip the
    // callback without touching the destroyed object.
    Director::getInstance()->getScheduler()->update(0.f);
    EXPECT_FALSE(called);
}

}  // namespace

namespace {

TEST_F(HttpClientTest, SlowPicturesNeverHoldUpTheGamesOwnRequests) {
    // More pictures than the client has workers, each held by the server.
    for (int i = 0; i < 4; ++i) {
        HttpRequest picture = request(HttpMethod::Get, "/hang", "picture");
        picture.lane = HttpLane::Pictures;
        client_.send(std::move(picture));
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ASSERT_TRUE(cv_.wait_for(lock, kPatience, [this] { return arrived_ >= 2; }));
    }
    client_.send(request(HttpMethod::Get, "/ok", "scores"));
    // Bounded polling for the one reply that must come while the pictures still hang.
    for (int i = 0; i < 6000 && replies_.empty(); ++i) {
        std::this_thread::sleep_for(10ms);
        Director::getInstance()->getScheduler()->update(0.f);
    }
    ASSERT_EQ(replies_.size(), 1u);
    EXPECT_EQ(replies_[0].tag, "scores");
    EXPECT_EQ(replies_[0].body, "hello");
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
    finishTransfersAndRunFrame();
    EXPECT_EQ(replies_.size(), 5u);
}

TEST_F(HttpClientTest, AHeaderLineWithALineBreakIsNeverSent) {
    const char* const lines[] = {"Authorization: Bearer t\r\nX-Injected: 1", "Authorization: Bearer t\nX: 1",
                                 "Authorization: Bearer t\r", "X-Nul: a\0b", ": no name"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        replies_.clear();
        HttpRequest r = request(HttpMethod::Get, "/echo-headers", "injected");
        r.headers = {"Accept: text/plain", std::string(line, line == lines[3] ? 11 : std::strlen(line))};
        client_.send(std::move(r));
        finishTransfersAndRunFrame();
        ASSERT_EQ(replies_.size(), 1u);
        EXPECT_FALSE(replies_[0].succeeded);
        EXPECT_EQ(replies_[0].statusCode, 0) << "the request went on the wire";
    }
    EXPECT_TRUE(isHeaderLine("Authorization: Bearer abc.DEF-123_~"));
    EXPECT_TRUE(isHeaderLine("Content-Type: multipart/form-data; boundary=x\ty"));
}

}  // namespace
