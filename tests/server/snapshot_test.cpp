// Lists read from a snapshot shared by consecutive reads of one connection:
// what may be stale, for how long, and what never is.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "databases.h"
#include "in_process.h"

namespace pemvaro::server::test {
namespace {

using namespace std::chrono_literals;

const std::string kCode = "123456789012";
const std::string kMallList = "action=getmalllist&code=" + kCode + "&page=1";

class SharedSnapshotTest : public InProcessTest {
protected:
    // The service again, on a pool whose reads share snapshots for `bound`.
    void share_snapshots(std::chrono::milliseconds bound, std::size_t connections = 8)
    {
        service.reset();
        pool.reset();
        pool.emplace(dir.db(), connections, bound);
        service.emplace(*pool, options());
    }
    // A mall purchase for kCode, added by another process.
    void add_elsewhere(const std::string& order)
    {
        const auto r = run_command({"purchase", "add", "--db", dir.db(), "--code", kCode, "--order", order, "--price",
                                       "100", "--amount", "5", "--time", "2024-01-02 10:00:00"},
            dir.path());
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    // The list as it is read now, waiting a bounded while for `order` to
    // appear in it.
    std::string list_once_showing(const std::string& order)
    {
        std::string list;
        for (int i = 0; i < 500; ++i) {
            list = body(kMallList);
            if (list.find(order + ",") != std::string::npos) break;
            std::this_thread::sleep_for(10ms);
        }
        return list;
    }
};

// However long a snapshot may live, a write committed by this process (an
// admin command in it, or the service itself on another connection) is in
// the next list read.
TEST_F(SharedSnapshotTest, ListsShowWritesOfThisProcessAtOnce)
{
    PEMVARO_SQLITE_ONLY("snapshots are shared on SQLite only");
    share_snapshots(1h);
    EXPECT_EQ(body(kMallList), "0");
    admin({"purchase", "add", "--code", kCode, "--order", "DD1", "--price", "100", "--amount", "5", "--time",
        "2024-01-02 10:00:00"});
    EXPECT_EQ(body(kMallList), "DD1,2024-01-02 10:00:00,100,5,待确认,0|1");
    EXPECT_NE(admin({"confirm", "--code", kCode}).find("confirmed 1 purchases"), std::string::npos);
    EXPECT_EQ(body(kMallList), "DD1,2024-01-02 10:00:00,100,5,已确认,1|1");
    // The service's own write on another connection of the pool, while the
    // connection that read last keeps its snapshot: a registration takes
    // the code's records to the new account's code.
    {
        auto reading = pool->acquire_reading();
        EXPECT_EQ(body("action=reg&username=alice&password=secret1&code=" + kCode), "0");
    }
    EXPECT_EQ(body(kMallList), "0");
}

// A change committed by another process shows within the bound.
TEST_F(SharedSnapshotTest, ChangesOfAnotherProcessShowWithinTheBound)
{
    PEMVARO_SQLITE_ONLY("snapshots are shared on SQLite only");
    share_snapshots(10ms);
    EXPECT_EQ(body(kMallList), "0");
    add_elsewhere("DD2");
    EXPECT_EQ(list_once_showing("DD2"), "DD2,2024-01-02 10:00:00,100,5,待确认,0|1");
}

// Within the bound, a list is read from the snapshot of the list before:
// the sharing is in effect (a commit of another process moves no write
// generation here).
TEST_F(SharedSnapshotTest, ListsShareTheirSnapshotWithinTheBound)
{
    PEMVARO_SQLITE_ONLY("snapshots are shared on SQLite only");
    share_snapshots(1h, 1);
    EXPECT_EQ(body(kMallList), "0");
    add_elsewhere("DD5");
    EXPECT_EQ(body(kMallList), "0");
    share_snapshots(0ms, 1);
    EXPECT_EQ(body(kMallList), "DD5,2024-01-02 10:00:00,100,5,待确认,0|1");
}

// An idle connection does not keep its snapshot past the bound, which would
// keep the write-ahead log from being copied back into the database.
TEST_F(SharedSnapshotTest, IdleConnectionsLetCheckpointsThrough)
{
    PEMVARO_SQLITE_ONLY("snapshots are shared on SQLite only");
    share_snapshots(10ms);
    sql_exec(dir.db(), "CREATE TABLE scratch (x INTEGER); INSERT INTO scratch VALUES (1)");
    EXPECT_EQ(body(kMallList), "0");
    sql_exec(dir.db(), "INSERT INTO scratch VALUES (2)");
    // No traffic from here on. The checkpoint waits up to 5 s for readers.
    std::string busy;
    for (int i = 0; i < 3 && busy != "0"; ++i) busy = sql_value(dir.db(), "PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(busy, "0");
}

// The connection that read from a snapshot writes afterwards, after another
// process committed: the write does not run inside the old snapshot.
TEST_F(SharedSnapshotTest, WritesNeverRunInsideASnapshot)
{
    PEMVARO_SQLITE_ONLY("snapshots are shared on SQLite only");
    share_snapshots(1h, 1);
    admin({"purchase", "add", "--code", kCode, "--order", "DD3", "--price", "100", "--amount", "5"});
    admin({"confirm", "--code", kCode});
    for (const std::string mail : {"alice@example.com", "bob@example.com"}) {
        EXPECT_NE(body(kMallList).find("DD3,"), std::string::npos);
        add_elsewhere("X" + mail.substr(0, 3));
        EXPECT_EQ(body("action=editmail&mail=" + mail + "&code=" + kCode), "1");
    }
    EXPECT_EQ(body("action=tixian&mail=alice@example.com&code=" + kCode), "1");
    EXPECT_EQ(body("action=tixian&mail=alice@example.com&code=" + kCode), "0");
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM payouts"), "1");
    // Every purchase is in the list now: the writes ended the snapshot.
    EXPECT_NE(body(kMallList).find("|3"), std::string::npos);
}

// PostgreSQL reads as before: whatever the bound, a change committed
// elsewhere is in the very next list.
TEST_F(SharedSnapshotTest, PostgresReadsAreAlwaysFresh)
{
    if (!on_postgres()) GTEST_SKIP() << "PostgreSQL only";
    share_snapshots(1h);
    EXPECT_EQ(body(kMallList), "0");
    add_elsewhere("DD4");
    EXPECT_EQ(body(kMallList), "DD4,2024-01-02 10:00:00,100,5,待确认,0|1");
}

} // namespace
} // namespace pemvaro::server::test
