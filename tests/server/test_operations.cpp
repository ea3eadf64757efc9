// The served process as an operator runs it: settings from a file, the
// access log and its reopening, health probes, metrics, the drain on SIGTERM,
// backups of a live database and the schema guard, all through the binary.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ServedFixture.h"
#include "server/Database.h"
#include "server/Store.h"

namespace servertest {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Polls `done` a bounded number of times, 10 ms apart.
template <typename Done>
bool eventually(Done done, int tries = 1000) {
    for (int i = 0; i < tries; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return false;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& bytes) {
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string readUntilClosed(int fd) {
    timeval wait{15, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
        all.append(buffer, static_cast<size_t>(n));
    return all;
}

std::string feedbackBody(int n) {
    std::string body = "{";
    for (const char* field : {"email", "rating", "feedback", "os", "osVersion", "device", "version",
                              "timestamp", "country", "packageName", "projectName"}) {
        body += std::string(body.size() > 1 ? "," : "") + "\"" + field + "\":\"" +
                (std::string(field) == "feedback" ? "note " + std::to_string(n) : "x") + "\"";
    }
    return body + "}";
}

int postFeedback(int port, int n) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Post("/api/feedback", feedbackBody(n), "application/json");
    return res ? res->status : -1;
}

// The value of one sample line of the Prometheus text, or -1 when it is absent.
double sample(const std::string& text, const std::string& series) {
    size_t at = text.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    return std::atof(text.c_str() + at + series.size() + 2);
}

int metricsPort(const ServerProcess& server) {
    int port = 0;
    std::string out = server.output();
    size_t at = out.find("\nmetrics on 127.0.0.1:");
    if (at != std::string::npos) port = std::atoi(out.c_str() + at + 22);
    return port;
}

std::string metricsText(int port) {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/metrics");
    return res && res->status == 200 ? res->body : std::string();
}

class OperationsTest : public ServedTest {
protected:
    std::vector<std::string> players() const override { return {}; }
    std::vector<std::string> serverOptions() const override {
        return {"--log", dir_.path() + "access.log", "--metrics-listen", "127.0.0.1:0"};
    }
    std::string accessLog() const { return dir_.path() + "access.log"; }
};

TEST_F(OperationsTest, EachRequestIsOneLogfmtLineInTheLogFileWhichSighupReopens) {
    httplib::Client client("127.0.0.1", server_.port());
    auto me = client.Get("/graph/me");
    ASSERT_TRUE(me);
    auto scores = client.Get("/graph/4242/scores?access_token=hidden-token");
    ASSERT_TRUE(scores);
    auto nowhere = client.Get("/no-such-page?code=hidden-code");
    ASSERT_TRUE(nowhere);
    ASSERT_TRUE(eventually([&] {
        std::string text = readFile(accessLog());
        return std::count(text.begin(), text.end(), '\n') >= 3;
    }));
    std::string before = readFile(accessLog());
    std::regex line(
        R"(time=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z method=GET route=(\S+)( path=\S+)? status=(\d+) bytes=(\d+) ms=\d+\.\d peer=127\.0\.0\.1)");
    std::vector<std::string> lines;
    std::istringstream split(before);
    for (std::string l; std::getline(split, l);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        lines.push_back(l);
    }
    ASSERT_EQ(lines.size(), 3u) << before;
    // Each line is written once its reply is out, so their order is that of
    // the threads that answered.
    auto logged = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_EQ(logged("route=/graph/me status=401 bytes=" + std::to_string(me->body.size()) + " "), 1)
        << before;
    EXPECT_EQ(logged("route=/graph/{id}/scores status=401"), 1) << before;
    EXPECT_EQ(logged("route=- path=/no-such-page status=404"), 1) << before;
    EXPECT_EQ(before.find("hidden"), std::string::npos) << "a query reached the log";
    EXPECT_EQ(server_.log().find("method="), std::string::npos) << "with --log, stderr has no access lines";

    // logrotate moves the file away, then signals.
    ASSERT_EQ(rename(accessLog().c_str(), (accessLog() + ".1").c_str()), 0);
    ASSERT_EQ(kill(server_.pid(), SIGHUP), 0);
    ASSERT_TRUE(eventually([&] { return access(accessLog().c_str(), F_OK) == 0; })) << "not reopened";
    ASSERT_TRUE(client.Get("/healthz"));
    ASSERT_TRUE(eventually([&] { return readFile(accessLog()).find("route=/healthz") != std::string::npos; }))
        << server_.log();
    EXPECT_EQ(readFile(accessLog() + ".1"), before) << "lines after the signal went to the moved file";
    EXPECT_EQ(kill(server_.pid(), 0), 0) << "SIGHUP ended the server";
}

TEST_F(OperationsTest, MetricsCountRequestsByRouteAndStatusAndDatabaseWorkOnTheirOwnPort) {
    int port = metricsPort(server_);
    ASSERT_GT(port, 0) << server_.output();
    ASSERT_NE(port, server_.port());
    httplib::Client client("127.0.0.1", server_.port());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get("/graph/me"));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(postFeedback(server_.port(), i), 200);
    auto notHere = client.Get("/metrics");
    ASSERT_TRUE(notHere);
    EXPECT_EQ(notHere->status, 404) << "the metrics are not served to players";

    std::string text;
    ASSERT_TRUE(eventually([&] {
        // A request is counted once its reply is out, so the last ones may lag.
        text = metricsText(port);
        return sample(text, R"(kavrel2048_http_requests_total{route="/api/feedback",status="200"})") == 4 &&
               sample(text, R"(kavrel2048_http_requests_total{route="/graph/me",status="401"})") == 3 &&
               sample(text, R"(kavrel2048_http_requests_total{route="unmatched",status="404"})") == 1;
    })) << text;
    EXPECT_EQ(sample(text, R"(kavrel2048_http_requests_total{route="/graph/me",status="401"})"), 3) << text;
    EXPECT_EQ(sample(text, R"(kavrel2048_http_request_duration_seconds_count{route="/graph/me"})"), 3);
    EXPECT_EQ(sample(text, R"(kavrel2048_http_request_duration_seconds_bucket{route="/graph/me",le="+Inf"})"),
              3);
    EXPECT_EQ(sample(text, R"(kavrel2048_http_requests_total{route="unmatched",status="404"})"), 1)
        << "the /metrics asked of the players' port";
    EXPECT_GE(sample(text, R"(kavrel2048_db_transaction_duration_seconds_count{kind="write"})"), 4);
    double groups = sample(text, "kavrel2048_db_group_commit_writes_count");
    EXPECT_GE(groups, 1);
    EXPECT_LE(groups, 4);
    EXPECT_GE(sample(text, "kavrel2048_db_group_commit_writes_sum"), 4);
    EXPECT_GE(sample(text, "kavrel2048_http_open_connections"), 0);
}

TEST_F(OperationsTest, HealthAndReadinessAnswerWhileServing) {
    httplib::Client client("127.0.0.1", server_.port());
    for (const char* probe : {"/healthz", "/readyz"}) {
        auto res = client.Get(probe);
        ASSERT_TRUE(res) << probe;
        EXPECT_EQ(res->status, 200) << probe;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << probe;
    }
}

TEST_F(OperationsTest, SigtermStopsAcceptingFinishesTheRequestInFlightAndExitsZero) {
    int fd = connectTo(server_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "POST /api/feedback HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"));
    // The gauge counts connections the server has taken, not ones in the backlog.
    int port = metricsPort(server_);
    ASSERT_TRUE(
        eventually([&] { return sample(metricsText(port), "kavrel2048_http_open_connections") >= 1; }));
    ASSERT_EQ(kill(server_.pid(), SIGTERM), 0);
    ASSERT_TRUE(eventually([&] {
        int other = connectTo(server_.port());
        if (other >= 0) close(other);
        return other < 0;
    })) << "still accepting after SIGTERM";
    std::string body = feedbackBody(7);
    ASSERT_TRUE(sendAll(fd, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    std::string reply = readUntilClosed(fd);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    int status = server_.stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server_.log();
    CommandResult exported = admin({"export", "feedback"});
    EXPECT_NE(exported.out.find("note 7"), std::string::npos) << "the acknowledged record was not committed";
}

// The time a request and its headers may take is far beyond the drain's, so
// only the drain can end this one.
class LongRequestsTest : public OperationsTest {
protected:
    std::vector<std::string> serverOptions() const override {
        std::vector<std::string> options = OperationsTest::serverOptions();
        options.insert(options.end(), {"--request-timeout", "600", "--header-timeout", "600"});
        return options;
    }
};

TEST_F(LongRequestsTest, ADrainEndsAfterTenSecondsEvenWithAClientThatNeverFinishes) {
    int fd = connectTo(server_.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /healthz HTTP/1.1\r\nX-Slow: "));
    int port = metricsPort(server_);
    ASSERT_TRUE(
        eventually([&] { return sample(metricsText(port), "kavrel2048_http_open_connections") >= 1; }));
    ASSERT_EQ(kill(server_.pid(), SIGTERM), 0);
    // A byte every half second keeps the read from timing out.
    int status = 0;
    bool exited = false;
    for (int i = 0; i < 80 && !exited; ++i) {
        sendAll(fd, "a");
        for (int j = 0; j < 50 && !exited; ++j) {
            exited = waitpid(server_.pid(), &status, WNOHANG) == server_.pid();
            if (!exited) usleep(10000);
        }
    }
    close(fd);
    ASSERT_TRUE(exited) << "still draining after 40 s";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(server_.log().find("cut off"), std::string::npos) << server_.log();
    server_.forget();
}

TEST_F(OperationsTest, ABackupWhileServingOpensOnItsOwnWithEveryAcknowledgedWrite) {
    constexpr int kBefore = 40;
    for (int i = 0; i < kBefore; ++i) ASSERT_EQ(postFeedback(server_.port(), i), 200);
    // Writers go on while the copy is made.
    std::atomic<bool> stop{false};
    std::atomic<int> during{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; !stop && i < 2000; ++i) {
                if (postFeedback(server_.port(), 1000 * (t + 1) + i) == 200) ++during;
            }
        });
    }
    ASSERT_TRUE(eventually([&] { return during > 0; }));
    std::string copy = dir_.path() + "copy.db";
    CommandResult made = admin({"backup", copy});
    stop = true;
    for (std::thread& t : writers) t.join();
    ASSERT_EQ(made.code, 0) << made.err;
    EXPECT_GT(during, 0);

    // Its own database: no -wal beside it, whole, and readable by the server.
    EXPECT_NE(access(copy.c_str(), F_OK), -1);
    EXPECT_EQ(access((copy + "-wal").c_str(), F_OK), -1);
    {
        std::unique_ptr<server::Database> db = server::Database::open("sqlite:" + copy);
        EXPECT_EQ(db->run("PRAGMA integrity_check").text(0, 0), "ok");
    }
    CommandResult fromCopy = runServerCommand({"--db", "sqlite:" + copy, "export", "feedback"});
    ASSERT_EQ(fromCopy.code, 0) << fromCopy.err;
    for (int i = 0; i < kBefore; ++i) {
        EXPECT_NE(fromCopy.out.find("\"note " + std::to_string(i) + "\""), std::string::npos) << i;
    }
    CommandResult live = admin({"export", "feedback"});
    EXPECT_GE(live.out.size(), fromCopy.out.size());

    CommandResult missing = runServerCommand({"--db", "sqlite:" + dir_.path() + "absent.db", "backup", copy});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(access((dir_.path() + "absent.db").c_str(), F_OK), -1) << "a backup made the source";
    EXPECT_EQ(admin({"backup"}).code, 2);
    CommandResult pg = runServerCommand({"--db", "postgresql://127.0.0.1:9/none", "backup", copy});
    EXPECT_EQ(pg.code, 1);
    EXPECT_NE(pg.err.find("pg_dump"), std::string::npos) << pg.err;
}

TEST(ServerCommandLine, VersionAndABadConfigurationFile) {
    CommandResult version = runServerCommand({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("kavrel2048-server \\d+\\.\\d+\\.\\d+\n")))
        << version.out;

    TempDir dir;
    std::ofstream(dir.path() + "server.conf")
        << "# comment\ndb = sqlite:" << dir.path() << "x.db\nlisen = :80\n";
    CommandResult bad = runServerCommand({"--config", dir.path() + "server.conf", "user", "list"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err, "kavrel2048-server: " + dir.path() + "server.conf:3: unknown key 'lisen'\n");
    EXPECT_EQ(access((dir.path() + "x.db").c_str(), F_OK), -1) << "a bad file must stop before the database";

    std::ofstream(dir.path() + "good.conf") << "db = sqlite:" << dir.path() << "from-file.db\n";
    CommandResult fromFile = runServerCommand({"--config", dir.path() + "good.conf", "user", "list"});
    EXPECT_EQ(fromFile.code, 0) << fromFile.err;
    EXPECT_EQ(access((dir.path() + "from-file.db").c_str(), F_OK), 0);
    CommandResult overridden = runServerCommand(
        {"--config", dir.path() + "good.conf", "--db", "sqlite:" + dir.path() + "given.db", "user", "list"});
    EXPECT_EQ(overridden.code, 0) << overridden.err;
    EXPECT_EQ(access((dir.path() + "given.db").c_str(), F_OK), 0);

    // Under systemd the default database goes to the unit's StateDirectory=.
    ASSERT_EQ(mkdir((dir.path() + "state").c_str(), 0700), 0);
    setenv("STATE_DIRECTORY", (dir.path() + "state").c_str(), 1);
    CommandResult underSystemd = runServerCommand({"user", "list"});
    unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(underSystemd.code, 0) << underSystemd.err;
    EXPECT_EQ(access((dir.path() + "state/kavrel2048-server.db").c_str(), F_OK), 0);
}

TEST(SchemaGuard, AnOlderServerRefusesANewerDatabaseInOneLineAndLeavesItsBytesAlone) {
    TempDir dir;
    std::string path = dir.path() + "newer.db";
    {
        std::unique_ptr<server::Database> db = server::Database::open("sqlite:" + path);
        server::Store store(*db);
        store.migrate();
        db->run("INSERT INTO schema_version (version) VALUES (?)", {server::Store::kSchemaVersion + 1});
    }
    std::string bytes = readFile(path);
    ASSERT_FALSE(bytes.empty());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"user", "list"}, std::vector<std::string>{"--listen", "127.0.0.1:0"}}) {
        std::vector<std::string> all = {"--db", "sqlite:" + path};
        all.insert(all.end(), args.begin(), args.end());
        CommandResult refused = runServerCommand(all);
        EXPECT_EQ(refused.code, 1);
        EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
        EXPECT_NE(refused.err.find("newer than this server"), std::string::npos) << refused.err;
        EXPECT_EQ(readFile(path), bytes) << "the refused database was changed";
    }
}

