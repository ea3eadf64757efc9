// Three server processes on one PostgreSQL database behaving as one server:
// every request of a flow may reach any of them, their limits add up, and
// losing one of them or the database itself for a while loses nothing that
// was acknowledged.
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "ServedFixture.h"
#include "server/Service.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRedirect = "http://127.0.0.1:41234/callback";

class PostgresProcessesTest : public ServedTest {
protected:
    std::vector<std::string> players() const override {
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) names.push_back("player" + std::to_string(i));
        return names;
    }
    std::vector<std::string> serverOptions() const override { return {}; }
    std::string dbUrl() override {
        PgCluster& pg = PgCluster::get();
        if (!pg.available()) return std::string();
        return pg.newDatabase();
    }

    void SetUp() override {
        ServedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (auto& p : more_) {
            p = std::make_unique<ServerProcess>();
            std::string problem;
            ASSERT_TRUE(p->start(db_, serverOptions(), problem)) << problem;
        }
        ports_ = {server_.port(), more_[0]->port(), more_[1]->port()};
    }

    // The browser's cookies carried from one process's client to the next,
    // as a browser behind a load balancer would send them.
    static void carry(const Browser& from, Browser& to) {
        for (const char* name : {"k2048_csrf", "k2048_session"}) {
            std::string value = from.cookie(name);
            if (!value.empty()) to.setCookie(name, value);
        }
    }

    // Authorize page, sign-in, consent and code exchange, each on the next
    // process round from `first`.
    std::string tokenAcross(const std::string& name, size_t first) {
        auto portAt = [&](size_t step) { return ports_[(first + step) % ports_.size()]; };
        Pkce pkce = makePkce();
        Browser a(portAt(0));
        auto page = a.get(authorizeQuery("games", pkce.challenge));
        EXPECT_TRUE(page && page->status == 200);
        if (!page || page->status != 200) return std::string();
        auto form = formFields(page->body, "/oauth/authorize");
        form.insert({{"name", name}, {"password", kPassword}});
        Browser b(portAt(1));
        carry(a, b);
        auto consent = b.post("/oauth/authorize", form);
        EXPECT_TRUE(consent && consent->status == 200)
            << (consent ? consent->body.substr(0, 300) : "no reply");
        if (!consent || consent->status != 200) return std::string();
        auto allow = formFields(consent->body, "/oauth/authorize");
        allow.emplace("action", "allow");
        Browser c(portAt(2));
        carry(b, c);
        auto redirect = c.post("/oauth/authorize", allow);
        EXPECT_TRUE(redirect && redirect->status == 303);
        if (!redirect || redirect->status != 303) return std::string();
        std::string code = queryValue(redirect->get_header_value("Location"), "code");
        httplib::Client exchange("127.0.0.1", portAt(3));
        auto token = exchange.Post("/oauth/token",
                                   formEncode({{"grant_type", "authorization_code"},
                                               {"code", code},
                                               {"redirect_uri", kRedirect},
                                               {"client_id", kAppId},
                                               {"code_verifier", pkce.verifier}}),
                                   "application/x-www-form-urlencoded");
        EXPECT_TRUE(token && token->status == 200) << (token ? token->body : "no reply");
        if (!token || token->status != 200) return std::string();
        rapidjson::Document doc;
        doc.Parse(token->body.c_str());
        if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("access_token")) return std::string();
        return doc["access_token"].GetString();
    }

    std::unique_ptr<ServerProcess> more_[2];
    std::vector<int> ports_;
};

