#include "server/SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace server {
namespace {

// The directory a database path is in ("." for a bare name).
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Held while a connection sets the file up. Switching a new file to the
// write-ahead log takes a lock SQLite does not wait for, so processes
// opening one new file at once take turns, through a lock on its directory
// (a lock on the database file itself would be dropped with SQLite's own
// when the descriptor closes).
class SetupLock {
public:
    explicit SetupLock(const std::string& path)
        : fd_(::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ < 0) return;
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~SetupLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    SetupLock(const SetupLock&) = delete;
    SetupLock& operator=(const SetupLock&) = delete;

private:
    int fd_;
};

class SqliteConnection : public Connection {
public:
    explicit SqliteConnection(const std::string& path) {
        SetupLock turn(path);
        int rc = sqlite3_open_v2(path.c_str(), &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            sqlite3_close(db_);
            db_ = nullptr;
            throw DbError(DbError::Kind::Other, "cannot open " + path + ": " + message);
        }
        sqlite3_busy_timeout(db_, 10000);
        sqlite3_extended_result_codes(db_, 1);
        script(
            "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;"
            " PRAGMA trusted_schema=OFF;");
    }

    ~SqliteConnection() override {
        // sqlite3_close refuses a handle that still has unfinalized statements.
        for (auto& entry : statements_) sqlite3_finalize(entry.second);
        sqlite3_close(db_);
    }

    void script(const std::string& sql) override {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw DbError(kindOf(sqlite3_extended_errcode(db_)), message);
        }
    }

    Rows run(const std::string& sql, const std::vector<Param>& params) override {
        sqlite3_stmt* stmt = prepared(sql);
        sqlite3_reset(stmt);
        // A reset keeps the old bindings, so they are cleared to stop a reused statement from
        // seeing an earlier call's values.
        sqlite3_clear_bindings(stmt);
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            int index = static_cast<int>(i + 1);
            switch (p.type) {
                case Param::Type::Null:
                    sqlite3_bind_null(stmt, index);
                    break;
                case Param::Type::Int:
                    sqlite3_bind_int64(stmt, index, p.integer);
                    break;
                case Param::Type::Text:
                    sqlite3_bind_text(stmt, index, p.bytes.data(), static_cast<int>(p.bytes.size()),
                                      SQLITE_TRANSIENT);
                    break;
                case Param::Type::Blob:
                    sqlite3_bind_blob(stmt, index, p.bytes.data(), static_cast<int>(p.bytes.size()),
                                      SQLITE_TRANSIENT);
                    break;
            }
        }
        Rows rows;
        int columns = sqlite3_column_count(stmt);
        for (;;) {
            int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                std::string message = sqlite3_errmsg(db_);
                sqlite3_reset(stmt);
                throw DbError(kindOf(rc), message);
            }
            Rows::Row row(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                int type = sqlite3_column_type(stmt, c);
                if (type == SQLITE_NULL) continue;
                const void* data = type == SQLITE_BLOB
                                       ? sqlite3_column_blob(stmt, c)
                                       : static_cast<const void*>(sqlite3_column_text(stmt, c));
                // Asked after the text conversion, which can change the size: integer 42 becomes
                // the two bytes "42".
                int size = sqlite3_column_bytes(stmt, c);
                row[static_cast<size_t>(c)] =
                    data ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                         : std::string();
            }
            rows.add(std::move(row));
        }
        // This is the count of the latest INSERT, UPDATE or DELETE on the connection, so it means
        // nothing after a SELECT; rows removed by cascade are not counted.
        rows.affected = sqlite3_changes(db_);
        sqlite3_reset(stmt);
        return rows;
    }

private:
    static DbError::Kind kindOf(int rc) {
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            return DbError::Kind::Unique;
        // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, masks to 5, SQLITE_BUSY.
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return DbError::Kind::Busy;
        return DbError::Kind::Other;
    }

    sqlite3_stmt* prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &stmt, nullptr) != SQLITE_OK) {
            throw DbError(DbError::Kind::Other, std::string(sqlite3_errmsg(db_)) + " in: " + sql);
        }
        statements_.emplace(sql, stmt);
        return stmt;
    }

    sqlite3* db_ = nullptr;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

SqliteDatabase::SqliteDatabase(std::string path) : path_(std::move(path)) {
    // SQLite's memory statistics take a global mutex on every allocation,
    // which every connection's thread would queue for. Only possible before
    // SQLite starts; after that the call is refused and changes nothing.
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
    // Missing directories are made for the owner alone.
    std::string dir = directoryOf(path_);
    for (size_t at = 1; at <= dir.size(); ++at) {
        if (at == dir.size() || dir[at] == '/') ::mkdir(dir.substr(0, at).c_str(), 0700);
    }
    // The file holds password hashes, e-mails and private photos: made 0600
    // before SQLite sees it, which then gives its log and shared memory the
    // database's own mode.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<Connection> SqliteDatabase::connect() { return std::make_unique<SqliteConnection>(path_); }

// Prepared once per connection like any other statement: a group commit
// runs three of these per write.
void SqliteDatabase::begin(Connection& c, bool write) { c.run(write ? "BEGIN IMMEDIATE" : "BEGIN"); }
void SqliteDatabase::commit(Connection& c) { c.run("COMMIT"); }
void SqliteDatabase::rollback(Connection& c) { c.run("ROLLBACK"); }
void SqliteDatabase::savepoint(Connection& c) { c.run("SAVEPOINT one_request"); }
void SqliteDatabase::releaseSavepoint(Connection& c) { c.run("RELEASE one_request"); }
void SqliteDatabase::rollbackSavepoint(Connection& c) {
    c.run("ROLLBACK TO one_request");
    c.run("RELEASE one_request");
}

}  // namespace server
