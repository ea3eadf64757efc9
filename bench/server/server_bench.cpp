// Figures for kavrel2048-server, printed, never judged: leaderboard score
// submissions per second with their p50 and p99 latency at 1, 16 and 64
// concurrent loopback clients, on SQLite and on PostgreSQL, checked for lost
// acknowledged writes, each beside its floor: on SQLite the same store calls
// with the same durability in a plain loop in this process on the same disk,
// on PostgreSQL pgbench with a one-row update transaction at the same client
// count on the same cluster. Then a player's rank among 1,000,000 scores on
// both back ends beside Redis's ZREVRANK over the same scores (when
// redis-server is installed); then the server under attack from loopback
// clients: ordinary requests' latency with 1,000 idle and 200 slow-header
// connections held open, and the server's resident memory through floods of
// headers and bodies. The run ends with the headline figures, one a line:
// `figure NAME VALUE aim AIM`, VALUE n/a where a peer is missing.
//
//   kavrel2048_server_bench [--seconds S] [--skip-postgres] [--rank-rows N]
//                           [--attacks-only] [--attack-seconds S]
#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/Crypto.h"
#include "server/Database.h"
#include "server/SqliteDatabase.h"
#include "server/Store.h"

namespace {

using namespace server;
using Clock = std::chrono::steady_clock;

// Measures the leaderboard in two ways. For submissions, it prepares a database through Store,
// starts the server on the same URL, posts scores over HTTP from concurrent threads, then reads
// the database directly to see whether acknowledged scores arrived. For ranks, no server runs: the
// board is filled with SQL and Store is queried in-process. The options are parsed in main, and
// run repeats both measurements per database engine.
const char* const kApp = "123456789012345";
const char* const kBoard = "CgkI2048board";

// Result of one client count. Only replies with status 200 count as done and feed the percentiles,
// which are in milliseconds; lost counts players, not submissions, so it is at most clients.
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
        // The store gets only the SHA-256 of the token, while the plain token goes back to the
        // caller for the Authorization header.
        store.storeToken(sha256Hex(token), grant, "bench-code-" + name, 0, INT64_C(4000000000));
        tokens.push_back(token);
    }
    return tokens;
}

// Runs one closed loop per client: a thread sends its next score only after the previous reply.
// Client c uses tokens[c] and is the player "bench" + c, so tokens must hold at least clients
// entries in makePlayers order.
Level submissions(int port, const std::vector<std::string>& tokens, int clients, double seconds, Store& store,
                  int64_t& nextScore) {
    Level level;
    level.clients = clients;
    // One slot per client, sized before the threads start. Each thread writes only its own slot
    // and the slots are read after the join, so no lock is needed.
    std::vector<std::vector<double>> latencies(clients);
    std::vector<int64_t> best(clients, -1);
    std::vector<size_t> failures(clients, 0);
    std::atomic<bool> stop{false};
    int64_t base = nextScore;
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // c is captured by value because the loop changes it while earlier threads run; the locals
        // captured by reference outlive the threads, which are joined below.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            // Reusing the connection keeps connection setup out of most latency samples.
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
                    // A failed request leaves no latency sample, but i still advances, so the next
                    // attempt carries a higher score.
                    ++failures[c];
                }
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads) t.join();
    // Taken after the join, so the time also covers requests still in flight when stop was set;
    // their replies are counted too.
    level.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (int c = 0; c < clients; ++c) {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        level.failed += failures[c];
        // Moves the start of the next level past this one. With base 1 and 500 submissions, all
        // acknowledged, a client used scores 1 to 500 and the next base is at least 502.
        nextScore = std::max(nextScore, base + static_cast<int64_t>(latencies[c].size()) + 1);
    }
    level.done = all.size();
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        // Indexes into the sorted samples: with 200 of them, p50 is element 100 and p99 element
        // 198. Without samples both stay 0.
        level.p50 = all[all.size() / 2];
        level.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    // Every acknowledged submission must be there: each player's all-time
    // score is at least the last one the server said yes to.
    for (int c = 0; c < clients; ++c) {
        // Still -1 means that no submission of this client was acknowledged, so there is nothing
        // to verify.
        if (best[c] < 0) continue;
        std::optional<User> user = store.userByName("bench" + std::to_string(c));
        std::optional<RankedEntry> entry = store.playerEntry(kBoard, Span::AllTime, 0, user ? user->id : 0);
        // A higher stored score is fine: a later submission may have been written although its
        // reply never reached the client.
        if (!entry || entry->score < best[c]) ++level.lost;
    }
    return level;
}

