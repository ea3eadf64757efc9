#include "server/PostgresDatabase.h"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <map>

namespace server {
namespace {

constexpr Oid kByteaOid = 17;

// '?' placeholders become $1, $2, ... ; our SQL never has '?' inside a literal.
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (char ch : sql) {
        if (ch == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out += ch;
        }
    }
    return out;
}

// Failures that say nothing about the request, only that the database is
// away or slow for now: a lost link (class 08), a server shutting down or
// starting up (57P01-57P03), all its connections taken (53300), a
// statement or lock wait cut short by our time-outs (57014, 55P03).
bool unavailableState(const std::string& state) {
    return state.compare(0, 2, "08") == 0 || state == "57P01" || state == "57P02" || state == "57P03" ||
           state == "53300" || state == "57014" || state == "55P03";
}

DbError errorOf(PGresult* res, PGconn* conn) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
    DbError::Kind kind = DbError::Kind::Other;
    if (state && std::string(state) == "23505") kind = DbError::Kind::Unique;
    if (state && (std::string(state) == "40001" || std::string(state) == "40P01")) kind = DbError::Kind::Busy;
    if ((state && unavailableState(state)) || PQstatus(conn) != CONNECTION_OK)
        kind = DbError::Kind::Unavailable;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return DbError(kind, message);
}

class PostgresConnection : public Connection {
public:
    // `seconds` bounds each statement (0: unbounded): PostgreSQL cancels it
    // when it runs that long, and we give up on a server that does not even
    // say so a second later (stopped, or its host gone).
    PostgresConnection(const std::string& url, int seconds)
        : wait_(seconds > 0 ? std::chrono::seconds(seconds + 1) : std::chrono::seconds(0)) {
        // Defaults first: whatever the URL says wins over them. A server that
        // takes the connection but never answers costs a few seconds, not a
        // worker for good; dead peers are found out by keepalives.
        std::string timeout = std::to_string(seconds > 0 ? std::max(seconds, 2) : 10);
        const char* keys[] = {
            "connect_timeout", "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
            "dbname",          nullptr};
        const char* values[] = {timeout.c_str(), "1", "5", "2", "3", url.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            throw DbError(DbError::Kind::Unavailable, "cannot connect to PostgreSQL: " + message);
        }
        try {
            script("SET client_min_messages = warning");
            if (seconds > 0) {
                std::string ms = std::to_string(seconds * 1000);
                script("SET statement_timeout = " + ms + "; SET lock_timeout = " + ms +
                       "; SET idle_in_transaction_session_timeout = " + std::to_string(seconds * 4000));
            }
        } catch (...) {
            // No destructor runs for a half-made connection.
            PQfinish(conn_);
            throw;
        }
    }

    ~PostgresConnection() override { PQfinish(conn_); }

    void script(const std::string& sql) override {
        if (!PQsendQuery(conn_, sql.c_str())) throw errorOf(nullptr, conn_);
        PGresult* res = answer();
        ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            DbError error = errorOf(res, conn_);
            PQclear(res);
            throw error;
        }
        PQclear(res);
    }

    Rows run(const std::string& sql, const std::vector<Param>& params) override {
        const std::string& name = prepared(sql);
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size());
        std::vector<int> formats(params.size());
        std::vector<std::string> texts(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& p = params[i];
            switch (p.type) {
                case Param::Type::Null:
                    values[i] = nullptr;
                    break;
                case Param::Type::Int:
                    texts[i] = std::to_string(p.integer);
                    values[i] = texts[i].c_str();
                    break;
                case Param::Type::Text:
                    values[i] = p.bytes.c_str();
                    break;
                case Param::Type::Blob:
                    values[i] = p.bytes.data();
                    lengths[i] = static_cast<int>(p.bytes.size());
                    formats[i] = 1;
                    break;
            }
        }
        if (!PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(),
                                 lengths.data(), formats.data(), 0)) {
            throw errorOf(nullptr, conn_);
        }
        PGresult* res = answer();
        ExecStatusType status = PQresultStatus(res);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            DbError error = errorOf(res, conn_);
            PQclear(res);
            throw error;
        }
        Rows rows;
        int columns = PQnfields(res);
        for (int r = 0; r < PQntuples(res); ++r) {
            Rows::Row row(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(res, r, c)) continue;
                const char* text = PQgetvalue(res, r, c);
                if (PQftype(res, c) == kByteaOid) {
                    size_t size = 0;
                    unsigned char* raw = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
                    row[static_cast<size_t>(c)] = std::string(reinterpret_cast<char*>(raw), size);
                    PQfreemem(raw);
                } else {
                    row[static_cast<size_t>(c)] =
                        std::string(text, static_cast<size_t>(PQgetlength(res, r, c)));
                }
            }
            rows.add(std::move(row));
        }
        const char* tuples = PQcmdTuples(res);
        rows.affected = tuples && *tuples ? std::stoll(tuples) : 0;
        PQclear(res);
        return rows;
    }

    bool usable() const override { return !abandoned_ && PQstatus(conn_) == CONNECTION_OK; }
    bool gaveUp() const override { return abandoned_; }