TEST_F(PostgresProcessesTest, GuessesSentAtOnceToThreeProcessesAreCountedAsOne) {
    // Sign-in pages fetched first, so that the posts can go out together.
    const int guesses = 3 * static_cast<int>(server::kNameAtAddressBackoff.freeFailures + 2);
    std::vector<std::unique_ptr<Browser>> browsers;
    std::vector<std::multimap<std::string, std::string>> forms;
    for (int i = 0; i < guesses; ++i) {
        browsers.push_back(std::make_unique<Browser>(ports_[static_cast<size_t>(i) % ports_.size()]));
        auto page = browsers.back()->get("/signin");
        ASSERT_TRUE(page && page->status == 200);
        forms.push_back(formFields(page->body, "/signin"));
        forms.back().insert({{"name", "player0"}, {"password", "wrong guess"}});
    }
    std::vector<int> statuses(static_cast<size_t>(guesses), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < static_cast<size_t>(guesses); ++i) {
        threads.emplace_back([&, i] {
            auto res = browsers[i]->post("/signin", forms[i]);
            statuses[i] = res ? res->status : -1;
        });
    }
    for (std::thread& t : threads) t.join();
    // Every guess before the one that crosses the line is heard out; once it
    // has, the name is held up from this address at every process alike.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401),
              server::kNameAtAddressBackoff.freeFailures + 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429),
              guesses - server::kNameAtAddressBackoff.freeFailures - 1);
    for (int port : ports_) {
        Browser browser(port);
        auto page = browser.get("/signin");
        auto form = formFields(page ? page->body : "", "/signin");
        form.insert({{"name", "player0"}, {"password", kPassword}});
        auto res = browser.post("/signin", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 429) << "port " << port;
    }
}

// What the clients saw, shared between their threads.
struct LoadRecord {
    std::mutex mutex;
    std::map<std::string, int64_t> bestAcknowledged;  // by player
    std::map<std::string, int64_t> highestSent;
    std::map<int, int> statuses;  // every status seen; -1 for no reply
    std::atomic<int> acknowledged{0};
    std::atomic<int> unavailable{0};
    std::vector<std::string> hangs;  // requests that took longer than the bound
    // The last moment each process acknowledged a submission.
    std::map<int, Clock::time_point> lastAck;
};

