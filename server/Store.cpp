#include "server/Store.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

namespace server {
namespace {

// The schema, one entry per version. {ID} and {BLOB} are the only words that
// differ between the back ends.
const char* const kMigrations[] = {
    R"SQL(
CREATE TABLE users (
  id {ID},
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE friendships (
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  friend_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  since BIGINT NOT NULL,
  PRIMARY KEY (user_id, friend_id));
CREATE TABLE friend_requests (
  from_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  to_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at BIGINT NOT NULL,
  PRIMARY KEY (from_id, to_id));
CREATE INDEX friend_requests_to ON friend_requests(to_id);
CREATE TABLE applications (
  id TEXT PRIMARY KEY,
  redirect_path TEXT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE leaderboards (
  id TEXT PRIMARY KEY,
  app_id TEXT NOT NULL REFERENCES applications(id) ON DELETE CASCADE);
CREATE TABLE oauth_codes (
  code_hash TEXT PRIMARY KEY,
  app_id TEXT NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  redirect_uri TEXT NOT NULL,
  scope TEXT NOT NULL,
  challenge TEXT NOT NULL,
  expires_at BIGINT NOT NULL,
  used BIGINT NOT NULL DEFAULT 0);
CREATE TABLE oauth_tokens (
  token_hash TEXT PRIMARY KEY,
  app_id TEXT NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  scope TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  expires_at BIGINT NOT NULL,
  revoked BIGINT NOT NULL DEFAULT 0);
CREATE INDEX oauth_tokens_code ON oauth_tokens(code_hash);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at BIGINT NOT NULL);
CREATE TABLE sign_in_failures (
  id {ID},
  key TEXT NOT NULL,
  at BIGINT NOT NULL);
CREATE INDEX sign_in_failures_key ON sign_in_failures(key, at);
CREATE TABLE app_scores (
  app_id TEXT NOT NULL REFERENCES applications(id) ON DELETE CASCADE,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  score BIGINT NOT NULL,
  updated_at BIGINT NOT NULL,
  PRIMARY KEY (app_id, user_id));
CREATE TABLE leaderboard_scores (
  leaderboard_id TEXT NOT NULL REFERENCES leaderboards(id) ON DELETE CASCADE,
  span TEXT NOT NULL,
  period BIGINT NOT NULL,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  score BIGINT NOT NULL,
  achieved_at BIGINT NOT NULL,
  PRIMARY KEY (leaderboard_id, span, period, user_id));
CREATE INDEX leaderboard_scores_rank
  ON leaderboard_scores(leaderboard_id, span, period, score DESC, achieved_at, user_id);
CREATE TABLE leaderboard_buckets (
  leaderboard_id TEXT NOT NULL REFERENCES leaderboards(id) ON DELETE CASCADE,
  span TEXT NOT NULL,
  period BIGINT NOT NULL,
  bucket BIGINT NOT NULL,
  shard BIGINT NOT NULL,
  entries BIGINT NOT NULL,
  PRIMARY KEY (leaderboard_id, span, period, bucket, shard));
CREATE TABLE pictures (
  user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  png {BLOB} NOT NULL,
  updated_at BIGINT NOT NULL);
CREATE TABLE photos (
  id TEXT PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  caption TEXT NOT NULL,
  mime TEXT NOT NULL,
  data {BLOB} NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE feedback (
  id {ID},
  received_at BIGINT NOT NULL,
  record TEXT NOT NULL);
)SQL",
    R"SQL(
ALTER TABLE applications ADD COLUMN app_redirect TEXT NOT NULL DEFAULT '';
)SQL",
    R"SQL(
ALTER TABLE applications ADD COLUMN name TEXT NOT NULL DEFAULT '';
CREATE TABLE rate_limits (
  key TEXT PRIMARY KEY,
  count BIGINT NOT NULL,
  since BIGINT NOT NULL,
  blocked_until BIGINT NOT NULL);
CREATE INDEX rate_limits_since ON rate_limits(since);
CREATE TABLE server_secrets (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL);
DROP TABLE sign_in_failures;
)SQL",
    // Buckets at several levels of width; counted afresh from the scores, so
    // it is also right on a database whose counts came from elsewhere.
    R"SQL(
DROP TABLE IF EXISTS leaderboard_buckets;
CREATE TABLE IF NOT EXISTS leaderboard_counts (
  leaderboard_id TEXT NOT NULL REFERENCES leaderboards(id) ON DELETE CASCADE,
  span TEXT NOT NULL,
  period BIGINT NOT NULL,
  level BIGINT NOT NULL,
  bucket BIGINT NOT NULL,
  shard BIGINT NOT NULL,
  entries BIGINT NOT NULL,
  PRIMARY KEY (leaderboard_id, span, period, level, bucket, shard));
{RECOUNT}
)SQL",
};
constexpr int kMigrationCount = sizeof(kMigrations) / sizeof(kMigrations[0]);
static_assert(kMigrationCount == Store::kSchemaVersion, "one migration per schema version");

// The bucket levels as a table of (level, width), for joining with scores.
std::string levelTable() {
    std::string values;
    for (int level = 0; level < Store::kBucketLevels; ++level) {
        values += std::string(level ? ", " : "") + "(" + std::to_string(level) + ", " +
                  std::to_string(Store::kBucketWidths[level]) + ")";
    }
    return "(VALUES " + values + ") AS l";
}

