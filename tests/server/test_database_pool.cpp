// The connection pool's bound: a transaction that finds every connection
// busy waits a little and then fails as Unavailable, instead of opening one
// more than allowed or queueing for ever.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ServerHarness.h"
#include "server/Database.h"

namespace servertest {
namespace {

using server::Database;
using server::DbError;

TEST(DatabasePool, ATransactionFindingEveryConnectionBusyFailsAsUnavailableAndTheNextOneGetsIn) {
    TempDir dir;
    std::unique_ptr<Database> db = Database::open("sqlite:" + dir.path() + "pool.db");
    db->run("CREATE TABLE t (v INTEGER)");
    db->limitConnections(1, std::chrono::milliseconds(100));

    std::promise<void> holding;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::thread holder([&] {
        db->transact(false, [&](server::Connection& c) {
            c.run("SELECT COUNT(*) FROM t");
            holding.set_value();
            released.wait();
        });
    });
    holding.get_future().wait();

    DbError::Kind kind = DbError::Kind::Other;
    bool failed = false;
    try {
        db->run("SELECT COUNT(*) FROM t");
    } catch (const DbError& e) {
        failed = true;
        kind = e.kind();
    }
    release.set_value();
    holder.join();
    EXPECT_TRUE(failed) << "a second connection was opened past the limit";
    EXPECT_EQ(kind, DbError::Kind::Unavailable);

    // The connection given back serves the next transaction, again and again.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(db->run("SELECT COUNT(*) FROM t").integer(0, 0), 0);
}

}  // namespace
}  // namespace servertest