class PostgresReadinessTest : public OperationsTest {
protected:
    std::string dbUrl() override {
        PgCluster& pg = PgCluster::get();
        if (!pg.available()) return "";
        return pg.newDatabase();
    }
};

TEST_F(PostgresReadinessTest, ReadyzIsUnavailableWhileTheDatabaseIsAwayAndReadyWhenItReturns) {
    httplib::Client client("127.0.0.1", server_.port());
    client.set_read_timeout(10, 0);
    // Concurrent writes leave several connections in the pool, all of which
    // the restart breaks.
    std::vector<std::thread> writers;
    std::atomic<int> stored{0};
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) stored += postFeedback(server_.port(), 10 * t + i) == 200;
        });
    }
    for (std::thread& t : writers) t.join();
    ASSERT_EQ(stored, 40);
    auto ready = client.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);

    ASSERT_TRUE(PgCluster::get().pause());
    auto away = client.Get("/readyz");
    ASSERT_TRUE(away);
    EXPECT_EQ(away->status, 503);
    auto alive = client.Get("/healthz");
    ASSERT_TRUE(alive);
    EXPECT_EQ(alive->status, 200) << "the process still serves";

    ASSERT_TRUE(PgCluster::get().resume());
    auto back = client.Get("/readyz");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 200) << "the first probe after the return: " << back->body;
    EXPECT_EQ(postFeedback(server_.port(), 99), 200);
}

}  // namespace
}  // namespace servertest
