// SQLite back end: one file, write-ahead log, every commit synced to disk.
#pragma once

#include "server/Database.h"

namespace server {

class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path);
    Dialect dialect() const override { return Dialect::Sqlite; }

protected:
    std::unique_ptr<Connection> connect() override;
    void begin(Connection& c, bool write) override;
    void commit(Connection& c) override;
    void rollback(Connection& c) override;
    bool groupsWrites() const override { return true; }
    void savepoint(Connection& c) override;
    void releaseSavepoint(Connection& c) override;
    void rollbackSavepoint(Connection& c) override;

private:
    std::string path_;
};

}  // namespace server
