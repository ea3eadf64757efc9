// Figures for kavrel2048-server, printed, never judged: leaderboard score
// submissions per second with their p50 and p99 latency at 1, 16 and 64
// concurrent loopback clients, on SQLite and on PostgreSQL, checked for lost
// acknowledged writes; then a player's rank among 1,000,000 scores.
//
//   kavrel2048_server_bench [--seconds S] [--skip-postgres] [--rank-rows N]
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/Crypto.h"
#include "server/Database.h"
#include "server/Store.h"

namespace {

using namespace server;
using Clock = std::chrono::steady_clock;

const char* const kApp = "123456789012345";
const char* const kBoard = "CgkI2048board";

struct Level {
    int clients = 0;
    size_t done = 0;
    size_t failed = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;
    size_t lost = 0;
};

// Players with tokens made straight in the store: no browser needed.
std::vector<std::string> makePlayers(Store& store, int count) {
    std::vector<std::string> tokens;
    for (int i = 0; i < count; ++i) {
        std::string name = "bench" + std::to_string(i);
        std::optional<int64_t> id = store.addUser(name, "not-a-real-hash", "", 0);
        std::string token = randomToken(32);
        CodeGrant grant{kApp, id.value_or(0), "", "games", ""};
        store.storeToken(sha256Hex(token), grant, "bench-code-" + name, 0, INT64_C(4000000000));
        tokens.push_back(token);
    }
    return tokens;
}

Level submissions(int port, const std::vector<std::string>& tokens, int clients, double seconds, Store& store,
                  int64_t& nextScore) {
    Level level;
    level.clients = clients;
    std::vector<std::vector<double>> latencies(clients);
    std::vector<int64_t> best(clients, -1);
    std::vector<size_t> failures(clients, 0);
    std::atomic<bool> stop{false};
    int64_t base = nextScore;
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            httplib::Headers headers = {{"Authorization", "Bearer " + tokens[c]}};
            for (int64_t i = 0; !stop; ++i) {
                int64_t score = base + i;  // always higher: every submission writes
                std::string path = std::string("/games/v1/leaderboards/") + kBoard +
                                   "/scores?score=" + std::to_string(score);
                auto t0 = Clock::now();
                auto res = client.Post(path.c_str(), headers, "", "application/x-www-form-urlencoded");
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (res && res->status == 200) {
                    latencies[c].push_back(ms);
                    best[c] = score;
                } else {
                    ++failures[c];
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    level.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        level.failed += failures[c];
        nextScore = std::max(nextScore, base + static_cast<int64_t>(latencies[c].size()) + 1);
    }
    level.done = all.size();
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        level.p50 = all[all.size() / 2];
        level.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    // Every acknowledged submission must be there: each player's all-time
    // score is at least the last one the server said yes to.
    for (int c = 0; c < clients; ++c) {
        if (best[c] < 0) continue;
        std::optional<User> user = store.userByName("bench" + std::to_string(c));
        std::optional<RankedEntry> entry = store.playerEntry(kBoard, Span::AllTime, 0, user ? user->id : 0);
        if (!entry || entry->score < best[c]) ++level.lost;
    }
    return level;
}

void benchSubmissions(const std::string& label, const std::string& url, double seconds) {
    std::unique_ptr<Database> db = Database::open(url);
    Store store(*db);
    store.migrate();
    store.addApp(App{kApp, kBoard, "/callback", "", ""}, 0);
    std::vector<std::string> tokens = makePlayers(store, 64);
    servertest::ServerProcess process;
    std::string problem;
    if (!process.start(url, {}, problem)) {
        std::printf("%s: the server did not start: %s\n", label.c_str(), problem.c_str());
        return;
    }
    int64_t nextScore = 1;
    for (int clients : {1, 16, 64}) {
        Level l = submissions(process.port(), tokens, clients, seconds, store, nextScore);
        std::printf(
            "%-10s %3d clients: %7.0f submissions/s  p50 %6.2f ms  p99 %6.2f ms  (%zu ok, %zu failed, %zu "
            "lost)\n",
            label.c_str(), clients, l.done / l.seconds, l.p50, l.p99, l.done, l.failed, l.lost);
        std::fflush(stdout);
    }
    process.stop(SIGTERM);
}

void benchRank(const std::string& label, const std::string& url, int64_t rows) {
    std::unique_ptr<Database> db = Database::open(url);
    Store store(*db);
    store.migrate();
    store.addApp(App{"rankapp", "rankboard", "/callback", "", ""}, 0);
    auto t0 = Clock::now();
    // A million players and their scores, made inside the database.
    bool pg = db->dialect() == Database::Dialect::Postgres;
    db->transact(true, [&](Connection& c) {
        if (pg) {
            c.run(
                "INSERT INTO users (name, name_key, password_hash, created_at) "
                "SELECT 'r' || g, 'r' || g, 'x', 0 FROM generate_series(1, ?::bigint) g",
                {rows});
            c.run(
                "INSERT INTO leaderboard_scores (leaderboard_id, span, period, user_id, score, achieved_at) "
                "SELECT 'rankboard', 'ALL_TIME', 0, id, (id * 7919) % 3000000, id FROM users WHERE name LIKE "
                "'r%'");
        } else {
            c.run(
                "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < ?) "
                "INSERT INTO users (name, name_key, password_hash, created_at) SELECT 'r' || n, 'r' || n, "
                "'x', 0 FROM g",
                {rows});
            c.run(
                "INSERT INTO leaderboard_scores (leaderboard_id, span, period, user_id, score, achieved_at) "
                "SELECT 'rankboard', 'ALL_TIME', 0, id, (id * 7919) % 3000000, id FROM users WHERE name LIKE "
                "'r%'");
        }
        c.run(
            "INSERT INTO leaderboard_buckets (leaderboard_id, span, period, bucket, shard, entries) "
            "SELECT leaderboard_id, span, period, score / ?, user_id % ?, COUNT(*) FROM leaderboard_scores "
            "WHERE leaderboard_id = 'rankboard' GROUP BY 1, 2, 3, 4, 5",
            {Store::kBucketWidth, Store::kBucketShards});
    });
    if (pg) db->run("ANALYZE");
    double fill = std::chrono::duration<double>(Clock::now() - t0).count();
    std::optional<User> top = store.userByName("r1");
    int64_t firstId = top ? top->id : 1;
    // Players near the top, the middle and the bottom of the board.
    std::map<std::string, std::vector<double>> times;
    for (int round = 0; round < 15; ++round) {
        for (int64_t offset : {rows / 1000, rows / 2, rows - 20}) {
            int64_t id = firstId + offset + round;
            auto q0 = Clock::now();
            std::optional<RankedEntry> e = store.playerEntry("rankboard", Span::AllTime, 0, id);
            double ms = std::chrono::duration<double, std::milli>(Clock::now() - q0).count();
            std::string where = e ? (e->rank < rows / 4       ? "near the top"
                                     : e->rank < rows * 3 / 4 ? "in the middle"
                                                              : "near the bottom")
                                  : "missing";
            times[where].push_back(ms);
        }
    }
    for (auto& entry : times) {
        std::sort(entry.second.begin(), entry.second.end());
        std::printf("%-10s rank among %lld scores, %-15s median %6.2f ms  worst %6.2f ms\n", label.c_str(),
                    static_cast<long long>(rows), entry.first.c_str(), entry.second[entry.second.size() / 2],
                    entry.second.back());
    }
    std::printf("%-10s (filling the board took %.1f s)\n", label.c_str(), fill);
    std::fflush(stdout);
}

int run(double seconds, bool postgres, int64_t rankRows);

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    bool postgres = true;
    int64_t rankRows = 1000000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--skip-postgres") {
            postgres = false;
        } else if (arg == "--rank-rows" && i + 1 < argc) {
            rankRows = std::atoll(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--seconds S] [--skip-postgres] [--rank-rows N]\n", argv[0]);
            return 2;
        }
    }
    if (!initCrypto()) return 1;
    try {
        return run(seconds, postgres, rankRows);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrel2048_server_bench: %s\n", e.what());
        return 1;
    }
}

namespace {

int run(double seconds, bool postgres, int64_t rankRows) {
    servertest::TempDir dir;
    benchSubmissions("sqlite", "sqlite:" + dir.path() + "bench.db", seconds);
    std::string pgUrl;
    if (postgres) {
        servertest::PgCluster& pg = servertest::PgCluster::get();
        if (pg.available()) {
            std::printf(
                "postgresql: a throwaway local cluster started with fsync=off, so its commits cost less than "
                "a "
                "real server's\n");
            benchSubmissions("postgresql", pg.newDatabase(), seconds);
        } else {
            std::printf("postgresql: skipped (%s)\n", pg.skipReason().c_str());
        }
    }
    benchRank("sqlite", "sqlite:" + dir.path() + "rank.db", rankRows);
    if (postgres && servertest::PgCluster::get().available()) {
        benchRank("postgresql", servertest::PgCluster::get().newDatabase(), rankRows);
    }
    return 0;
}

}  // namespace