const std::string kCountColumns = "leaderboard_id, span, period, level, bucket, shard";

std::string recountSql() {
    const std::string shard = "s.user_id % " + std::to_string(Store::kBucketShards);
    return "DELETE FROM leaderboard_counts; INSERT INTO leaderboard_counts (" + kCountColumns +
           ", entries) SELECT s.leaderboard_id, s.span, s.period, l.column1, s.score / l.column2, " + shard +
           ", COUNT(*) FROM leaderboard_scores s CROSS JOIN " + levelTable() +
           " GROUP BY s.leaderboard_id, s.span, s.period, l.column1, s.score / l.column2, " + shard + ";";
}

std::string dialectSql(std::string sql, Database::Dialect dialect) {
    auto replaceAll = [&sql](const std::string& from, const std::string& to) {
        for (size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size())) {
            sql.replace(at, from.size(), to);
        }
    };
    bool pg = dialect == Database::Dialect::Postgres;
    replaceAll("{ID}", pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY");
    replaceAll("{BLOB}", pg ? "BYTEA" : "BLOB");
    replaceAll("{RECOUNT}", recountSql());
    return sql;
}

// Expects id, name and email side by side from column `first`; a query may add columns behind
// them, as appScoresOfCircle does with the score.
User userAt(const Rows& rows, size_t r, size_t first = 0) {
    User u;
    u.id = rows.integer(r, first);
    u.name = rows.text(r, first + 1);
    u.email = rows.text(r, first + 2);
    return u;
}

std::vector<User> usersOf(const Rows& rows) {
    std::vector<User> out;
    for (size_t r = 0; r < rows.size(); ++r) out.push_back(userAt(rows, r));
    return out;
}

// submitLeaderboardScore reports its outcomes in this order, and spanFromName accepts just these,
// so a new span must be added here too.
const Span kSpans[] = {Span::AllTime, Span::Weekly, Span::Daily};

// How many entries beat the score `score` (an SQL expression): at each
// bucket level, the buckets above its own within its own bucket of the level
// above, and at the end the few higher scores in its own finest bucket. A
// rank so sums some tens of counts instead of counting a million index
// entries. Each bucket's count is split over a few rows by player, so
// concurrent submissions of similar scores do not all queue for one row's
// lock. Each part takes the board's (leaderboard_id, span, period) as
// parameters, so `boardParams` appends them as often as they are needed.
std::string higherSql(const std::string& score) {
    const std::string board = "leaderboard_id = ? AND span = ? AND period = ?";
    std::string sql;
    for (int level = Store::kBucketLevels - 1; level >= 0; --level) {
        std::string width = std::to_string(Store::kBucketWidths[level]);
        sql += "(SELECT COALESCE(SUM(entries), 0) FROM leaderboard_counts WHERE " + board +
               " AND level = " + std::to_string(level) + " AND bucket > " + score + " / " + width;
        if (level + 1 < Store::kBucketLevels) {
            int64_t upper = Store::kBucketWidths[level + 1];
            sql += " AND bucket < (" + score + " / " + std::to_string(upper) + " + 1) * " +
                   std::to_string(upper / Store::kBucketWidths[level]);
        }
        sql += ") + ";
    }
    std::string finest = std::to_string(Store::kBucketWidths[0]);
    return sql + "(SELECT COUNT(*) FROM leaderboard_scores WHERE " + board + " AND score > " + score +
           " AND score < (" + score + " / " + finest + " + 1) * " + finest + ")";
}

void boardParams(std::vector<Param>& params, const std::string& leaderboardId, Span span, int64_t period) {
    for (int part = 0; part <= Store::kBucketLevels; ++part) {
        params.emplace_back(leaderboardId);
        params.emplace_back(spanName(span));
        params.emplace_back(period);
    }
}

constexpr bool levelsNest() {
    for (int level = 1; level < Store::kBucketLevels; ++level) {
        if (Store::kBucketWidths[level] % Store::kBucketWidths[level - 1] != 0) return false;
    }
    return true;
}
static_assert(levelsNest(), "each bucket level is made of whole buckets of the level below");

// One change to one bucket count.
struct CountChange {
    std::string span;
    int64_t period;
    int64_t level;
    int64_t bucket;
    int64_t change;
    bool operator<(const CountChange& o) const {
        return std::tie(span, period, level, bucket) < std::tie(o.span, o.period, o.level, o.bucket);
    }
};

// A score that moved from `before` (none when absent) to `after` leaves and
// enters a bucket only at the levels where the two fall in different ones.
void moveBuckets(std::vector<CountChange>& changes, Span span, int64_t period, std::optional<int64_t> before,
                 int64_t after) {
    for (int level = 0; level < Store::kBucketLevels; ++level) {
        int64_t width = Store::kBucketWidths[level];
        if (before && *before / width == after / width) continue;
        if (before) changes.push_back({spanName(span), period, level, *before / width, -1});
        changes.push_back({spanName(span), period, level, after / width, 1});
    }
}