// What a run found, for the figures at its end.
struct Figures {
    std::optional<double> sqlite64, sqliteFloor;
    std::map<int, double> pg, pgbench;  // submissions per second by clients
    std::optional<double> rankSqlite, rankPostgres, rankRedis;
    double worstP99 = 0;
};

// Submissions per second at each client count.
std::map<int, double> benchSubmissions(const std::string& label, const std::string& url, double seconds,
                                       Figures& figures) {
    std::map<int, double> rates;
    std::unique_ptr<Database> db = Database::open(url);
    Store store(*db);
    store.migrate();
    store.addApp(App{kApp, kBoard, "/callback", "", ""}, 0);
    std::vector<std::string> tokens = makePlayers(store, 64);
    servertest::ServerProcess process;
    std::string problem;
    if (!process.start(url, {}, problem)) {
        std::printf("%s: the server did not start: %s\n", label.c_str(), problem.c_str());
        return rates;
    }
    int64_t nextScore = 1;
    for (int clients : {1, 16, 64}) {
        Level l = submissions(process.port(), tokens, clients, seconds, store, nextScore);
        std::printf(
            "%-10s %3d clients: %7.0f submissions/s  p50 %6.2f ms  p99 %6.2f ms  (%zu ok, %zu failed, %zu "
            "lost)\n",
            label.c_str(), clients, l.done / l.seconds, l.p50, l.p99, l.done, l.failed, l.lost);
        std::fflush(stdout);
        rates[clients] = l.done / l.seconds;
        figures.worstP99 = std::max(figures.worstP99, l.p99);
    }
    process.stop(SIGTERM);
    return rates;
}

// The SQLite floor: what the server asks of the store for one submission
// (the token, the leaderboard's application, the submission itself), one
// after the other in this process, with the same synced commits; since the
// server commits the writes of up to one request per client at once, here
// every commit holds `group` submissions: 64 for the floor of 64 clients,
// 1 for a loop that acknowledges each on its own.

class BatchedSqlite : public SqliteDatabase {
public:
    BatchedSqlite(const std::string& path, int group) : SqliteDatabase(path), group_(group) {}
    ~BatchedSqlite() override {
        if (held_) commitNow();
    }

protected:
    void begin(Connection& c, bool write) override {
        if (!write) return SqliteDatabase::begin(c, write);
        if (!held_) SqliteDatabase::begin(c, true);
        held_ = &c;
    }
    void commit(Connection& c) override {
        if (&c != held_) return SqliteDatabase::commit(c);
        if (++writes_ % group_ == 0) commitNow();
    }

private:
    void commitNow() {
        SqliteDatabase::commit(*held_);
        held_ = nullptr;
    }
    int group_;
    Connection* held_ = nullptr;
    int64_t writes_ = 0;
};

double sqliteFloor(const std::string& path, double seconds, int group) {
    BatchedSqlite db(path, group);
    Store store(db);
    store.migrate();
    store.addApp(App{kApp, kBoard, "/callback", "", ""}, 0);
    std::vector<std::string> tokens = makePlayers(store, 64);
    std::vector<std::string> hashes;
    for (const std::string& t : tokens) hashes.push_back(sha256Hex(t));
    size_t done = 0;
    auto start = Clock::now();
    auto end = start + std::chrono::duration<double>(seconds);
    for (int64_t i = 0; Clock::now() < end || i % group != 0; ++i) {
        std::optional<TokenInfo> token = store.token(hashes[static_cast<size_t>(i % 64)], 1);
        std::optional<App> app = store.appByLeaderboard(kBoard);
        if (!token || !app) break;
        store.submitLeaderboardScore(kBoard, token->userId, 1 + i, INT64_C(1800000000000000) + i);
        ++done;
    }
    return done / std::chrono::duration<double>(Clock::now() - start).count();
}