TEST_F(PostgresProcessesTest, KillingAProcessAndRestartingTheDatabaseUnderLoadLosesNoAcknowledgedScore) {
    const std::string board = std::string("/games/v1/leaderboards/") + kBoard;
    std::map<std::string, std::string> tokens;
    size_t round = 0;
    for (const std::string& name : players()) {
        tokens[name] = tokenAcross(name, round++);
        ASSERT_FALSE(tokens[name].empty()) << name;
    }

    LoadRecord record;
    std::atomic<bool> stop{false};
    std::vector<bool> alive(ports_.size(), true);
    std::mutex aliveMutex;
    const auto bound = std::chrono::seconds(5);
    std::vector<std::thread> clients;
    size_t seed = 0;
    for (const auto& player : tokens) {
        clients.emplace_back([&, player, seed] {
            httplib::Headers auth = {{"Authorization", "Bearer " + player.second}};
            int64_t score = 0;
            for (size_t request = seed; !stop; ++request) {
                size_t pick = (request * 7 + seed) % ports_.size();
                int port = ports_[pick];
                {
                    // A load balancer would have taken the killed one out.
                    std::lock_guard<std::mutex> lock(aliveMutex);
                    if (!alive[pick]) continue;
                }
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(2, 0);
                client.set_read_timeout(15, 0);
                bool submit = request % 4 != 0;
                auto started = Clock::now();
                int64_t sent = score + 1;
                if (submit) {
                    std::lock_guard<std::mutex> lock(record.mutex);
                    record.highestSent[player.first] = sent;
                }
                httplib::Result res = submit ? client.Post(board + "/scores?score=" + std::to_string(sent),
                                                           auth, "", "application/x-www-form-urlencoded")
                                             : client.Get(board + "/scores/public?timeSpan=ALL_TIME", auth);
                if (submit) score = sent;
                auto took = Clock::now() - started;
                int status = res ? res->status : -1;
                // Told to come back later, a client does not come back at once.
                if (status == 503 || status == -1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                std::lock_guard<std::mutex> lock(record.mutex);
                record.statuses[status] += 1;
                if (took > bound) {
                    record.hangs.push_back(
                        std::string(submit ? "submission" : "page") + " to port " + std::to_string(port) +
                        " answered " + std::to_string(status) + " after " +
                        std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                        " ms");
                }
                if (status == 503) record.unavailable += 1;
                if (submit && status >= 200 && status < 300) {
                    record.bestAcknowledged[player.first] =
                        std::max(record.bestAcknowledged[player.first], sent);
                    record.acknowledged += 1;
                    record.lastAck[port] = Clock::now();
                }
            }
        });
        ++seed;
    }
    // Waits, with a generous bound, for the load to reach a mark.
    auto await = [&](const std::function<bool()>& reached, std::chrono::seconds limit) {
        auto until = Clock::now() + limit;
        while (!reached() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return reached();
    };
    auto stopClients = [&] {
        stop = true;
        for (std::thread& t : clients) t.join();
        clients.clear();
    };

    bool ran = await([&] { return record.acknowledged >= 150; }, std::chrono::seconds(120));
    if (!ran) stopClients();
    ASSERT_TRUE(ran) << "the load did not get going";

    // One process is gone at once, with whatever it had in flight.
    {
        std::lock_guard<std::mutex> lock(aliveMutex);
        alive[1] = false;
    }
    more_[0]->stop(SIGKILL);
    int before = record.acknowledged;
    ran = await([&] { return record.acknowledged >= before + 100; }, std::chrono::seconds(60));
    if (!ran) stopClients();
    ASSERT_TRUE(ran) << "the two other processes stopped acknowledging";

    // Then the database: the requests in the meantime are told to come back later.
    ASSERT_TRUE(PgCluster::get().pause());
    int unavailableBefore = record.unavailable;
    bool refused =
        await([&] { return record.unavailable >= unavailableBefore + 20; }, std::chrono::seconds(60));
    std::map<int, int> readyDuringOutage;
    for (size_t i : {size_t(0), size_t(2)}) {
        httplib::Client probe("127.0.0.1", ports_[i]);
        probe.set_read_timeout(15, 0);
        auto ready = probe.Get("/readyz");
        readyDuringOutage[ports_[i]] = ready ? ready->status : -1;
    }
    bool resumed = PgCluster::get().resume();
    auto back = Clock::now();
    if (!resumed) stopClients();
    ASSERT_TRUE(resumed) << "PostgreSQL did not come back";
    EXPECT_TRUE(refused) << "requests during the outage were not answered 503";
    for (const auto& ready : readyDuringOutage) EXPECT_EQ(ready.second, 503) << "port " << ready.first;

    // Both survivors take submissions again by themselves, soon.
    bool reconnected = await(
        [&] {
            std::lock_guard<std::mutex> lock(record.mutex);
            return record.lastAck[ports_[0]] > back && record.lastAck[ports_[2]] > back;
        },
        std::chrono::seconds(10));
    auto reconnectedAfter = Clock::now() - back;
    EXPECT_TRUE(reconnected)
        << "a process did not acknowledge a submission within 10 s of the database's return";
    before = record.acknowledged;
    await([&] { return record.acknowledged >= before + 50; }, std::chrono::seconds(30));
    stopClients();
    std::printf(
        "load: %d submissions acknowledged, %d answers 503, both survivors acknowledging %.0f ms "
        "after the database's return\n",
        record.acknowledged.load(), record.unavailable.load(),
        std::chrono::duration<double, std::milli>(reconnectedAfter).count());

    EXPECT_TRUE(record.hangs.empty())
        << record.hangs.size() << " slow answers, the first: " << record.hangs.front();
    for (const auto& seen : record.statuses) {
        // The killed process refuses connections (-1 while it went down);
        // nothing else but success or "come back later" is an answer here.
        EXPECT_TRUE(seen.first == 200 || seen.first == 503 || seen.first == -1)
            << seen.second << " replies with status " << seen.first;
    }

    // Every player's best acknowledged score is on the board, as read
    // through each survivor; nothing higher than was ever sent is.
    for (size_t i : {size_t(0), size_t(2)}) {
        httplib::Client client("127.0.0.1", ports_[i]);
        for (const auto& player : tokens) {
            SCOPED_TRACE(player.first + " through port " + std::to_string(ports_[i]));
            auto mine = client.Get(
                (std::string("/games/v1/leaderboards/") + kBoard + "/scores/player?timeSpan=ALL_TIME")
                    .c_str(),
                {{"Authorization", "Bearer " + player.second}});
            ASSERT_TRUE(mine);
            ASSERT_EQ(mine->status, 200) << mine->body;
            rapidjson::Document doc;
            doc.Parse(mine->body.c_str());
            ASSERT_TRUE(doc.IsObject() && doc.HasMember("entry") && doc["entry"].IsObject()) << mine->body;
            int64_t onBoard = doc["entry"]["score"].GetInt64();
            EXPECT_GE(onBoard, record.bestAcknowledged[player.first]);
            EXPECT_LE(onBoard, record.highestSent[player.first]);
        }
    }
}

TEST_F(PostgresProcessesTest, ADatabaseThatStopsAnsweringCostsARequestSecondsNotAHang) {
    const std::string board = std::string("/games/v1/leaderboards/") + kBoard;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < 6; ++i) {
        tokens.push_back(tokenAcross("player" + std::to_string(i), i));
        ASSERT_FALSE(tokens.back().empty());
    }
    auto submit = [&](int port, size_t player, int score) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(20, 0);
        auto res = client.Post(board + "/scores?score=" + std::to_string(score),
                               {{"Authorization", "Bearer " + tokens[player % tokens.size()]}}, "",
                               "application/x-www-form-urlencoded");
        return res ? res->status : -1;
    };
    // Connections in every pool, which the hang will leave open.
    std::vector<std::thread> warm;
    for (size_t i = 0; i < tokens.size(); ++i)
        warm.emplace_back([&, i] { EXPECT_EQ(submit(ports_[i % 3], i, 100), 200); });
    for (std::thread& t : warm) t.join();

    struct Thawed {
        ~Thawed() { PgCluster::get().thaw(); }
    } thawed;
    ASSERT_TRUE(PgCluster::get().freeze());
    // More at once than a pool holds, on idle connections and new ones alike.
    constexpr int kRequests = 40;
    std::vector<int> statuses(kRequests, 0);
    std::vector<double> seconds(kRequests, 0);
    std::vector<std::thread> stuck;
    for (int i = 0; i < kRequests; ++i) {
        stuck.emplace_back([&, i] {
            auto started = Clock::now();
            int port = ports_[static_cast<size_t>(i) % 3];
            if (i % 5 == 0) {
                httplib::Client client("127.0.0.1", port);
                client.set_read_timeout(20, 0);
                auto res = client.Get("/readyz");
                statuses[static_cast<size_t>(i)] = res ? res->status : -1;
            } else {
                statuses[static_cast<size_t>(i)] = submit(port, static_cast<size_t>(i), 1000 + i);
            }
            seconds[static_cast<size_t>(i)] = std::chrono::duration<double>(Clock::now() - started).count();
        });
    }
    for (std::thread& t : stuck) t.join();
    // What a client is told: come back, and when.
    httplib::Client client("127.0.0.1", ports_[0]);
    client.set_read_timeout(20, 0);
    auto told = client.Post(board + "/scores?score=7", {{"Authorization", "Bearer " + tokens[0]}}, "",
                            "application/x-www-form-urlencoded");
    PgCluster::get().thaw();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->status, 503);
    EXPECT_EQ(told->get_header_value("Retry-After"), "2");
    EXPECT_EQ(told->body, "{\"error\":\"the database is unavailable, try again later\"}");
    auto back = Clock::now();
    for (int i = 0; i < kRequests; ++i) {
        EXPECT_EQ(statuses[static_cast<size_t>(i)], 503) << "request " << i;
        EXPECT_LT(seconds[static_cast<size_t>(i)], 5.0)
            << "request " << i << " waited for the stuck database";
    }
    // Once it answers again, every process takes submissions again.
    for (int port : ports_) {
        int status = -1;
        while (status != 200 && Clock::now() - back < std::chrono::seconds(10))
            status = submit(port, 0, 5000);
        EXPECT_EQ(status, 200) << "port " << port << " did not recover within 10 s";
    }
}

}  // namespace
}  // namespace servertest
