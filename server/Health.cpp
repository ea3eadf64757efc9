#include "server/Health.h"

#include "server/Service.h"

namespace server {

bool databaseAnswers(Database& db) {
    // A pooled connection broken by a restart of the database is swapped
    // for a fresh one by the transaction itself; one try says it all.
    try {
        // SELECT 1 would not touch an SQLite file at all; this reads it.
        db.run("SELECT COUNT(*) FROM schema_version");
        return true;
    } catch (const DbError&) {
        return false;
    }
}

void Service::healthz(const http::Request&, http::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_content("ok\n", "text/plain; charset=utf-8");
}

void Service::readyz(const http::Request&, http::Response& res) {
    res.set_header("Cache-Control", "no-store");
    if (databaseAnswers(store_.database())) {
        res.set_content("ready\n", "text/plain; charset=utf-8");
    } else {
        res.status = 503;
        res.set_content("the database does not answer\n", "text/plain; charset=utf-8");
    }
}

}  // namespace server
