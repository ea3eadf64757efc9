#include "server/Database.h"

#include <chrono>
#include <cstdlib>

#include "server/PostgresDatabase.h"
#include "server/SqliteDatabase.h"

namespace server {

const std::string& Rows::text(size_t row, size_t col) const {
    static const std::string empty;
    const auto& cell = rows_.at(row).at(col);
    return cell ? *cell : empty;
}

int64_t Rows::integer(size_t row, size_t col) const {
    const auto& cell = rows_.at(row).at(col);
    if (!cell) return 0;
    return std::strtoll(cell->c_str(), nullptr, 10);
}

std::unique_ptr<Connection> Database::lease() {
    {
        std::lock_guard<std::mutex> lock(poolMutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    return connect();
}

void Database::giveBack(std::unique_ptr<Connection> c) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (!c->usable()) {
        // The database went away: the idle connections of before are as
        // dead as this one, and each would fail a request to find out.
        idle_.clear();
        return;
    }
    idle_.push_back(std::move(c));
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
    std::unique_ptr<Connection> c = lease();
    bool begun = false;
    try {
        begin(*c, write);
        begun = true;
        work(*c);
        commit(*c);
    } catch (...) {
        if (begun) {
            try {
                rollback(*c);
            } catch (...) {
                c.reset();  // a connection that cannot roll back is not reused
            }
        }
        if (c) giveBack(std::move(c));
        throw;
    }
    giveBack(std::move(c));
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
            groupDone_.wait(lock);
            continue;
        }
        groupRunning_ = true;
        std::vector<GroupedWrite*> group;
        group.swap(waiting_);
        lock.unlock();
        runGroup(group);
        lock.lock();
        for (GroupedWrite* w : group) w->done = true;
        groupRunning_ = false;
        groupDone_.notify_all();
    }
    if (mine.error) std::rethrow_exception(mine.error);
}

void Database::runGroup(std::vector<GroupedWrite*>& group) {
    std::unique_ptr<Connection> c;
    bool begun = false;
    try {
        c = lease();
        begin(*c, true);
        begun = true;
        for (GroupedWrite* w : group) {
            savepoint(*c);
            try {
                (*w->work)(*c);
                releaseSavepoint(*c);
            } catch (...) {
                // Only this request's changes go; the others stay in the group.
                w->error = std::current_exception();
                rollbackSavepoint(*c);
            }
        }
        commit(*c);
        if (observer_) observer_->groupCommitted(group.size());
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        for (GroupedWrite* w : group) {
            if (!w->error) w->error = failure;
        }
        if (begun && c) {
            try {
                rollback(*c);
            } catch (...) {
                c.reset();
            }
        }
    }
    if (c) giveBack(std::move(c));
}

Rows Database::run(const std::string& sql, const std::vector<Param>& params) {
    Rows rows;
    transact(sql.compare(0, 6, "SELECT") != 0, [&](Connection& c) { rows = c.run(sql, params); });
    return rows;
}

std::unique_ptr<Database> Database::open(const std::string& url) {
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