// All the changes in one statement, in one order of rows for everyone, so
// two transactions on PostgreSQL never wait for each other's rows crosswise.
void applyCounts(Connection& c, const std::string& leaderboardId, int64_t userId,
                 std::vector<CountChange> changes) {
    if (changes.empty()) return;
    std::sort(changes.begin(), changes.end());
    std::string sql = "INSERT INTO leaderboard_counts (" + kCountColumns + ", entries) VALUES ";
    std::vector<Param> params;
    for (size_t i = 0; i < changes.size(); ++i) {
        const CountChange& ch = changes[i];
        sql += i ? ", (?, ?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?, ?)";
        params.insert(params.end(), {leaderboardId, ch.span, ch.period, ch.level, ch.bucket,
                                     userId % Store::kBucketShards, ch.change});
    }
    sql += " ON CONFLICT (" + kCountColumns +
           ") DO UPDATE SET entries = leaderboard_counts.entries + excluded.entries";
    c.run(sql, params);
}

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 86400 is 0, but second -1 belongs to day -1.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

struct Counter {
    int64_t count = 0;
    int64_t since = 0;
    int64_t blockedUntil = 0;
};

// The counter's row, made when missing and locked until the transaction
// ends, so two processes on one PostgreSQL count one after the other. SQLite
// has a single writer, whose transaction already holds the whole file.
Counter lockCounter(Connection& c, Database::Dialect dialect, const std::string& key) {
    c.run(
        "INSERT INTO rate_limits (key, count, since, blocked_until) VALUES (?, 0, 0, 0) "
        "ON CONFLICT (key) DO NOTHING",
        {key});
    Rows rows = c.run(dialect == Database::Dialect::Postgres
                          ? "SELECT count, since, blocked_until FROM rate_limits WHERE key = ? FOR UPDATE"
                          : "SELECT count, since, blocked_until FROM rate_limits WHERE key = ?",
                      {key});
    return Counter{rows.integer(0, 0), rows.integer(0, 1), rows.integer(0, 2)};
}

void saveCounter(Connection& c, const std::string& key, const Counter& counter) {
    c.run("UPDATE rate_limits SET count = ?, since = ?, blocked_until = ? WHERE key = ?",
          {counter.count, counter.since, counter.blockedUntil, key});
}

int64_t backoffDelay(const Backoff& rule, int64_t failures) {
    if (failures <= rule.freeFailures) return 0;
    return std::min<int64_t>(int64_t(1) << std::min<int64_t>(failures, 40), rule.maxDelay);
}

}  // namespace

// Compares whole words of the space-separated list, so a scope that is merely part of a longer one
// does not match. An empty name matches nothing, as the stream yields no empty words.
bool TokenInfo::hasScope(const std::string& name) const {
    std::istringstream words(scope);
    for (std::string word; words >> word;) {
        if (word == name) return true;
    }
    return false;
}

// These strings are stored in the span columns and parsed back by spanFromName, so changing one
// would cut off the rows already saved under it.
const char* spanName(Span span) {
    switch (span) {
        case Span::AllTime:
            return "ALL_TIME";
        case Span::Weekly:
            return "WEEKLY";
        case Span::Daily:
            return "DAILY";
    }
    return "ALL_TIME";
}

std::optional<Span> spanFromName(const std::string& name) {
    for (Span span : kSpans) {
        if (name == spanName(span)) return span;
    }
    return std::nullopt;
}

// Numbers the day or week in UTC, so a new period starts without scores and old ones need no
// clearing.
int64_t periodOf(Span span, int64_t unixSeconds) {
    int64_t day = floorDiv(unixSeconds, 86400);
    switch (span) {
        case Span::AllTime:
            return 0;
        case Span::Daily:
            return day;
        case Span::Weekly:
            // Adding 3 makes weeks begin on Monday: day 3, a Sunday, gives 6 / 7 = 0, and day 4, a
            // Monday, gives 7 / 7 = 1.
            return floorDiv(day + 3, 7);  // day 0 was a Thursday
    }
    return 0;
}

// Only ASCII passes, so size() counts characters as well as bytes, and the ASCII lowering in
// nameKey is enough to make names case-insensitive.
bool validUserName(const std::string& name) {
    if (name.size() < 3 || name.size() > 32) return false;
    for (char ch : name) {
        bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                  ch == '_' || ch == '-' || ch == '.';
        if (!ok) return false;
    }
    return true;
}

// Makes names unique and searchable regardless of case: "Anna" and "ANNA" both become "anna",
// which the UNIQUE name_key column allows once.
std::string nameKey(const std::string& name) {
    std::string key = name;
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return key;
}

int Store::schemaVersion() {
    int version = 0;
    db_.transact(false, [&](Connection& c) {
        Rows rows = c.run("SELECT MAX(version) FROM schema_version");
        version = rows.empty() ? 0 : static_cast<int>(rows.integer(0, 0));
    });
    return version;
}

