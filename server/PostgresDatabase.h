// PostgreSQL back end through libpq. Several server processes may share one
// database; nothing here keeps state another process would need.
#pragma once

#include "server/Database.h"

namespace server {

class PostgresDatabase : public Database {
public:
    explicit PostgresDatabase(std::string url);
    Dialect dialect() const override { return Dialect::Postgres; }

protected:
    std::unique_ptr<Connection> connect() override;
    void begin(Connection& c, bool write) override;
    void commit(Connection& c) override;
    void rollback(Connection& c) override;

private:
    std::string url_;
};

}  // namespace server
