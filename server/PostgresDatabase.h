// PostgreSQL back end through libpq. Several server processes may share one
// database; nothing here keeps state another process would need. A
// database that goes away costs a request a few seconds at most, and the
// pool connects anew by itself once it is back.
#pragma once

#include <atomic>

#include "server/Database.h"

namespace server {

class PostgresDatabase : public Database {
public:
    explicit PostgresDatabase(std::string url);
    Dialect dialect() const override { return Dialect::Postgres; }
    void limitStatements(int seconds) override;

protected:
    std::unique_ptr<Connection> connect() override;
    void begin(Connection& c, bool write) override;
    void commit(Connection& c) override;
    void rollback(Connection& c) override;

private:
    std::string url_;
    std::atomic<int> statementSeconds_{0};
};

}  // namespace server
