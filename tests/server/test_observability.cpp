// What an operator reads: the access log's lines, route patterns, the
// Prometheus text and what the database layer reports to it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/AccessLog.h"
#include "server/Database.h"
#include "server/HttpHost.h"
#include "server/Metrics.h"
#include "server/Service.h"
#include "server/Store.h"

namespace {

using namespace server;

// The names the access log and the metrics use come from the route table:
// the route a request went to, or for a method no route of that path takes,
// the path's route all the same.
TEST(RoutePattern, PathsFallUnderTheirRoutesPatternAndUnknownOnesUnderNone) {
    servertest::TempDir dir;
    std::unique_ptr<Database> db = Database::open("sqlite:" + dir.path() + "names.db");
    Store store(*db);
    store.migrate();
    Service service(store, ServiceOptions{});
    http::Routes routes;
    service.install(routes);
    struct Case {
        const char* method;
        const char* path;
        const char* route;
    };
    const Case cases[] = {
        {"GET", "/graph/me", "/graph/me"},
        {"POST", "/graph/me/scores", "/graph/me/scores"},
        {"GET", "/graph/1234/scores", "/graph/{id}/scores"},
        {"GET", "/graph/1234/picture", "/graph/{id}/picture"},
        {"POST", "/games/v1/leaderboards/CgkI2048board/scores", "/games/v1/leaderboards/{id}/scores"},
        {"GET", "/games/v1/leaderboards/CgkI2048board/scores/public",
         "/games/v1/leaderboards/{id}/scores/public"},
        {"GET", "/photos/abc_DEF-1/image", "/photos/{id}/image"},
        {"GET", "/", "/"},
        {"GET", "/readyz", "/readyz"},
        {"HEAD", "/healthz", "/healthz"},
        // A method the path does not take still counts under the path's route.
        {"PUT", "/api/feedback", "/api/feedback"},
        {"GET", "/signout", "/signout"},
        {"GET", "/graph//scores", ""},
        {"GET", "/graph/1/scores/extra", ""},
        {"GET", "/wp-login.php", ""},
        {"GET", "/photos", ""},
        // Outside the id alphabet of a photo: no route serves it.
        {"GET", "/photos/a.b/image", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(routes.nameOf(c.method, c.path), c.route) << c.method << " " << c.path;
}

TEST(RoutePattern, GroupsOfAPatternAreWrittenAsId) {
    const std::pair<const char*, const char*> cases[] = {
        {"/graph/me", "/graph/me"},
        {R"(/graph/([^/]+)/scores)", "/graph/{id}/scores"},
        {R"(/photos/([A-Za-z0-9_-]+)/image)", "/photos/{id}/image"},
        {R"(/a/((x)|(y))/b)", "/a/{id}/b"},
        {R"(/a\.json)", "/a.json"},
    };
    for (const auto& [pattern, name] : cases) EXPECT_EQ(http::routeName(pattern), name) << pattern;
}

TEST(AccessLogLine, IsLogfmtWithThePatternAndNeverTheQuery) {
    FinishedRequest r;
    r.method = "GET";
    r.route = "/graph/{id}/scores";
    r.path = "/graph/77/scores?access_token=secret";
    r.status = 200;
    r.bytes = 123;
    r.ms = 1.25;
    r.peer = "127.0.0.1";
    EXPECT_EQ(accessLogLine(r),
              "method=GET route=/graph/{id}/scores status=200 bytes=123 ms=1.2 peer=127.0.0.1");

    r.route.clear();
    r.path = "/no where?code=secret";
    r.method = "G\"ET\n";
    std::string line = accessLogLine(r);
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_NE(line.find("route=- path=\"/no where\""), std::string::npos) << line;
    EXPECT_NE(line.find("method=\"G\\\"ET%0A\""), std::string::npos) << line;
}

TEST(MetricsHistogram, CountsAValueOnABoundInThatBucketAndEveryBucketAboveIt) {
    Histogram h({1, 2, 4});
    for (double v : {0.5, 1.0, 1.5, 2.0, 4.0, 9.0}) h.observe(v);
    std::string out;
    h.render(out, "x", "k=\"v\"");
    EXPECT_EQ(out,
              "x_bucket{k=\"v\",le=\"1\"} 2\n"
              "x_bucket{k=\"v\",le=\"2\"} 4\n"
              "x_bucket{k=\"v\",le=\"4\"} 5\n"
              "x_bucket{k=\"v\",le=\"+Inf\"} 6\n"
              "x_sum{k=\"v\"} 18\n"
              "x_count{k=\"v\"} 6\n");
}

// Every line of the text format is a comment or `name{labels} value`.
void expectPrometheusText(const std::string& text) {
    std::regex sample(
        R"(^[a-zA-Z_:][a-zA-Z0-9_:]*(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? [-+0-9.eEInf]+$)");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# HELP ", 0) == 0 || line.rfind("# TYPE ", 0) == 0) continue;
        EXPECT_TRUE(std::regex_match(line, sample)) << line;
    }
}

TEST(Metrics, RequestsAreCountedByPatternAndStatusWithUnmatchedPathsTogether) {
    Metrics m;
    FinishedRequest r;
    r.route = "/graph/{id}/scores";
    r.status = 200;
    r.ms = 3;
    m.requestFinished(r);
    m.requestFinished(r);
    r.status = 401;
    m.requestFinished(r);
    r.route.clear();
    r.status = 404;
    r.path = "/a";
    m.requestFinished(r);
    r.path = "/b";
    m.requestFinished(r);
    m.setOpenConnections(3);
    std::string text = m.render();
    expectPrometheusText(text);
    EXPECT_NE(text.find("kavrel2048_http_requests_total{route=\"/graph/{id}/scores\",status=\"200\"} 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("kavrel2048_http_requests_total{route=\"/graph/{id}/scores\",status=\"401\"} 1\n"),
              std::string::npos);
    EXPECT_NE(text.find("kavrel2048_http_requests_total{route=\"unmatched\",status=\"404\"} 2\n"),
              std::string::npos);
    EXPECT_NE(
        text.find(
            "kavrel2048_http_request_duration_seconds_bucket{route=\"/graph/{id}/scores\",le=\"0.005\"} 3\n"),
        std::string::npos);
    EXPECT_NE(text.find("kavrel2048_http_request_duration_seconds_bucket{route=\"/graph/{id}/"
                        "scores\",le=\"0.0025\"} 0\n"),
              std::string::npos);
    EXPECT_NE(text.find("kavrel2048_http_open_connections 3\n"), std::string::npos);
}

// Records what the database reports, from any thread.
class CountingObserver : public DbObserver {
public:
    void transactionDone(bool write, double seconds) override {
        (write ? writes : reads) += 1;
        if (seconds < 0) negative = true;
    }
    void groupCommitted(size_t size) override {
        groups += 1;
        grouped += size;
    }
    std::atomic<int> reads{0}, writes{0}, groups{0};
    std::atomic<size_t> grouped{0};
    std::atomic<bool> negative{false};
};

TEST(DatabaseObserver, HearsEveryTransactionAndEveryGroupedWriteOnce) {
    servertest::TempDir dir;
    std::unique_ptr<Database> db = Database::open("sqlite:" + dir.path() + "o.db");
    Store store(*db);
    store.migrate();
    CountingObserver seen;
    db->setObserver(&seen);
    constexpr int kThreads = 8, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < kEach; ++i)
                store.addFeedback("{\"n\":" + std::to_string(t * 100 + i) + "}", i);
        });
    }
    for (std::thread& t : threads) t.join();
    int records = 0;
    store.eachFeedback([&](int64_t, const std::string&) { ++records; });
    db->setObserver(nullptr);
    EXPECT_EQ(records, kThreads * kEach);
    EXPECT_EQ(seen.writes, kThreads * kEach);
    EXPECT_EQ(seen.reads, 1) << "the one read of the records";
    EXPECT_EQ(seen.grouped, static_cast<size_t>(kThreads * kEach))
        << "each write in exactly one group commit";
    EXPECT_GE(seen.groups, 1);
    EXPECT_LE(seen.groups, kThreads * kEach);
    EXPECT_FALSE(seen.negative);
}

}  // namespace
