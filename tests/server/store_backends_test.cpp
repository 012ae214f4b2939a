// The store on each database: what the drivers make of a statement and of a
// database's name, transactions that meet at the same moment, and a pool
// whose connections the database server dropped. The PostgreSQL cases run
// on a database of their own on the server PEMVARO_TEST_PG_URI names (the
// URI of its maintenance database), and are skipped without one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "databases.h"
#include "db.h"
#include "store.h"

namespace pemvaro::server {
namespace {

TEST(DatabaseTargets, ShownWithoutTheirPassword)
{
    const struct {
        const char* target;
        const char* shown;
    } cases[] = {
        {"/var/lib/pemvaro/pemvaro.db", "/var/lib/pemvaro/pemvaro.db"},
        {"postgresql://shop@db.example/pemvaro", "postgresql://shop@db.example/pemvaro"},
        {"postgresql://shop:s3cret@db.example:5433/pemvaro", "postgresql://shop:***@db.example:5433/pemvaro"},
        {"postgres://shop:p@ss@db.example/pemvaro", "postgres://shop:***@db.example/pemvaro"},
        {"postgresql://db.example/pemvaro?user=shop&password=s3cret&sslmode=require",
            "postgresql://db.example/pemvaro?user=shop&password=***&sslmode=require"},
        {"postgresql:///pemvaro?password=s3cret", "postgresql:///pemvaro?password=***"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db::shown(c.target), c.shown) << c.target;
        EXPECT_EQ(db::is_postgres(c.target), std::string(c.target).rfind("postgres", 0) == 0) << c.target;
    }
}

TEST(DatabaseTargets, PlaceholdersNumberedOutsideQuotes)
{
    const struct {
        const char* sql;
        const char* numbered;
        int params;
    } cases[] = {
        {"SELECT 1", "SELECT 1", 0},
        {"UPDATE t SET a = ?2 WHERE b = ?1 AND c = ?2", "UPDATE t SET a = $2 WHERE b = $1 AND c = $2", 2},
        {"SELECT ? + ?", "SELECT $1 + $2", 2},
        {"SELECT '?1', \"a?b\" FROM t WHERE x = ?12", "SELECT '?1', \"a?b\" FROM t WHERE x = $12", 12},
        {"SELECT 'it''s ?' || ?1", "SELECT 'it''s ?' || $1", 1},
    };
    for (const auto& c : cases) {
        int params = -1;
        EXPECT_EQ(db::postgres_placeholders(c.sql, params), c.numbered) << c.sql;
        EXPECT_EQ(params, c.params) << c.sql;
    }
}

enum class Backend { sqlite, postgres };

// A new, empty database of the backend for one test, removed after it.
class BackendTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        static std::atomic<int> counter{0};
        const std::string name = "pemvaro_store_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
        if (GetParam() == Backend::sqlite) {
            folder_ = std::filesystem::temp_directory_path() / name;
            std::filesystem::create_directories(folder_);
            target_ = (folder_ / "store.db").string();
            return;
        }
        if (!test::on_postgres()) GTEST_SKIP() << "PEMVARO_TEST_PG_URI names no PostgreSQL server";
        target_ = test::create_pg_database();
        on_server_ = true;
    }
    void TearDown() override
    {
        if (on_server_) test::drop_pg_database(target_);
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
    }

    // A code with `amount` fen to withdraw and an open payout of it.
    void open_payout(Store& store, const std::string& code, std::int64_t amount)
    {
        store.add_mall_purchase(code, "O-" + code, "", 100, amount);
        ASSERT_EQ(store.confirm(code).amount, amount);
        ASSERT_TRUE(store.withdraw(code, code + "@example.com", {1'000'000, 0}));
    }

    std::string target_;
    bool on_server_ = false;
    std::filesystem::path folder_;
};

// Runs `work(i)` on `n` threads that start together.
template <class Work> void at_once(int n, Work work)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < n) std::this_thread::yield();
            try {
                work(i);
            } catch (const std::exception& e) {
                ADD_FAILURE() << "thread " << i << ": " << e.what();
            }
        });
    for (auto& t : threads) t.join();
}

