#include "server/Database.h"

#include <chrono>
#include <cstdlib>

#include "server/PostgresDatabase.h"
#include "server/SqliteDatabase.h"

namespace server {

// SQL NULL reads as an empty text, so isNull() is needed to tell the two apart. A row or column
// out of range throws std::out_of_range.
const std::string& Rows::text(size_t row, size_t col) const {
    static const std::string empty;
    const auto& cell = rows_.at(row).at(col);
    return cell ? *cell : empty;
}

int64_t Rows::integer(size_t row, size_t col) const {
    const auto& cell = rows_.at(row).at(col);
    if (!cell) return 0;
    // Text that does not start with a number gives 0, and a value too large for the type is
    // clamped to its limit.
    return std::strtoll(cell->c_str(), nullptr, 10);
}

Database::Lease::Lease(Database& db) : db_(db) { renew(); }

Database::Lease::~Lease() {
    if (held_) db_.giveBack(std::move(c_));
}

void Database::Lease::renew() {
    if (held_) db_.giveBack(std::move(c_));
    held_ = false;
    reused_ = false;
    std::unique_lock<std::mutex> lock(db_.poolMutex_);
    auto busy = [this] { return db_.idle_.empty() && db_.openLimit_ > 0 && db_.open_ >= db_.openLimit_; };
    if (busy() && !db_.poolFree_.wait_for(lock, db_.poolWait_, [&] { return !busy(); })) {
        throw DbError(DbError::Kind::Unavailable,
                      "all " + std::to_string(db_.openLimit_) + " database connections stayed busy");
    }
    if (!db_.idle_.empty()) {
        c_ = std::move(db_.idle_.back());
        db_.idle_.pop_back();
        held_ = true;
        reused_ = true;
        return;
    }
    ++db_.open_;
    lock.unlock();
    try {
        c_ = db_.connect();
    } catch (...) {
        lock.lock();
        --db_.open_;
        db_.poolFree_.notify_one();
        throw;
    }
    held_ = true;
}

void Database::limitConnections(size_t connections, std::chrono::milliseconds wait) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    openLimit_ = connections;
    poolWait_ = wait;
}

void Database::dropIdle() {
    std::vector<std::unique_ptr<Connection>> gone;
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        gone.swap(idle_);
        open_ -= gone.size();
    }
    poolFree_.notify_all();
}

void Database::giveBack(std::unique_ptr<Connection> c) {
    std::vector<std::unique_ptr<Connection>> gone;
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (c && c->usable()) {
            idle_.push_back(std::move(c));
        } else {
            --open_;
            // The database went away: the idle connections of before are as
            // dead as this one, and each would fail a request to find out.
            if (c) {
                gone.swap(idle_);
                open_ -= gone.size();
            }
        }
    }
    poolFree_.notify_all();
    // Closed outside the lock: saying goodbye to a server takes a moment.
    c.reset();
}

void Database::transact(bool write, const std::function<void(Connection&)>& work) {
    auto started = std::chrono::steady_clock::now();
    struct Timed {
        DbObserver* observer;
        bool write;
        std::chrono::steady_clock::time_point started;
        ~Timed() {
            if (observer) {
                std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                observer->transactionDone(write, took.count());
            }
        }
    } timed{observer_, write, started};
    if (write && groupsWrites()) {
        groupedWrite(work);
    } else {
        runAlone(write, work);
    }
}

void Database::runAlone(bool write, const std::function<void(Connection&)>& work) {
    Lease c(*this);
    bool begun = false;
    try {
        try {
            begin(*c, write);
        } catch (const DbError& e) {
            if (e.kind() != DbError::Kind::Unavailable || !c.reused() || (*c).usable() || (*c).gaveUp())
                throw;
            // An idle connection that died with a restart of the database;
            // the other idle ones went with it, and a fresh one may well
            // get through. Nothing of this transaction had reached it.
            c.renew();
            begin(*c, write);
        }
        begun = true;
        work(*c);
        commit(*c);
    } catch (...) {
        if (begun) {
            try {
                rollback(*c);
            } catch (...) {
                c.discard();  // a connection that cannot roll back is not reused
            }
        }
        throw;
    }
}

// Whoever finds no group running runs everything that is waiting, its own
// write included; the others wait for the outcome of theirs. Nobody hears
// "done" before the commit that holds their write has reached the disk.
void Database::groupedWrite(const std::function<void(Connection&)>& work) {
    GroupedWrite mine;
    mine.work = &work;
    std::unique_lock<std::mutex> lock(groupMutex_);
    waiting_.push_back(&mine);
    while (!mine.done) {
        if (groupRunning_) {
            mine.wake.wait(lock);
            continue;
        }
        groupRunning_ = true;
        std::vector<GroupedWrite*> group;
        group.swap(waiting_);
        lock.unlock();
        runGroup(group);
        lock.lock();
        groupRunning_ = false;
        // Woken under the lock: none of them can leave (and take its
        // condition variable with it) before its wake-up is given.
        for (GroupedWrite* w : group) {
            w->done = true;
            if (w != &mine) w->wake.notify_one();
        }
        if (!waiting_.empty()) waiting_.front()->wake.notify_one();
    }
    if (mine.error) std::rethrow_exception(mine.error);
}

void Database::runGroup(std::vector<GroupedWrite*>& group) {
    std::optional<Lease> c;
    bool begun = false;
    try {
        c.emplace(*this);
        begin(**c, true);
        begun = true;
        for (GroupedWrite* w : group) {
            savepoint(**c);
            try {
                (*w->work)(**c);
                releaseSavepoint(**c);
            } catch (...) {
                // Only this request's changes go; the others stay in the group.
                w->error = std::current_exception();
                rollbackSavepoint(**c);
            }
        }
        commit(**c);
        if (observer_) observer_->groupCommitted(group.size());
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        for (GroupedWrite* w : group) {
            if (!w->error) w->error = failure;
        }
        if (begun && c) {
            try {
                rollback(**c);
            } catch (...) {
                c->discard();
            }
        }
    }
}

Rows Database::run(const std::string& sql, const std::vector<Param>& params) {
    Rows rows;
    if (sql.compare(0, 6, "SELECT") != 0) {
        transact(true, [&](Connection& c) { rows = c.run(sql, params); });
        return rows;
    }
    struct Timed {
        DbObserver* observer;
        std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
        ~Timed() {
            if (observer) {
                std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
                observer->transactionDone(false, took.count());
            }
        }
    } timed{observer_};
    Lease c(*this);
    try {
        rows = (*c).run(sql, params);
    } catch (const DbError& e) {
        if (e.kind() != DbError::Kind::Unavailable || !c.reused() || (*c).usable() || (*c).gaveUp()) throw;
        // As for a transaction's BEGIN: an idle connection that died with a
        // restart of the database; a read is safe to ask again.
        c.renew();
        rows = (*c).run(sql, params);
    }
    return rows;
}

std::unique_ptr<Database> Database::open(const std::string& url) {
    // The prefix is cut off and the rest is the path: "sqlite:game.db" opens "game.db". A postgres
    // URL is passed on whole.
    if (url.compare(0, 7, "sqlite:") == 0) {
        std::string path = url.substr(7);
        if (path.empty()) throw DbError(DbError::Kind::Other, "--db sqlite: needs a file path");
        return std::make_unique<SqliteDatabase>(path);
    }
    if (url.compare(0, 13, "postgresql://") == 0 || url.compare(0, 11, "postgres://") == 0) {
        return std::make_unique<PostgresDatabase>(url);
    }
    throw DbError(DbError::Kind::Other, "--db takes sqlite:PATH or postgresql://...");
}

}  // namespace server