void Store::migrate() {
    // Check, migrations and version rows share one write transaction, so that a failure part way
    // can be rolled back to the former version.
    db_.transact(true, [&](Connection& c) {
        if (db_.dialect() == Database::Dialect::Postgres) {
            // Two processes starting at once must not both migrate.
            c.run("SELECT pg_advisory_xact_lock(2048)");
        }
        c.script("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
        Rows rows = c.run("SELECT MAX(version) FROM schema_version");
        int version = rows.empty() ? 0 : static_cast<int>(rows.integer(0, 0));
        if (version > kSchemaVersion) {
            throw SchemaTooNew("the database has schema version " + std::to_string(version) +
                               ", newer than this server's " + std::to_string(kSchemaVersion) +
                               "; it was left untouched. Run a newer kavrel2048-server on it.");
        }
        // kMigrations[v] leads from version v to v + 1. A database at version 1 skips the table
        // definitions, runs kMigrations[1] to add app_redirect, and records 2; an up-to-date one
        // skips the loop.
        for (int v = version; v < kSchemaVersion; ++v) {
            c.script(dialectSql(kMigrations[v], db_.dialect()));
            c.run("INSERT INTO schema_version (version) VALUES (?)", {v + 1});
        }
    });
}

void Store::recountLeaderboards() {
    db_.transact(true, [&](Connection& c) { c.script(recountSql()); });
}

// Returns the new id, or nothing when the name is taken. The UNIQUE key decides this rather than a
// lookup beforehand, so of two simultaneous sign-ups for one name only one succeeds.
std::optional<int64_t> Store::addUser(const std::string& name, const std::string& passwordHash,
                                      const std::string& email, int64_t now) {
    std::optional<int64_t> id;
    try {
        db_.transact(true, [&](Connection& c) {
            Rows rows = c.run(
                "INSERT INTO users (name, name_key, email, password_hash, created_at) VALUES (?, ?, ?, ?, ?) "
                "RETURNING id",
                {name, nameKey(name), email, passwordHash, now});
            id = rows.integer(0, 0);
        });
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::Unique) throw;
        return std::nullopt;
    }
    return id;
}

std::optional<User> Store::userByName(const std::string& name) {
    Rows rows = db_.run("SELECT id, name, email FROM users WHERE name_key = ?", {nameKey(name)});
    if (rows.empty()) return std::nullopt;
    return userAt(rows, 0);
}

std::optional<User> Store::userById(int64_t id) {
    Rows rows = db_.run("SELECT id, name, email FROM users WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return userAt(rows, 0);
}

std::string Store::passwordHash(int64_t userId) {
    Rows rows = db_.run("SELECT password_hash FROM users WHERE id = ?", {userId});
    return rows.empty() ? std::string() : rows.text(0, 0);
}

std::vector<User> Store::users() {
    return usersOf(db_.run("SELECT id, name, email FROM users ORDER BY name_key"));
}

bool Store::deleteUser(const std::string& name) {
    bool deleted = false;
    db_.transact(true, [&](Connection& c) {
        // The player's scores leave the boards' bucket counts with them.
        c.run("UPDATE leaderboard_counts SET entries = entries - 1 WHERE (" + kCountColumns +
                  ") IN (SELECT s.leaderboard_id, s.span, s.period, l.column1, s.score / l.column2, "
                  "s.user_id % "
                  "? FROM leaderboard_scores s JOIN users u ON u.id = s.user_id CROSS JOIN " +
                  levelTable() + " WHERE u.name_key = ?)",
              {Store::kBucketShards, nameKey(name)});
        deleted = c.run("DELETE FROM users WHERE name_key = ?", {nameKey(name)}).affected > 0;
    });
    return deleted;
}

// A friendship is two rows, one in each direction, so areFriends and friends need to look at one
// side only. Both inserts tolerate existing rows, and the result tells whether the row from a to b
// was new. Pending requests either way go too, since friends have nothing left to ask.
bool Store::addFriendship(int64_t a, int64_t b, int64_t now) {
    if (a == b) return false;
    bool added = false;
    db_.transact(true, [&](Connection& c) {
        const char* sql =
            "INSERT INTO friendships (user_id, friend_id, since) VALUES (?, ?, ?) ON CONFLICT DO NOTHING";
        added = c.run(sql, {a, b, now}).affected > 0;
        c.run(sql, {b, a, now});
        c.run("DELETE FROM friend_requests WHERE (from_id = ? AND to_id = ?) OR (from_id = ? AND to_id = ?)",
              {a, b, b, a});
    });
    return added;
}

bool Store::removeFriendship(int64_t a, int64_t b) {
    bool removed = false;
    db_.transact(true, [&](Connection& c) {
        removed = c.run(
                       "DELETE FROM friendships WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND "
                       "friend_id = ?)",
                       {a, b, b, a})
                      .affected > 0;
    });
    return removed;
}

bool Store::areFriends(int64_t a, int64_t b) {
    return !db_.run("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?", {a, b}).empty();
}

std::vector<User> Store::friends(int64_t userId) {
    return usersOf(
        db_.run("SELECT u.id, u.name, u.email FROM friendships f JOIN users u ON u.id = f.friend_id WHERE "
                "f.user_id = ? "
                "ORDER BY u.name_key",
                {userId}));
}

Store::RequestResult Store::requestFriend(int64_t from, int64_t to, int64_t now) {
    RequestResult result = RequestResult::Sent;
    db_.transact(true, [&](Connection& c) {
        if (db_.dialect() == Database::Dialect::Postgres) {
            // Two players asking each other at the same moment would each find
            // no request the other way and both stay pending. Requests between
            // one pair take turns on the pair's rows (in id order, the same for
            // both); NO KEY leaves the rows free for the references to them.
            c.run("SELECT id FROM users WHERE id IN (?, ?) ORDER BY id FOR NO KEY UPDATE", {from, to});
        }
        if (!c.run("SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?", {from, to}).empty()) {
            result = RequestResult::AlreadyFriends;
            return;
        }
        if (!c.run("SELECT 1 FROM friend_requests WHERE from_id = ? AND to_id = ?", {to, from}).empty()) {
            // Both asked: that is agreement.
            const char* sql =
                "INSERT INTO friendships (user_id, friend_id, since) VALUES (?, ?, ?) ON CONFLICT DO NOTHING";
            c.run(sql, {from, to, now});
            c.run(sql, {to, from, now});
            c.run("DELETE FROM friend_requests WHERE from_id = ? AND to_id = ?", {to, from});
            result = RequestResult::BecameFriends;
            return;
        }
        Rows rows = c.run(
            "INSERT INTO friend_requests (from_id, to_id, created_at) VALUES (?, ?, ?) ON CONFLICT DO "
            "NOTHING",
            {from, to, now});
        result = rows.affected > 0 ? RequestResult::Sent : RequestResult::AlreadySent;
    });
    return result;
}

// True means that a request was waiting, whether it was accepted or declined. The DELETE is both
// test and claim, so a second answer to the same request finds nothing and adds no friendship.
bool Store::answerRequest(int64_t to, int64_t from, bool accept, int64_t now) {
    bool found = false;
    db_.transact(true, [&](Connection& c) {
        found = c.run("DELETE FROM friend_requests WHERE from_id = ? AND to_id = ?", {from, to}).affected > 0;
        if (!found || !accept) return;
        const char* sql =
            "INSERT INTO friendships (user_id, friend_id, since) VALUES (?, ?, ?) ON CONFLICT DO NOTHING";
        c.run(sql, {from, to, now});
        c.run(sql, {to, from, now});
    });
    return found;
}

FriendRequests Store::friendRequests(int64_t userId) {
    FriendRequests requests;
    db_.transact(false, [&](Connection& c) {
        requests.incoming =
            usersOf(c.run("SELECT u.id, u.name, u.email FROM friend_requests r JOIN users u ON u.id = "
                          "r.from_id WHERE r.to_id = ? "
                          "ORDER BY r.created_at, u.id",
                          {userId}));
        requests.outgoing =
            usersOf(c.run("SELECT u.id, u.name, u.email FROM friend_requests r JOIN users u ON u.id = "
                          "r.to_id WHERE r.from_id = ? "
                          "ORDER BY r.created_at, u.id",
                          {userId}));
    });
    return requests;
}

bool Store::addApp(const App& app, int64_t now) {
    try {
        db_.transact(true, [&](Connection& c) {
            c.run(
                "INSERT INTO applications (id, redirect_path, app_redirect, name, created_at) VALUES (?, ?, "
                "?, ?, ?)",
                {app.id, app.redirectPath, app.appRedirect, app.name, now});
            c.run("INSERT INTO leaderboards (id, app_id) VALUES (?, ?)", {app.leaderboardId, app.id});
        });
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::Unique) throw;
        return false;
    }
    return true;
}

