// The shipped HAProxy example in front of two processes on one PostgreSQL
// database: players get through, a sign-in may span both processes, and a
// process whose database is away, or that is gone, is taken out.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ServedFixture.h"

namespace servertest {
namespace {

using Clock = std::chrono::steady_clock;

const char* const kHaproxy = "/usr/sbin/haproxy";

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class PostgresLoadBalancerTest : public ServedTest {
protected:
    std::vector<std::string> players() const override { return {"alice"}; }
    std::vector<std::string> serverOptions() const override { return {"--trust-proxy", "127.0.0.0/8"}; }
    std::string dbUrl() override {
        if (access(kHaproxy, X_OK) != 0) return std::string();
        PgCluster& pg = PgCluster::get();
        if (!pg.available()) return std::string();
        return pg.newDatabase();
    }

    void SetUp() override {
        ServedTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string problem;
        ASSERT_TRUE(second_.start(db_, serverOptions(), problem)) << problem;
        std::string config = readText(KAVREL_SOURCE_DIR "/server/dist/haproxy.cfg");
        ASSERT_NE(config.find("server two 127.0.0.1:8766 check"), std::string::npos) << config;
        front_ = freeLoopbackPort();
        stats_ = freeLoopbackPort();
        replaceAll(config, "127.0.0.1:8765", "127.0.0.1:" + std::to_string(server_.port()));
        replaceAll(config, "127.0.0.1:8766", "127.0.0.1:" + std::to_string(second_.port()));
        replaceAll(config, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(front_));
        // Where the test reads what HAProxy thinks of each process.
        config += "\nlisten stats\n    bind 127.0.0.1:" + std::to_string(stats_) +
                  "\n    stats enable\n    stats uri /stats\n";
        std::ofstream(dir_.path() + "haproxy.cfg") << config;
        haproxy_ = spawnProgram({kHaproxy, "-db", "-f", dir_.path() + "haproxy.cfg"}, "/dev/null",
                                dir_.path() + "haproxy.out", dir_.path() + "haproxy.err");
        ASSERT_GT(haproxy_, 0);
    }

    void TearDown() override {
        if (haproxy_ > 0) {
            kill(haproxy_, SIGTERM);
            waitpid(haproxy_, nullptr, 0);
        }
        if (second_.pid() > 0) second_.stop(SIGTERM);
        ServedTest::TearDown();
    }

    // HAProxy's word for a process ("UP", "DOWN", ...), from its CSV page.
    std::string state(const std::string& server) {
        httplib::Client client("127.0.0.1", stats_);
        client.set_url_encode(false);  // the ';' asks for CSV
        auto res = client.Get("/stats;csv");
        if (!res || res->status != 200) return "no stats";
        std::istringstream lines(res->body);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("kavrel2048," + server + ",", 0) != 0) continue;
            std::istringstream fields(line);
            std::string field;
            for (int i = 0; i <= 17 && std::getline(fields, field, ','); ++i) {
            }
            return field;  // the 18th column is the status
        }
        return "not listed";
    }

    // Waits, with a generous bound, until HAProxy sees both as `one` and `two`.
    bool await(const std::string& one, const std::string& two) {
        auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            if (state("one") == one && state("two") == two) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "HAProxy saw one " << state("one") << " and two " << state("two") << ", not " << one
                      << " and " << two << "\n"
                      << readText(dir_.path() + "haproxy.err");
        return false;
    }

    int throughFront(const std::string& path) {
        httplib::Client client("127.0.0.1", front_);
        client.set_read_timeout(10, 0);
        auto res = client.Get(path.c_str());
        return res ? res->status : -1;
    }

    ServerProcess second_;
    pid_t haproxy_ = -1;
    int front_ = 0;
    int stats_ = 0;
};

// The operations guide shows the example as it is shipped, every line of it.
TEST(LoadBalancerExample, TheOperationsGuideShowsTheShippedConfiguration) {
    std::string guide = readText(KAVREL_SOURCE_DIR "/docs/OPERATIONS.md");
    std::istringstream lines(readText(KAVREL_SOURCE_DIR "/server/dist/haproxy.cfg"));
    size_t shown = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        EXPECT_NE(guide.find("\n    " + line + "\n"), std::string::npos) << line;
        ++shown;
    }
    EXPECT_GT(shown, 10u) << "the example is missing";
}

TEST_F(PostgresLoadBalancerTest, RequestsReachBothReadyProcessesAndAStoppedOneIsTakenOut) {
    ASSERT_TRUE(await("UP", "UP"));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(throughFront("/healthz"), 200);
    // Taken in turns: each process served some.
    EXPECT_GE(countOf(server_.log(), "route=/healthz "), 3u) << server_.log();
    EXPECT_GE(countOf(second_.log(), "route=/healthz "), 3u) << second_.log();

    // The form from one process, posted to the other in turn.
    Browser browser(front_);
    auto page = browser.get("/signin");
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    auto form = formFields(page->body, "/signin");
    form.insert({{"name", "alice"}, {"password", kPassword}});
    auto signedIn = browser.post("/signin", form);
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 303) << signedIn->body;

    // The database away: neither process is ready, so none gets players.
    ASSERT_TRUE(PgCluster::get().pause());
    bool bothDown = await("DOWN", "DOWN");
    ASSERT_TRUE(PgCluster::get().resume());
    ASSERT_TRUE(bothDown);
    ASSERT_TRUE(await("UP", "UP"));

    // One process gone: it is taken out, and everything goes to the other.
    second_.stop(SIGKILL);
    ASSERT_TRUE(await("UP", "DOWN"));
    size_t before = countOf(server_.log(), "route=/healthz ");
    for (int i = 0; i < 10; ++i) EXPECT_EQ(throughFront("/healthz"), 200);
    EXPECT_EQ(countOf(server_.log(), "route=/healthz "), before + 10);
}

}  // namespace
}  // namespace servertest