// Exports on several connections at once: every open payout lands in one
// batch only, and the batches' files say what was committed.
TEST_P(BackendTest, SimultaneousExportsBatchEachPayoutOnce)
{
    Store first(target_);
    for (int i = 0; i < 6; ++i) open_payout(first, "70000000000" + std::to_string(i), 100 + i);
    constexpr int kExports = 6;
    std::vector<std::optional<Batch>> batches(kExports);
    std::vector<std::optional<Batch>> last_written(kExports);
    at_once(kExports, [&](int i) {
        Store store(target_);
        batches[i] = store.export_batch([&](const Batch& b) { last_written[i] = b; });
    });
    int exported = 0;
    for (int i = 0; i < kExports; ++i) {
        if (!batches[i]) continue;
        ++exported;
        EXPECT_EQ(batches[i]->lines.size(), 6u);
        EXPECT_EQ(batches[i]->total, 100 + 101 + 102 + 103 + 104 + 105);
        ASSERT_TRUE(last_written[i]);
        EXPECT_EQ(last_written[i]->id, batches[i]->id);
    }
    EXPECT_EQ(exported, 1);
    EXPECT_FALSE(first.export_batch([](const Batch&) { FAIL() << "nothing is open"; }));
}

// One order report imported on several connections at once: each order is
// recorded and credited once.
TEST_P(BackendTest, SimultaneousImportsOfOneReportCreditOnce)
{
    Store first(target_);
    const std::string code = "700000000042";
    std::vector<OrderLine> report;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t click = first.record_click(code, "item", 520001);
        OrderLine line;
        line.line = i + 2;
        line.order_no = "N" + std::to_string(i);
        line.sub_id = click;
        line.item_id = 520001;
        line.item_name = "大衣";
        line.paid = 10000;
        line.commission = 1000;
        line.status = OrderStatus::settled;
        line.time = "2026-05-01 10:00:00";
        report.push_back(line);
    }
    constexpr int kImports = 6;
    std::vector<std::size_t> changed(kImports);
    at_once(kImports, [&](int i) {
        Store store(target_);
        changed[i] = store.import_orders(report, 80, false).changes.size();
    });
    std::size_t total = 0;
    for (auto n : changed) {
        EXPECT_TRUE(n == 0 || n == report.size()) << n;
        total += n;
    }
    EXPECT_EQ(total, report.size());
    EXPECT_EQ(first.payouts(code).withdrawable, 5 * 800);
    std::size_t rows = 0;
    const PageTotal list = first.market_page(code, 1, [&rows](const MarketRow&) { ++rows; });
    EXPECT_EQ(list.total, 5);
    EXPECT_EQ(rows, 5u);
}

// After the server dropped every connection (a restart), the request that
// meets a dead one fails, and the next one gets a new connection.
TEST_P(BackendTest, PoolReplacesConnectionsTheServerDropped)
{
    if (GetParam() == Backend::sqlite) GTEST_SKIP() << "a database file has no server to restart";
    StorePool pool(target_, 4);
    {
        // Three connections idle in the pool.
        auto a = pool.acquire();
        auto b = pool.acquire();
        auto c = pool.acquire();
        a->set_notice({"有公告", ""});
        b->notice();
        c->notice();
    }
    ASSERT_NO_THROW(test::sql_exec(target_,
        "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE datname = current_database() AND "
        "pid <> pg_backend_pid()"));
    EXPECT_THROW(pool.acquire()->notice(), StoreError);
    const auto n = pool.acquire()->notice();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->message, "有公告");
}

INSTANTIATE_TEST_SUITE_P(Databases, BackendTest, ::testing::Values(Backend::sqlite, Backend::postgres),
    [](const auto& info) { return info.param == Backend::sqlite ? "SQLite" : "PostgreSQL"; });

} // namespace
} // namespace pemvaro::server