// An unchanged uri still counts as affected, so false means that the application is unknown.
bool Store::setAppRedirect(const std::string& appId, const std::string& uri) {
    return db_.run("UPDATE applications SET app_redirect = ? WHERE id = ?", {uri, appId}).affected == 1;
}

bool Store::setAppName(const std::string& appId, const std::string& name) {
    return db_.run("UPDATE applications SET name = ? WHERE id = ?", {name, appId}).affected == 1;
}

std::optional<App> Store::app(const std::string& id) {
    Rows rows = db_.run(
        "SELECT a.id, l.id, a.redirect_path, a.app_redirect, a.name FROM applications a LEFT JOIN "
        "leaderboards l ON "
        "l.app_id = a.id "
        "WHERE a.id = ?",
        {id});
    if (rows.empty()) return std::nullopt;
    return App{rows.text(0, 0), rows.text(0, 1), rows.text(0, 2), rows.text(0, 3), rows.text(0, 4)};
}

std::optional<App> Store::appByLeaderboard(const std::string& leaderboardId) {
    Rows rows = db_.run(
        "SELECT a.id, l.id, a.redirect_path, a.app_redirect, a.name FROM leaderboards l JOIN applications a "
        "ON a.id "
        "= l.app_id "
        "WHERE l.id = ?",
        {leaderboardId});
    if (rows.empty()) return std::nullopt;
    return App{rows.text(0, 0), rows.text(0, 1), rows.text(0, 2), rows.text(0, 3), rows.text(0, 4)};
}

// Cleanup is timed from the new code's expiry: with a lifetime of 60 seconds, unused codes go once
// they are more than 59 minutes past theirs. Used codes stay, because takeCode needs the row to
// recognise a replay.
void Store::storeCode(const std::string& codeHash, const CodeGrant& grant, int64_t expiresAt) {
    db_.transact(true, [&](Connection& c) {
        // Old codes are of no use to anyone; clearing them here keeps the table small.
        c.run("DELETE FROM oauth_codes WHERE expires_at < ? AND used = 0", {expiresAt - 3600});
        c.run(
            "INSERT INTO oauth_codes (code_hash, app_id, user_id, redirect_uri, scope, challenge, "
            "expires_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {codeHash, grant.appId, grant.userId, grant.redirectUri, grant.scope, grant.challenge,
             expiresAt});
    });
}