private:
    // The outcome of what was sent: the first error, else the last result.
    // Waits on the socket, never longer than the statement's bound.
    PGresult* answer() {
        auto deadline = std::chrono::steady_clock::now() + wait_;
        PGresult* kept = nullptr;
        for (;;) {
            while (PQisBusy(conn_)) {
                int timeout = -1;
                if (wait_.count() > 0) {
                    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        PQclear(kept);
                        // Its answer may still come; the connection is out of step for good.
                        abandoned_ = true;
                        throw DbError(DbError::Kind::Unavailable, "PostgreSQL did not answer in time");
                    }
                    timeout = static_cast<int>(left.count());
                }
                pollfd watch{PQsocket(conn_), POLLIN, 0};
                if (poll(&watch, 1, timeout) < 0 && errno != EINTR) {
                    PQclear(kept);
                    abandoned_ = true;
                    throw DbError(DbError::Kind::Unavailable, "cannot wait for PostgreSQL's answer");
                }
                if (!PQconsumeInput(conn_)) {
                    PQclear(kept);
                    throw errorOf(nullptr, conn_);
                }
            }
            PGresult* res = PQgetResult(conn_);
            if (!res) break;
            bool failed =
                kept && PQresultStatus(kept) != PGRES_COMMAND_OK && PQresultStatus(kept) != PGRES_TUPLES_OK;
            if (failed) {
                PQclear(res);
            } else {
                PQclear(kept);
                kept = res;
            }
        }
        return kept;
    }

    const std::string& prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        std::string name = "k" + std::to_string(statements_.size() + 1);
        if (!PQsendPrepare(conn_, name.c_str(), numbered(sql).c_str(), 0, nullptr))
            throw errorOf(nullptr, conn_);
        PGresult* res = answer();
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            DbError error = errorOf(res, conn_);
            PQclear(res);
            throw DbError(error.kind(), std::string(error.what()) + " in: " + sql);
        }
        PQclear(res);
        return statements_.emplace(sql, name).first->second;
    }

    PGconn* conn_ = nullptr;
    std::chrono::milliseconds wait_;
    bool abandoned_ = false;
    std::map<std::string, std::string> statements_;
};

}  // namespace

PostgresDatabase::PostgresDatabase(std::string url) : url_(std::move(url)) {}

std::unique_ptr<Connection> PostgresDatabase::connect() {
    return std::make_unique<PostgresConnection>(url_, statementSeconds_.load());
}

void PostgresDatabase::limitStatements(int seconds) {
    statementSeconds_ = seconds;
    dropIdle();
}

// The write flag has no effect here: both kinds of transaction start with a plain BEGIN.
void PostgresDatabase::begin(Connection& c, bool) { c.script("BEGIN"); }
void PostgresDatabase::commit(Connection& c) { c.script("COMMIT"); }
void PostgresDatabase::rollback(Connection& c) { c.script("ROLLBACK"); }

}  // namespace server