std::string runCaptured(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// pgbench on the same cluster, as the PostgreSQL floor: per transaction
// what the server sends PostgreSQL for one submission, with a client's
// token and the leaderboard read first and then, in one transaction, the
// player's three rows read, locked and raised. Beside it, for scale, a
// transaction of a bare one-row update.
std::map<int, double> pgbenchRates(const std::string& url, const std::string& dir, double seconds) {
    std::map<int, double> rates;
    const std::string pgbench = "/usr/lib/postgresql/15/bin/pgbench";
    if (access(pgbench.c_str(), X_OK) != 0) {
        std::printf("pgbench: not installed, no PostgreSQL floor\n");
        return rates;
    }
    {
        std::unique_ptr<Database> db = Database::open(url);
        Store store(*db);
        store.migrate();
        store.addApp(App{kApp, kBoard, "/callback", "", ""}, 0);
        for (int i = 0; i < 64; ++i) {
            std::optional<int64_t> id = store.addUser("bench" + std::to_string(i), "not-a-real-hash", "", 0);
            store.storeToken("h" + std::to_string(i), CodeGrant{kApp, id.value_or(0), "", "games", ""},
                             "bench-code-" + std::to_string(i), 0, INT64_C(4000000000));
        }
        db->run("CREATE TABLE bench_rows (id BIGINT PRIMARY KEY, score BIGINT NOT NULL)");
        db->run("INSERT INTO bench_rows SELECT g, 0 FROM generate_series(0, 63) g");
    }
    const std::string board = std::string("'") + kBoard + "'";
    auto row = [&](const char* span, int period) {
        return "(leaderboard_id = " + board + " AND span = '" + span +
               "' AND period = " + std::to_string(period) + " AND user_id = :uid)";
    };
    std::string submission = dir + "submission.sql";
    {
        std::ofstream out(submission);
        out << "SELECT app_id, user_id AS uid, scope FROM oauth_tokens WHERE token_hash = 'h' || :client_id "
               "AND revoked = 0 AND expires_at > 1\n\\gset\n"
            << "SELECT a.id, l.id, a.redirect_path, a.app_redirect, a.name FROM leaderboards l JOIN "
               "applications a ON a.id = l.app_id WHERE l.id = "
            << board << ";\nBEGIN;\n"
            << "SELECT span, score FROM leaderboard_scores WHERE " << row("ALL_TIME", 0) << " OR "
            << row("WEEKLY", 1) << " OR " << row("DAILY", 1) << " FOR UPDATE;\n"
            << "INSERT INTO leaderboard_scores (leaderboard_id, span, period, user_id, score, achieved_at) "
               "VALUES ("
            << board << ", 'ALL_TIME', 0, :uid, 1, 0), (" << board << ", 'WEEKLY', 1, :uid, 1, 0), (" << board
            << ", 'DAILY', 1, :uid, 1, 0) ON CONFLICT (leaderboard_id, span, period, user_id) DO UPDATE SET "
               "score = leaderboard_scores.score + 1, achieved_at = excluded.achieved_at RETURNING span;\n"
            << "END;\n";
    }
    std::string oneRow = dir + "one_row.sql";
    {
        std::ofstream out(oneRow);
        out << "BEGIN;\nUPDATE bench_rows SET score = score + 1 WHERE id = :client_id;\nEND;\n";
    }
    auto tps = [&](const std::string& script, int clients) -> std::optional<double> {
        std::string command = pgbench + " -n -M prepared -f " + script + " -c " + std::to_string(clients) +
                              " -j " + std::to_string(std::min(clients, 16)) + " -T " +
                              std::to_string(std::max(1, static_cast<int>(seconds + 0.5))) + " '" + url +
                              "' 2>&1";
        std::string out = runCaptured(command);
        size_t at = out.find("tps = ");
        if (at == std::string::npos) {
            std::printf("pgbench %d clients: no result: %s\n", clients, out.c_str());
            return std::nullopt;
        }
        return std::atof(out.c_str() + at + 6);
    };
    for (int clients : {1, 64}) {
        std::optional<double> same = tps(submission, clients);
        std::optional<double> bare = tps(oneRow, clients);
        if (same) rates[clients] = *same;
        std::printf(
            "pgbench    %3d clients: %7.0f submissions' statements/s, %7.0f bare one-row updates/s (same "
            "cluster)\n",
            clients, same.value_or(0), bare.value_or(0));
        std::fflush(stdout);
    }
    return rates;
}

// The median time of the rank of players in the middle of the board.
std::optional<double> benchRank(const std::string& label, const std::string& url, int64_t rows) {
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
    });
    store.recountLeaderboards();
    // As autovacuum leaves a board that has been there a while: its
    // visibility map set, so counting index entries need not visit rows.
    if (pg) {
        // VACUUM runs outside any transaction, so on a plain link of its own.
        PGconn* link = PQconnectdb(url.c_str());
        PQclear(PQexec(link, "VACUUM ANALYZE leaderboard_scores"));
        PQclear(PQexec(link, "VACUUM ANALYZE leaderboard_counts"));
        PQfinish(link);
    }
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
    auto middle = times.find("in the middle");
    if (middle == times.end()) return std::nullopt;
    return middle->second[middle->second.size() / 2];
}