// Uses the code up inside the caller's transaction: its grant when it was
// still good; a replay revokes the token issued for it.
Store::CodeState Store::useUpCode(Connection& c, const std::string& codeHash, int64_t now, CodeGrant& grant) {
    Rows rows = c.run(
        "UPDATE oauth_codes SET used = 1 WHERE code_hash = ? AND used = 0 "
        "RETURNING app_id, user_id, redirect_uri, scope, challenge, expires_at",
        {codeHash});
    if (rows.empty()) {
        if (c.run("SELECT 1 FROM oauth_codes WHERE code_hash = ?", {codeHash}).empty())
            return CodeState::Unknown;
        c.run("UPDATE oauth_tokens SET revoked = 1 WHERE code_hash = ?", {codeHash});
        return CodeState::Replayed;
    }
    if (rows.integer(0, 5) < now) return CodeState::Expired;
    grant.appId = rows.text(0, 0);
    grant.userId = rows.integer(0, 1);
    grant.redirectUri = rows.text(0, 2);
    grant.scope = rows.text(0, 3);
    grant.challenge = rows.text(0, 4);
    return CodeState::Valid;
}

Store::CodeState Store::takeCode(const std::string& codeHash, int64_t now, CodeGrant& grant) {
    CodeState state = CodeState::Unknown;
    db_.transact(true, [&](Connection& c) { state = useUpCode(c, codeHash, now, grant); });
    return state;
}

