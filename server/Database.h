// The small SQL surface the store needs, with one implementation per back
// end. Statements are always prepared; values travel as parameters, never in
// the SQL text. Placeholders are written '?' and numbered by the back end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/DbObserver.h"

namespace server {

class DbError : public std::runtime_error {
public:
    // Unavailable: the database cannot be reached, went away mid-statement,
    // did not answer in time, or no pooled connection came free in time; the
    // request may well succeed a little later.
    enum class Kind { Other, Unique, Busy, Unavailable };
    DbError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct Param {
    enum class Type { Null, Int, Text, Blob };
    Type type = Type::Null;
    int64_t integer = 0;
    std::string bytes;

    Param() = default;
    Param(int64_t v) : type(Type::Int), integer(v) {}
    Param(int v) : type(Type::Int), integer(v) {}
    Param(const std::string& v) : type(Type::Text), bytes(v) {}
    Param(const char* v) : type(Type::Text), bytes(v) {}
    static Param blob(std::string data) {
        Param p;
        p.type = Type::Blob;
        p.bytes = std::move(data);
        return p;
    }
};

// A whole result, read before the statement is released.
class Rows {
public:
    using Row = std::vector<std::optional<std::string>>;

    bool empty() const { return rows_.empty(); }
    size_t size() const { return rows_.size(); }
    bool isNull(size_t row, size_t col) const { return !rows_.at(row).at(col).has_value(); }
    const std::string& text(size_t row, size_t col) const;
    int64_t integer(size_t row, size_t col) const;
    void add(Row row) { rows_.push_back(std::move(row)); }
    int64_t affected = 0;  // rows changed by an INSERT, UPDATE or DELETE

private:
    std::vector<Row> rows_;
};

class Connection {
public:
    virtual ~Connection() = default;
    // Runs one or more statements without parameters (schema changes only).
    virtual void script(const std::string& sql) = 0;
    virtual Rows run(const std::string& sql, const std::vector<Param>& params = {}) = 0;
    // False once the link to the database is gone; such a connection is
    // dropped instead of going back to the pool.
    virtual bool usable() const { return true; }
    // True once it stopped waiting for an answer: the database is stuck or
    // slow, and a fresh connection would only wait as long again.
    virtual bool gaveUp() const { return false; }
};

class Database {
public:
    enum class Dialect { Sqlite, Postgres };
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;

    // One transaction; rolled back when `work` throws. `write` says it will
    // change rows, which lets SQLite take its write lock up front instead of
    // failing half-way with a busy error.
    void transact(bool write, const std::function<void(Connection&)>& work);
    // A single statement in its own transaction; a SELECT runs as it is,
    // without BEGIN and COMMIT around it, which come to the same.
    Rows run(const std::string& sql, const std::vector<Param>& params = {});

    // "sqlite:PATH" or "postgresql://..."; throws DbError with a message an
    // operator can act on.
    static std::unique_ptr<Database> open(const std::string& url);

    // Set before the first transaction; it must outlive the database.
    void setObserver(DbObserver* observer) { observer_ = observer; }

    // At most `connections` open at once (0: no limit); a transaction that
    // finds them all busy waits up to `wait` for one, then fails as
    // Unavailable instead of queueing without end.
    void limitConnections(size_t connections, std::chrono::milliseconds wait);
    // From now on every statement has at most `seconds` (0: no limit) to
    // finish, counting the time to reach the database. Set once the schema
    // is up to date: a migration of a large database may take longer.
    virtual void limitStatements(int seconds) { (void)seconds; }

protected:
    virtual std::unique_ptr<Connection> connect() = 0;
    virtual void begin(Connection& c, bool write) = 0;
    virtual void commit(Connection& c) = 0;
    virtual void rollback(Connection& c) = 0;
    // A back end with one writer at a time (SQLite) has the writes of
    // concurrent requests run in one transaction, each in a savepoint of its
    // own: one sync to disk for all of them instead of one each.
    virtual bool groupsWrites() const { return false; }
    virtual void savepoint(Connection& c) { c.script("SAVEPOINT one_request"); }
    virtual void releaseSavepoint(Connection& c) { c.script("RELEASE one_request"); }
    virtual void rollbackSavepoint(Connection& c) {
        c.script("ROLLBACK TO one_request; RELEASE one_request");
    }

private:
    struct GroupedWrite {
        const std::function<void(Connection&)>* work = nullptr;
        std::exception_ptr error;
        bool done = false;
        // Each waiter is woken on its own: when its group is done, or when
        // it is the first of the next group, which it then runs.
        std::condition_variable wake;
    };
    void groupedWrite(const std::function<void(Connection&)>& work);
    void runGroup(std::vector<GroupedWrite*>& group);
    void runAlone(bool write, const std::function<void(Connection&)>& work);

protected:
    // Drops the idle connections, so that the next transactions connect
    // with settings made after they were opened.
    void dropIdle();

private:
    // A connection out of the pool for one transaction; it goes back (or,
    // when its link broke, away) whichever way the transaction ends.
    class Lease {
    public:
        explicit Lease(Database& db);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() { return *c_; }
        explicit operator bool() const { return c_ != nullptr; }
        // An idle connection kept from before, which a restart of the
        // database may have broken without anyone noticing yet.
        bool reused() const { return reused_; }
        // Not to be reused (it could not roll back).
        void discard() { c_.reset(); }
        // Swaps a connection found broken for a fresh one.
        void renew();

    private:
        Database& db_;
        std::unique_ptr<Connection> c_;
        bool held_ = false;  // counted among the open ones (even once discarded)
        bool reused_ = false;
    };
    void giveBack(std::unique_ptr<Connection> c);

    DbObserver* observer_ = nullptr;
    std::mutex poolMutex_;
    std::condition_variable poolFree_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t open_ = 0;       // leased or idle
    size_t openLimit_ = 0;  // 0: no limit
    std::chrono::milliseconds poolWait_{0};

    std::mutex groupMutex_;
    std::vector<GroupedWrite*> waiting_;
    bool groupRunning_ = false;
};

}  // namespace server
