#include "server/PostgresDatabase.h"

#include <libpq-fe.h>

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

DbError errorOf(PGresult* res, PGconn* conn) {
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
    DbError::Kind kind = DbError::Kind::Other;
    if (state && std::string(state) == "23505") kind = DbError::Kind::Unique;
    if (state && (std::string(state) == "40001" || std::string(state) == "40P01")) kind = DbError::Kind::Busy;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return DbError(kind, message);
}

class PostgresConnection : public Connection {
public:
    explicit PostgresConnection(const std::string& url) {
        conn_ = PQconnectdb(url.c_str());
        if (PQstatus(conn_) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            while (!message.empty() && message.back() == '\n') message.pop_back();
            throw DbError(DbError::Kind::Other, "cannot connect to PostgreSQL: " + message);
        }
        script("SET client_min_messages = warning");
    }

    ~PostgresConnection() override { PQfinish(conn_); }

    void script(const std::string& sql) override {
        PGresult* res = PQexec(conn_, sql.c_str());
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
        PGresult* res = PQexecPrepared(conn_, name.c_str(), static_cast<int>(params.size()), values.data(),
                                       lengths.data(), formats.data(), 0);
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

    bool usable() const override { return PQstatus(conn_) == CONNECTION_OK; }

private:
    const std::string& prepared(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second;
        std::string name = "k" + std::to_string(statements_.size() + 1);
        PGresult* res = PQprepare(conn_, name.c_str(), numbered(sql).c_str(), 0, nullptr);
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            DbError error = errorOf(res, conn_);
            PQclear(res);
            throw DbError(error.kind(), std::string(error.what()) + " in: " + sql);
        }
        PQclear(res);
        return statements_.emplace(sql, name).first->second;
    }

    PGconn* conn_ = nullptr;
    std::map<std::string, std::string> statements_;
};

}  // namespace

PostgresDatabase::PostgresDatabase(std::string url) : url_(std::move(url)) {}

std::unique_ptr<Connection> PostgresDatabase::connect() { return std::make_unique<PostgresConnection>(url_); }

void PostgresDatabase::begin(Connection& c, bool) { c.script("BEGIN"); }
void PostgresDatabase::commit(Connection& c) { c.script("COMMIT"); }
void PostgresDatabase::rollback(Connection& c) { c.script("ROLLBACK"); }

}  // namespace server