// code_hash ties the token to the code it came from, which is how takeCode finds the tokens to
// revoke.
void Store::storeToken(const std::string& tokenHash, const CodeGrant& grant, const std::string& codeHash,
                       int64_t now, int64_t expiresAt) {
    db_.run(
        "INSERT INTO oauth_tokens (token_hash, app_id, user_id, scope, code_hash, created_at, expires_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {tokenHash, grant.appId, grant.userId, grant.scope, codeHash, now, expiresAt});
}

Store::CodeState Store::redeemCode(const std::string& codeHash, int64_t now,
                                   const std::function<std::string(const CodeGrant&)>& refusal,
                                   const std::string& tokenHash, int64_t expiresAt, CodeGrant& grant,
                                   std::string& refused) {
    CodeState state = CodeState::Unknown;
    refused.clear();
    db_.transact(true, [&](Connection& c) {
        // Using the code up locks its row: a replay running beside this waits
        // for the commit that holds the token, and then revokes it.
        state = useUpCode(c, codeHash, now, grant);
        if (state != CodeState::Valid) return;
        refused = refusal(grant);
        if (!refused.empty()) return;  // used up all the same
        c.run(
            "INSERT INTO oauth_tokens (token_hash, app_id, user_id, scope, code_hash, created_at, "
            "expires_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            {tokenHash, grant.appId, grant.userId, grant.scope, codeHash, now, expiresAt});
    });
    return state;
}

// Unknown, revoked and expired tokens all give nothing, so the caller cannot tell them apart.
// Unlike a code, a token is dead from the second equal to expires_at.
std::optional<TokenInfo> Store::token(const std::string& tokenHash, int64_t now) {
    Rows rows = db_.run(
        "SELECT app_id, user_id, scope FROM oauth_tokens WHERE token_hash = ? AND revoked = 0 AND expires_at "
        "> ?",
        {tokenHash, now});
    if (rows.empty()) return std::nullopt;
    return TokenInfo{rows.text(0, 0), rows.integer(0, 1), rows.text(0, 2)};
}

bool Store::revokeToken(const std::string& tokenHash) {
    return db_.run("UPDATE oauth_tokens SET revoked = 1 WHERE token_hash = ? AND revoked = 0", {tokenHash})
               .affected > 0;
}

void Store::createSession(const std::string& tokenHash, int64_t userId, int64_t expiresAt) {
    db_.run("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?, ?, ?)",
            {tokenHash, userId, expiresAt});
}

std::optional<int64_t> Store::sessionUser(const std::string& tokenHash, int64_t now) {
    Rows rows =
        db_.run("SELECT user_id FROM sessions WHERE token_hash = ? AND expires_at > ?", {tokenHash, now});
    if (rows.empty()) return std::nullopt;
    return rows.integer(0, 0);
}

void Store::endSession(const std::string& tokenHash) {
    db_.run("DELETE FROM sessions WHERE token_hash = ?", {tokenHash});
}

int64_t Store::claimAttempt(const std::vector<ThrottleKey>& keys, int64_t now) {
    int64_t wait = 0;
    db_.transact(true, [&](Connection& c) {
        // Counters nobody has touched for a week are of no use to anyone.
        c.run("DELETE FROM rate_limits WHERE since < ? AND blocked_until < ?", {now - 7 * 86400, now});
        std::vector<Counter> counters;
        for (const ThrottleKey& k : keys) {
            counters.push_back(lockCounter(c, db_.dialect(), k.key));
            wait = std::max(wait, counters.back().blockedUntil - now);
        }
        if (wait > 0) return;
        for (size_t i = 0; i < keys.size(); ++i) {
            Counter& counter = counters[i];
            if (now - counter.since >= keys[i].rule.window) counter.count = 0;
            counter.count += 1;
            counter.since = now;
            counter.blockedUntil = now + backoffDelay(keys[i].rule, counter.count);
            saveCounter(c, keys[i].key, counter);
        }
    });
    return wait;
}

void Store::attemptSucceeded(const std::vector<ThrottleKey>& keys, int64_t now) {
    db_.transact(true, [&](Connection& c) {
        for (const ThrottleKey& k : keys) {
            if (k.clearOnSuccess) {
                c.run("DELETE FROM rate_limits WHERE key = ?", {k.key});
                continue;
            }
            Counter counter = lockCounter(c, db_.dialect(), k.key);
            counter.count = std::max<int64_t>(counter.count - 1, 0);
            counter.blockedUntil = std::min(counter.blockedUntil, now + backoffDelay(k.rule, counter.count));
            saveCounter(c, k.key, counter);
        }
    });
}

int64_t Store::takeQuota(const std::string& key, int64_t window, int64_t allowed, int64_t now) {
    int64_t wait = 0;
    db_.transact(true, [&](Connection& c) {
        Counter counter = lockCounter(c, db_.dialect(), key);
        if (now - counter.since >= window) counter = Counter{0, now, 0};
        if (counter.count >= allowed) {
            wait = std::max<int64_t>(counter.since + window - now, 1);
            return;
        }
        counter.count += 1;
        saveCounter(c, key, counter);
    });
    return wait;
}

std::string Store::serverSecret(const std::string& name, const std::string& fresh) {
    std::string value;
    db_.transact(true, [&](Connection& c) {
        // The first process to ask makes it; every later one reads the same.
        c.run("INSERT INTO server_secrets (name, value) VALUES (?, ?) ON CONFLICT (name) DO NOTHING",
              {name, fresh});
        value = c.run("SELECT value FROM server_secrets WHERE name = ?", {name}).text(0, 0);
    });
    return value;
}

// Only a higher score changes the row. An equal one keeps the old updated_at, which
// appScoresOfCircle uses on a tie to list the earlier score first.
void Store::raiseAppScore(const std::string& appId, int64_t userId, int64_t score, int64_t now) {
    db_.run(
        "INSERT INTO app_scores (app_id, user_id, score, updated_at) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (app_id, user_id) DO UPDATE SET score = excluded.score, updated_at = "
        "excluded.updated_at "
        "WHERE excluded.score > app_scores.score",
        {appId, userId, score, now});
}

// Takes the player's own score along with those of friends, so a player without friends still gets
// their own entry.
std::vector<ScoreEntry> Store::appScoresOfCircle(const std::string& appId, int64_t userId) {
    Rows rows = db_.run(
        "SELECT u.id, u.name, u.email, s.score FROM app_scores s JOIN users u ON u.id = s.user_id "
        "WHERE s.app_id = ? AND (s.user_id = ? OR s.user_id IN (SELECT friend_id FROM friendships WHERE "
        "user_id = ?)) "
        "ORDER BY s.score DESC, s.updated_at, u.id",
        {appId, userId, userId});
    std::vector<ScoreEntry> out;
    for (size_t r = 0; r < rows.size(); ++r) out.push_back({userAt(rows, r), rows.integer(r, 3)});
    return out;
}

std::vector<SpanOutcome> Store::submitLeaderboardScore(const std::string& leaderboardId, int64_t userId,
                                                       int64_t score, int64_t nowMicros) {
    std::vector<SpanOutcome> outcomes;
    int64_t seconds = floorDiv(nowMicros, 1000000);
    int64_t periods[3];
    for (size_t i = 0; i < 3; ++i) periods[i] = periodOf(kSpans[i], seconds);
    // Under PostgreSQL's READ COMMITTED a score read before the write may be
    // stale by the time the write runs, and the bucket it is taken out of
    // then drifts for good. So the rows are made (or found) first and then
    // read under their locks: the score moved out of its bucket is the one
    // replaced. SQLite has one writer at a time and no row locks.
    const std::string lockRows = db_.dialect() == Database::Dialect::Postgres ? " FOR UPDATE" : "";
    db_.transact(true, [&](Connection& c) {
        outcomes.clear();
        // The spans of which the player has no score yet, in one statement.
        std::string sql =
            "INSERT INTO leaderboard_scores (leaderboard_id, span, period, user_id, score, achieved_at) "
            "VALUES ";
        std::vector<Param> params;
        for (size_t i = 0; i < 3; ++i) {
            sql += i ? ", (?, ?, ?, ?, ?, ?)" : "(?, ?, ?, ?, ?, ?)";
            params.insert(params.end(),
                          {leaderboardId, spanName(kSpans[i]), periods[i], userId, score, nowMicros});
        }
        Rows made = c.run(sql + " ON CONFLICT DO NOTHING RETURNING span", params);
        bool isNew[3] = {false, false, false};
        for (size_t r = 0; r < made.size(); ++r) {
            for (size_t i = 0; i < 3; ++i) isNew[i] |= made.text(r, 0) == spanName(kSpans[i]);
        }
        // The others' scores, locked, and raised where this one beats them.
        auto theOthers = [&](const bool* which, std::vector<Param>& ps) {
            std::string where;
            for (size_t i = 0; i < 3; ++i) {
                if (!which[i]) continue;
                where += where.empty() ? "(" : " OR (";
                where += "leaderboard_id = ? AND span = ? AND period = ? AND user_id = ?)";
                ps.insert(ps.end(), {leaderboardId, spanName(kSpans[i]), periods[i], userId});
            }
            return where;
        };
        bool old[3] = {!isNew[0], !isNew[1], !isNew[2]};
        std::optional<int64_t> before[3];
        params.clear();
        std::string where = theOthers(old, params);
        if (!where.empty()) {
            Rows rows = c.run("SELECT span, score FROM leaderboard_scores WHERE " + where + lockRows, params);
            for (size_t r = 0; r < rows.size(); ++r) {
                for (size_t i = 0; i < 3; ++i) {
                    if (rows.text(r, 0) == spanName(kSpans[i])) before[i] = rows.integer(r, 1);
                }
            }
        }
        bool raise[3];
        for (size_t i = 0; i < 3; ++i) raise[i] = before[i] && score > *before[i];
        params = {score, nowMicros};
        where = theOthers(raise, params);
        if (!where.empty())
            c.run("UPDATE leaderboard_scores SET score = ?, achieved_at = ? WHERE " + where, params);

        std::vector<CountChange> changes;
        for (size_t i = 0; i < 3; ++i) {
            SpanOutcome outcome;
            outcome.span = kSpans[i];
            outcome.beaten = isNew[i] || raise[i];
            outcome.score = outcome.beaten ? score : before[i].value_or(0);
            if (outcome.beaten) moveBuckets(changes, kSpans[i], periods[i], before[i], score);
            outcomes.push_back(outcome);
        }
        applyCounts(c, leaderboardId, userId, std::move(changes));
    });
    return outcomes;
}

std::vector<RankedEntry> Store::leaderboardPage(const std::string& leaderboardId, Span span, int64_t period,
                                                int64_t offset, int64_t limit) {
    std::vector<RankedEntry> entries;
    db_.transact(false, [&](Connection& c) {
        Rows rows = c.run(
            "SELECT s.user_id, u.name, s.score FROM leaderboard_scores s JOIN users u ON u.id = s.user_id "
            "WHERE s.leaderboard_id = ? AND s.span = ? AND s.period = ? "
            "ORDER BY s.score DESC, s.achieved_at, s.user_id LIMIT ? OFFSET ?",
            {leaderboardId, spanName(span), period, limit, offset});
        for (size_t r = 0; r < rows.size(); ++r) {
            RankedEntry e;
            e.userId = rows.integer(r, 0);
            e.name = rows.text(r, 1);
            e.score = rows.integer(r, 2);
            if (r == 0) {
                std::vector<Param> params;
                boardParams(params, leaderboardId, span, period);
                params.emplace_back(e.score);
                e.rank = 1 + c.run("SELECT " + higherSql("me.score") +
                                       " FROM (SELECT CAST(? AS BIGINT) AS score) me",
                                   params)
                                 .integer(0, 0);
            } else if (e.score == entries.back().score) {
                e.rank = entries.back().rank;
            } else {
                e.rank = offset + static_cast<int64_t>(r) + 1;
            }
            entries.push_back(e);
        }
    });
    return entries;
}

std::optional<RankedEntry> Store::playerEntry(const std::string& leaderboardId, Span span, int64_t period,
                                              int64_t userId) {
    // One statement: the score and its rank from the same moment, without
    // a transaction's own round trips around it.
    std::vector<Param> params;
    boardParams(params, leaderboardId, span, period);
    params.insert(params.end(), {leaderboardId, spanName(span), period, userId});
    Rows rows = db_.run("SELECT s.score, u.name, " + higherSql("s.score") +
                            " FROM leaderboard_scores s JOIN users u ON u.id = s.user_id "
                            "WHERE s.leaderboard_id = ? AND s.span = ? AND s.period = ? AND s.user_id = ?",
                        params);
    if (rows.empty()) return std::nullopt;
    RankedEntry e;
    e.userId = userId;
    e.score = rows.integer(0, 0);
    e.name = rows.text(0, 1);
    e.rank = 1 + rows.integer(0, 2);
    return e;
}

// Keeps one picture per user, replaced in place. Param::blob marks the bytes as binary for the
// {BLOB} column.
void Store::setPicture(int64_t userId, const std::string& png, int64_t now) {
    db_.run(
        "INSERT INTO pictures (user_id, png, updated_at) VALUES (?, ?, ?) "
        "ON CONFLICT (user_id) DO UPDATE SET png = excluded.png, updated_at = excluded.updated_at",
        {userId, Param::blob(png), now});
}

// text() hands back the raw bytes of the image despite its name.
std::optional<std::string> Store::picture(int64_t userId) {
    Rows rows = db_.run("SELECT png FROM pictures WHERE user_id = ?", {userId});
    if (rows.empty()) return std::nullopt;
    return rows.text(0, 0);
}

// The id comes from the caller, and one already in use makes the insert throw a DbError.
void Store::addPhoto(const Photo& photo) {
    db_.run("INSERT INTO photos (id, user_id, caption, mime, data, created_at) VALUES (?, ?, ?, ?, ?, ?)",
            {photo.id, photo.userId, photo.caption, photo.mime, Param::blob(photo.data), photo.createdAt});
}

std::optional<Photo> Store::photo(const std::string& id) {
    Rows rows = db_.run("SELECT id, user_id, caption, mime, data, created_at FROM photos WHERE id = ?", {id});
    if (rows.empty()) return std::nullopt;
    return Photo{rows.text(0, 0), rows.integer(0, 1), rows.text(0, 2),
                 rows.text(0, 3), rows.text(0, 4),    rows.integer(0, 5)};
}

void Store::addFeedback(const std::string& record, int64_t now) {
    db_.run("INSERT INTO feedback (received_at, record) VALUES (?, ?)", {now, record});
}

// Reads all records into memory before the first visit, so the query is finished when `visit`
// runs. The order is by id, not by received_at.
void Store::eachFeedback(const std::function<void(int64_t, const std::string&)>& visit) {
    Rows rows = db_.run("SELECT received_at, record FROM feedback ORDER BY id");
    for (size_t r = 0; r < rows.size(); ++r) visit(rows.integer(r, 0), rows.text(r, 1));
}

}  // namespace server