// --- Redis, the rank's peer ----------------------------------------------

int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// A redis-server of our own on a loopback port, without persistence, and
// the few commands the bench sends it.
class Redis {
public:
    Redis() {
        const char* binary = "/usr/bin/redis-server";
        if (access(binary, X_OK) != 0) return;
        port_ = freePort();
        pid_ = fork();
        if (pid_ == 0) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) {
                dup2(null, 1);
                dup2(null, 2);
            }
            std::string port = std::to_string(port_);
            execl(binary, binary, "--port", port.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly",
                  "no", "--daemonize", "no", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100 && fd_ < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            fd_ = servertest::connectFrom("127.0.0.1", port_, 2);
        }
        if (fd_ >= 0) {
            timeval limit{30, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        }
    }
    ~Redis() {
        if (fd_ >= 0) close(fd_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool available() const { return fd_ >= 0; }

    static std::string command(const std::vector<std::string>& words) {
        std::string out = "*" + std::to_string(words.size()) + "\r\n";
        for (const std::string& w : words) out += "$" + std::to_string(w.size()) + "\r\n" + w + "\r\n";
        return out;
    }
    // Sends `commands` at once and reads `replies` one-line replies.
    std::string send(const std::string& commands, size_t replies) {
        for (size_t sent = 0; sent < commands.size();) {
            ssize_t n = ::send(fd_, commands.data() + sent, commands.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return "";
            sent += static_cast<size_t>(n);
        }
        std::string in;
        size_t lines = 0;
        char buffer[65536];
        while (lines < replies) {
            ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
            if (n <= 0) return "";
            for (ssize_t i = 0; i < n; ++i) lines += buffer[i] == '\n';
            in.append(buffer, static_cast<size_t>(n));
        }
        return in;
    }

private:
    int port_ = 0;
    pid_t pid_ = -1;
    int fd_ = -1;
};

// ZREVRANK of players in the middle of the same million scores.
std::optional<double> benchRedisRank(int64_t rows) {
    Redis redis;
    if (!redis.available()) {
        std::printf("redis      not installed or did not start: no peer for the rank\n");
        return std::nullopt;
    }
    for (int64_t first = 1; first <= rows; first += 10000) {
        std::string batch;
        int64_t last = std::min(rows, first + 9999);
        for (int64_t id = first; id <= last; ++id) {
            batch += Redis::command(
                {"ZADD", "board", std::to_string((id * 7919) % 3000000), "r" + std::to_string(id)});
        }
        if (redis.send(batch, static_cast<size_t>(last - first + 1)).empty()) return std::nullopt;
    }
    std::vector<double> times;
    for (int round = 0; round < 15; ++round) {
        std::string ask = Redis::command({"ZREVRANK", "board", "r" + std::to_string(1 + rows / 2 + round)});
        auto q0 = Clock::now();
        std::string reply = redis.send(ask, 1);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - q0).count());
        if (reply.empty() || reply[0] != ':') return std::nullopt;
    }
    std::sort(times.begin(), times.end());
    std::printf("redis      ZREVRANK among %lld scores, in the middle   median %6.3f ms  worst %6.3f ms\n",
                static_cast<long long>(rows), times[times.size() / 2], times.back());
    std::fflush(stdout);
    return times[times.size() / 2];
}

// --- the server under attack ---------------------------------------------

bool closedByPeer(int fd) {
    char buffer[256];
    ssize_t n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// Connections held open for the whole attack: the server closes idle ones
// after its idle time and slow ones after the header time, so each closed
// one is opened again at once. Slow ones send a header byte a second.
class HeldConnections {
public:
    HeldConnections(int port, int idle, int slow) : port_(port) {
        for (int i = 0; i < idle; ++i) slots_.push_back(Slot{-1, false, source(i / 50)});
        for (int i = 0; i < slow; ++i) slots_.push_back(Slot{-1, true, source(40 + i / 50)});
        thread_ = std::thread([this] { keep(); });
    }
    ~HeldConnections() {
        stop_ = true;
        thread_.join();
        for (Slot& s : slots_) {
            if (s.fd >= 0) close(s.fd);
        }
    }
    double averageOpen() const { return samples_ ? double(openSum_) / double(samples_) : 0; }
    size_t reopened() const { return reopened_; }

private:
    struct Slot {
        int fd;
        bool slow;
        std::string source;
    };
    // Loopback addresses of their own, 50 connections each, under the
    // server's per-address cap.
    static std::string source(int group) { return "127.0.1." + std::to_string(1 + group); }

    void keep() {
        auto lastByte = Clock::now();
        while (!stop_) {
            bool byteDue = Clock::now() - lastByte >= std::chrono::seconds(1);
            if (byteDue) lastByte = Clock::now();
            size_t open = 0;
            for (Slot& s : slots_) {
                if (s.fd >= 0 && closedByPeer(s.fd)) {
                    close(s.fd);
                    s.fd = -1;
                    ++reopened_;
                }
                if (s.fd < 0) {
                    s.fd = servertest::connectFrom(s.source, port_, 2);
                    if (s.fd >= 0 && s.slow) {
                        const char* start = "GET /signin HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                        send(s.fd, start, std::strlen(start), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                } else if (s.slow && byteDue) {
                    send(s.fd, "s", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                if (s.fd >= 0) ++open;
            }
            openSum_ += open;
            ++samples_;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int port_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    size_t openSum_ = 0, samples_ = 0, reopened_ = 0;
    std::thread thread_;
};

// Clients that send more than any limit allows, over and over: a header
// line without end, header lines without end, a chunked body past the
// feedback limit, and photo uploads of 8 MiB from clients with no token.
class Floods {
public:
    Floods(int port, int threads) {
        for (int t = 0; t < threads; ++t) threads_.emplace_back([this, port, t] { flood(port, t); });
    }
    ~Floods() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    double sentMiB() const { return double(sent_) / (1024.0 * 1024.0); }

private:
    void flood(int port, int t) {
        const std::string host = "Host: 127.0.0.1\r\n";
        std::string start, piece;
        size_t total = 64u << 20;
        switch (t % 4) {
            case 0:
                start = "GET / HTTP/1.1\r\n" + host + "X-Flood: ";
                piece = std::string(65536, 'a');
                break;
            case 1:
                start = "GET / HTTP/1.1\r\n" + host;
                for (int i = 0; i < 3000; ++i) piece += "X-Line: 1\r\n";
                break;
            case 2:
                start = "POST /api/feedback HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n";
                piece = "8000\r\n" + std::string(0x8000, 'c') + "\r\n";
                break;
            default: {
                std::string part =
                    "--b\r\nContent-Disposition: form-data; name=\"source\"; filename=\"a.png\"\r\n"
                    "Content-Type: image/png\r\n\r\n";
                total = 8u << 20;
                start = "POST /graph/me/photos HTTP/1.1\r\n" + host +
                        "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                        std::to_string(part.size() + total) + "\r\n\r\n" + part;
                piece = std::string(65536, 'p');
            }
        }
        std::string source = "127.0.2." + std::to_string(1 + t);
        while (!stop_) {
            int fd = servertest::connectFrom(source, port, 2);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            bool ok = send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
            for (size_t done = 0; ok && done < total && !stop_; done += piece.size()) {
                ok = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(piece.size());
                if (ok) sent_ += piece.size();
            }
            close(fd);
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::vector<std::thread> threads_;
};

// Clients creating accounts as fast as they can: every sign-up hashes a
// password (64 MiB and tens of milliseconds of a core each).
class SignUpFlood {
public:
    SignUpFlood(int port, int threads) {
        for (int t = 0; t < threads; ++t) threads_.emplace_back([this, port, t] { flood(port, t); });
    }
    ~SignUpFlood() {
        stop_ = true;
        for (std::thread& t : threads_) t.join();
    }
    size_t made() const { return made_; }

private:
    void flood(int port, int t) {
        servertest::Browser browser(port);
        auto page = browser.get("/signup");
        if (!page || page->status != 200) return;
        auto form = servertest::formFields(page->body, "/signup");
        for (int i = 0; !stop_; ++i) {
            auto fields = form;
            fields.emplace("name", "flood" + std::to_string(t) + "x" + std::to_string(i));
            fields.emplace("email", "");
            fields.emplace("password", "password123");
            fields.emplace("password2", "password123");
            auto res = browser.post("/signup", fields);
            if (res && res->status == 303) ++made_;
            browser.setCookie("k2048_session", "");
        }
    }

    std::atomic<bool> stop_{false};
    std::atomic<size_t> made_{0};
    std::vector<std::thread> threads_;
};

struct Ordinary {
    size_t done = 0, failed = 0;
    double p50 = 0, p99 = 0;
};

// Ordinary requests from a few keep-alive clients: the sign-in page and a
// feedback record, one after the other.
Ordinary ordinaryRequests(int port, double seconds, const std::function<void()>& sample) {
    const std::string record =
        "{\"email\":\"a@b.cd\",\"rating\":\"5\",\"feedback\":\"fine\",\"os\":\"Linux\",\"osVersion\":\"6\","
        "\"device\":\"desktop\",\"version\":\"1.0.0\",\"timestamp\":\"1\",\"country\":\"NO\","
        "\"packageName\":\"com.kavrel.game2048\",\"projectName\":\"2048\"}";
    constexpr int kClients = 4;
    std::vector<std::vector<double>> latencies(kClients);
    std::vector<size_t> failures(kClients, 0);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            // The client writes a request's headers and body apart; without
            // this its second write would wait for our delayed acknowledgement.
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            for (int i = 0; !stop; ++i) {
                auto t0 = Clock::now();
                auto res =
                    i % 2 ? client.Post("/api/feedback", record, "application/json") : client.Get("/signin");
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                if (res && res->status == 200) {
                    latencies[c].push_back(ms);
                } else {
                    ++failures[c];
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    Ordinary out;
    std::vector<double> all;
    for (int c = 0; c < kClients; ++c) {
        all.insert(all.end(), latencies[c].begin(), latencies[c].end());
        out.failed += failures[c];
    }
    std::sort(all.begin(), all.end());
    out.done = all.size();
    if (!all.empty()) {
        out.p50 = all[all.size() / 2];
        out.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return out;
}

// The worst p99 of the ordinary requests goes into `worstP99`.
void benchAttacks(const std::string& url, double seconds, double& worstP99) {
    // 1,200 held connections and the floods need more descriptors than a
    // shell's usual soft limit.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    servertest::ServerProcess process;
    std::string problem;
    if (!process.start(url, {"--open-signup"}, problem)) {
        std::printf("attacks: the server did not start: %s\n", problem.c_str());
        return;
    }
    long peak = residentKiB(process.pid());
    auto sample = [&] { peak = std::max(peak, residentKiB(process.pid())); };
    std::printf("attacks: server resident at start %.1f MB\n", peak / 1024.0);
    Ordinary calm = ordinaryRequests(process.port(), 2, sample);
    std::printf("attacks: ordinary requests alone: p50 %.2f ms  p99 %.2f ms  (%zu ok, %zu failed)\n",
                calm.p50, calm.p99, calm.done, calm.failed);
    worstP99 = std::max(worstP99, calm.p99);
    {
        HeldConnections held(process.port(), 1000, 200);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // all of them open
        Ordinary loaded = ordinaryRequests(process.port(), seconds, sample);
        std::printf(
            "attacks: with 1000 idle + 200 slow-header connections (%.0f open on average, %zu reopened "
            "after the server closed them): p50 %.2f ms  (%zu ok, %zu failed)\n",
            held.averageOpen(), held.reopened(), loaded.p50, loaded.done, loaded.failed);
        std::printf("attacks: ordinary requests' p99 with 1000 idle + 200 slow-header connections %.2f ms\n",
                    loaded.p99);
        worstP99 = std::max(worstP99, loaded.p99);
        std::fflush(stdout);
        {
            Floods floods(process.port(), 8);
            Ordinary flooded = ordinaryRequests(process.port(), seconds, sample);
            std::printf(
                "attacks: and 8 clients flooding headers and bodies (%.0f MiB sent): p50 %.2f ms  (%zu ok, "
                "%zu "
                "failed)\n",
                floods.sentMiB(), flooded.p50, flooded.done, flooded.failed);
            std::printf("attacks: ordinary requests' p99 during the floods %.2f ms\n", flooded.p99);
            worstP99 = std::max(worstP99, flooded.p99);
        }
    }
    std::printf("attacks: server resident peak %.1f MB (aim 200)\n", peak / 1024.0);
    std::fflush(stdout);
    {
        long signUpPeak = residentKiB(process.pid());
        auto sampleSignUp = [&] { signUpPeak = std::max(signUpPeak, residentKiB(process.pid())); };
        SignUpFlood signUps(process.port(), 16);
        Ordinary during = ordinaryRequests(process.port(), seconds, sampleSignUp);
        std::printf(
            "attacks: 16 clients signing up without pause (%zu accounts made): p50 %.2f ms  (%zu ok, %zu "
            "failed)\n",
            signUps.made(), during.p50, during.done, during.failed);
        std::printf("attacks: ordinary requests' p99 during the sign-up flood %.2f ms\n", during.p99);
        std::printf("attacks: server resident peak during the sign-up flood %.1f MB (aim 200)\n",
                    signUpPeak / 1024.0);
        worstP99 = std::max(worstP99, during.p99);
        std::fflush(stdout);
    }
    process.stop(SIGTERM);
}

int run(double seconds, bool postgres, int64_t rankRows, bool attacksOnly, double attackSeconds);

}  // namespace

int main(int argc, char** argv) {
    double seconds = 3;
    bool postgres = true;
    int64_t rankRows = 1000000;
    bool attacksOnly = false;
    double attackSeconds = 10;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--skip-postgres") {
            postgres = false;
        } else if (arg == "--rank-rows" && i + 1 < argc) {
            rankRows = std::atoll(argv[++i]);
        } else if (arg == "--attacks-only") {
            attacksOnly = true;
        } else if (arg == "--attack-seconds" && i + 1 < argc) {
            attackSeconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--seconds S] [--skip-postgres] [--rank-rows N] [--attacks-only] "
                         "[--attack-seconds S]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!initCrypto()) return 1;
    try {
        return run(seconds, postgres, rankRows, attacksOnly, attackSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrel2048_server_bench: %s\n", e.what());
        return 1;
    }
}

namespace {

std::string ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0) return "n/a";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", *a / *b);
    return text;
}

std::string value(std::optional<double> v, const char* format) {
    if (!v) return "n/a";
    char text[32];
    std::snprintf(text, sizeof(text), format, *v);
    return text;
}

std::optional<double> at(const std::map<int, double>& rates, int clients) {
    auto it = rates.find(clients);
    return it == rates.end() ? std::nullopt : std::optional<double>(it->second);
}

int run(double seconds, bool postgres, int64_t rankRows, bool attacksOnly, double attackSeconds) {
    servertest::TempDir dir;
    Figures f;
    if (attacksOnly) {
        benchAttacks("sqlite:" + dir.path() + "attacks.db", attackSeconds, f.worstP99);
        std::printf("figure p99_ms %.2f aim 50\n", f.worstP99);
        return 0;
    }
    std::map<int, double> sqlite =
        benchSubmissions("sqlite", "sqlite:" + dir.path() + "bench.db", seconds, f);
    f.sqlite64 = at(sqlite, 64);
    f.sqliteFloor = sqliteFloor(dir.path() + "floor.db", seconds, 64);
    double single = sqliteFloor(dir.path() + "floor1.db", seconds, 1);
    std::printf(
        "sqlite     floor: %7.0f submissions/s (the same store calls in a plain loop, same disk, 64 a "
        "commit; %.0f/s with one a commit)\n",
        *f.sqliteFloor, single);
    std::fflush(stdout);
    bool pgThere = false;
    if (postgres) {
        servertest::PgCluster& pg = servertest::PgCluster::get();
        pgThere = pg.available();
        if (pgThere) {
            std::printf(
                "postgresql: a throwaway local cluster started with fsync=off, so its commits cost less than "
                "a real server's\n");
            f.pg = benchSubmissions("postgresql", pg.newDatabase(), seconds, f);
            f.pgbench = pgbenchRates(pg.newDatabase(), dir.path(), seconds);
        } else {
            std::printf("postgresql: skipped (%s)\n", pg.skipReason().c_str());
        }
    }
    f.rankSqlite = benchRank("sqlite", "sqlite:" + dir.path() + "rank.db", rankRows);
    if (pgThere)
        f.rankPostgres = benchRank("postgresql", servertest::PgCluster::get().newDatabase(), rankRows);
    f.rankRedis = benchRedisRank(rankRows);
    benchAttacks("sqlite:" + dir.path() + "attacks.db", attackSeconds, f.worstP99);

    std::optional<double> slowerRank = f.rankSqlite;
    if (f.rankPostgres && (!slowerRank || *f.rankPostgres > *slowerRank)) slowerRank = f.rankPostgres;
    if (!f.rankPostgres) slowerRank = std::nullopt;  // both back ends, or no figure
    std::printf("figure sqlite_vs_floor %s aim 0.6\n", ratio(f.sqlite64, f.sqliteFloor).c_str());
    std::printf("figure pg1_vs_pgbench %s aim 0.9\n", ratio(at(f.pg, 1), at(f.pgbench, 1)).c_str());
    std::printf("figure pg64_vs_pgbench %s aim 0.9\n", ratio(at(f.pg, 64), at(f.pgbench, 64)).c_str());
    std::printf("figure rank_ms_sqlite %s aim 0.1\n", value(f.rankSqlite, "%.3f").c_str());
    std::printf("figure rank_ms_postgres %s aim 0.1\n", value(f.rankPostgres, "%.3f").c_str());
    std::printf("figure rank_vs_redis %s aim 3\n", ratio(slowerRank, f.rankRedis).c_str());
    std::printf("figure p99_ms %.2f aim 50\n", f.worstP99);
    return 0;
}

}  // namespace
