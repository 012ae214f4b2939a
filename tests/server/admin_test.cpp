// The admin command line: success paths are covered with the exchanges;
// here its refusals, idempotence and the database it leaves behind.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "databases.h"
#include "in_process.h"

namespace pemvaro::server::test {
namespace {

bool one_line(const std::string& text)
{
    return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
}

std::string pragma(const std::string& db, const char* sql)
{
    return sql_value(db, sql);
}

// The schema version: SQLite keeps it in the file's header, PostgreSQL in a
// table's one row.
std::string schema_version(const std::string& db)
{
    return sql_value(db, on_postgres() ? "SELECT version FROM schema_version" : "PRAGMA user_version");
}

using AdminTest = InProcessTest;

TEST_F(AdminTest, RefusalsExitNonZeroWithOneLine)
{
    const std::string db = dir.db();
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::acceptor taken(ioc, {net::ip::make_address("127.0.0.1"), 0});
    const auto taken_port = std::to_string(taken.local_endpoint().port());
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"nosuch"},
        {"serve"},
        {"serve", "--db", db, "--listen", "127.0.0.1"},
        {"serve", "--db", db, "--listen", "localhost:99999"},
        {"serve", "--db", db, "--threads", "0"},
        {"serve", "--db", db, "--public-base", "ftp://x"},
        {"serve", "--db", db, "--listen", "127.0.0.1:" + taken_port}, // port taken
        {"demo", "--db", (dir.path() / "no" / "such" / "dir.db").string()},
        {"item", "add", "--db", db, "--id", "x", "--name", "n", "--price", "1", "--ratio", "5"},
        {"item", "add", "--db", db, "--id", "1", "--name", "n", "--price", "1", "--ratio", "0"},
        {"item", "add", "--db", db, "--id", "1", "--name", "n", "--price", "1", "--ratio", "100.5"},
        {"item", "add", "--db", db, "--id", "1", "--name", "n", "--price", "1.999", "--ratio", "5"},
        {"item", "add", "--db", db, "--id", "1", "--name", "", "--price", "1", "--ratio", "5"},
        {"item", "add", "--db", db, "--id", "1", "--name", "n", "--price", "1"},
        {"item", "remove", "--db", db, "--id", "424242"},
        {"confirm", "--db", db, "--code", "1'2"},
        {"confirm", "--db", db, "--code", "1", "--bogus", "x"},
        {"confirm", "--db", db, "--code"},
        {"notice", "set", "--db", db, "--text", "a|b"},
        {"notice", "set", "--db", db, "--text", "ok", "--link", "javascript:alert(1)"},
        {"mall", "add", "--db", db, "--kind", "x4", "--name", "m", "--url", "https://m.example/"},
        {"mall", "add", "--db", db, "--kind", "4", "--name", "m", "--url", "https://m.example/a b"},
        {"purchase", "add", "--db", db, "--code", "1", "--order", "o", "--price", "-1", "--amount", "1"},
        {"payout", "paid", "--db", db},
    };
    for (const auto& args : cases) {
        const auto r = cmd(args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_NE(r.exit_code, 0) << shown;
        EXPECT_TRUE(one_line(r.err)) << shown << "-> " << r.err;
        EXPECT_EQ(r.err.rfind("pemvaro-server: ", 0), 0u) << r.err;
    }
    // None of them changed what the service answers.
    EXPECT_EQ(body("action=getshopinfo&urlstr=item.htm?id=1&code=1"), "");
    EXPECT_EQ(body("action=checklog").rfind("欢迎", 0), 0u);

    const auto help = cmd({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("pemvaro-server serve --db FILE"), std::string::npos);
}

// A database server that cannot be reached or refuses the password: one
// line, naming the database without its password.
TEST_F(AdminTest, UnreachableDatabaseIsOneLineWithoutThePassword)
{
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::socket bound(ioc); // bound, never listening: connections are refused
    bound.open(net::ip::tcp::v4());
    bound.bind({net::ip::make_address("127.0.0.1"), 0});
    const std::string port = std::to_string(bound.local_endpoint().port());
    std::vector<std::string> targets = {
        "postgresql://pemvaro:s3cretPW@127.0.0.1:" + port + "/shop",
        "postgres://127.0.0.1:" + port + "/shop?user=pemvaro&password=s3cretPW",
    };
    if (on_postgres()) {
        // The test server itself, with a wrong password.
        std::string wrong = dir.db();
        const auto at = wrong.find('@');
        wrong.replace(wrong.rfind(':', at) + 1, at - wrong.rfind(':', at) - 1, "s3cretPW");
        targets.push_back(wrong);
    }
    for (const auto& target : targets) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"confirm", "--db", target, "--code", "1"},
                 std::vector<std::string>{"serve", "--db", target, "--listen", "127.0.0.1:0"}}) {
            const auto r = run_command(args, dir.path());
            EXPECT_EQ(r.exit_code, 1) << args[0] << " " << target;
            EXPECT_TRUE(one_line(r.err)) << r.err;
            EXPECT_EQ(r.err.rfind("pemvaro-server: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("s3cretPW"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("127.0.0.1"), std::string::npos) << "the database is named: " << r.err;
        }
    }
}

TEST_F(AdminTest, DemoIsIdempotentAndDatabaseIsMigratedWal)
{
    const std::string malls = get("/malllistsoft.aspx?kind=&code=1").body;
    const std::string items = body("action=getshopinfo&urlstr=item.htm?id=520005&code=1");
    admin({"demo"});
    admin({"demo"});
    EXPECT_EQ(get("/malllistsoft.aspx?kind=&code=1").body, malls);
    EXPECT_EQ(body("action=getshopinfo&urlstr=item.htm?id=520005&code=1"), items);

    admin({"item", "add", "--id", "520005", "--name", "安踏 跑步鞋", "--price", "199.5", "--ratio", "10"});
    EXPECT_EQ(split(body("action=getshopinfo&urlstr=item.htm?id=520005&code=1"), ',').at(2), "199.5");
    admin({"item", "remove", "--id", "520005"});
    EXPECT_EQ(body("action=getshopinfo&urlstr=item.htm?id=520005&code=1"), "");

    EXPECT_EQ(schema_version(dir.db()), "5");
    if (!on_postgres()) {
        EXPECT_EQ(pragma(dir.db(), "PRAGMA journal_mode"), "wal");
    }
}

TEST_F(AdminTest, RefusesDatabaseFromNewerVersion)
{
    sql_exec(dir.db(), on_postgres() ? "UPDATE schema_version SET version = 99" : "PRAGMA user_version = 99");
    const auto r = cmd({"confirm", "--db", dir.db(), "--code", "1"});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find("newer"), std::string::npos) << r.err;
}

// A database of the first release: payouts with a paid flag.
TEST_F(AdminTest, FirstReleaseDatabaseMigratesPaidFlagsToStates)
{
    PEMVARO_SQLITE_ONLY("the first release kept its records in SQLite files alone");
    const std::string old = (dir.path() / "v1.db").string();
    {
        sqlite3* h = nullptr;
        ASSERT_EQ(sqlite3_open(old.c_str(), &h), SQLITE_OK);
        const char* v1 = R"SQL(
CREATE TABLE clients (code TEXT PRIMARY KEY, alipay TEXT NOT NULL DEFAULT '',
    withdrawable INTEGER NOT NULL DEFAULT 0 CHECK (withdrawable >= 0),
    created TEXT NOT NULL DEFAULT (datetime('now', 'localtime')));
CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,
    points INTEGER NOT NULL DEFAULT 10, code TEXT NOT NULL REFERENCES clients (code),
    created TEXT NOT NULL DEFAULT (datetime('now', 'localtime')));
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, price INTEGER NOT NULL CHECK (price >= 0),
    ratio INTEGER NOT NULL CHECK (ratio > 0 AND ratio <= 10000));
CREATE TABLE purchases (id INTEGER PRIMARY KEY, code TEXT NOT NULL REFERENCES clients (code),
    item_id INTEGER NOT NULL, name TEXT NOT NULL, ratio INTEGER NOT NULL, amount INTEGER NOT NULL CHECK (amount >= 0),
    state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created TEXT NOT NULL DEFAULT (datetime('now', 'localtime')));
CREATE INDEX purchases_by_code ON purchases (code, id);
CREATE TABLE mall_purchases (id INTEGER PRIMARY KEY, code TEXT NOT NULL REFERENCES clients (code),
    order_no TEXT NOT NULL, time TEXT NOT NULL, price INTEGER NOT NULL CHECK (price >= 0),
    amount INTEGER NOT NULL CHECK (amount >= 0),
    state TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created TEXT NOT NULL DEFAULT (datetime('now', 'localtime')));
CREATE INDEX mall_purchases_by_code ON mall_purchases (code, id);
CREATE TABLE payouts (id INTEGER PRIMARY KEY, code TEXT NOT NULL REFERENCES clients (code),
    amount INTEGER NOT NULL CHECK (amount > 0), alipay TEXT NOT NULL,
    time TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    paid INTEGER NOT NULL DEFAULT 0 CHECK (paid IN (0, 1)));
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE TABLE malls (id INTEGER PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL, url TEXT NOT NULL,
    note TEXT NOT NULL DEFAULT '', UNIQUE (kind, name));
CREATE TABLE notice (id INTEGER PRIMARY KEY CHECK (id = 1), message TEXT NOT NULL, link TEXT NOT NULL DEFAULT '');
INSERT INTO clients (code, alipay, withdrawable) VALUES ('111', 'a@example.com', 250);
INSERT INTO payouts (code, amount, alipay, time, paid) VALUES ('111', 100, 'a@example.com', 'T1', 1);
INSERT INTO payouts (code, amount, alipay, time, paid) VALUES ('111', 200, 'a@example.com', 'T2', 0);
PRAGMA user_version = 1;
)SQL";
        ASSERT_EQ(sqlite3_exec(h, v1, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
        sqlite3_close(h);
    }
    StorePool migrated(old);
    EXPECT_EQ(pragma(old, "PRAGMA user_version"), "5");
    EXPECT_EQ(pragma(old, "SELECT group_concat(state, ',') FROM (SELECT state FROM payouts ORDER BY id)"), "paid,open");
    Service s(migrated, [] {
        ServiceOptions o;
        o.password_cost = PasswordCost::minimal();
        return o;
    }());
    EXPECT_EQ(s.handle({"GET", "/softconn.aspx?action=gettxlist&code=111", "127.0.0.1"}).body, "T2,2,0|T1,1,1|2.5");
    EXPECT_EQ(cmd({"payout", "paid", "--db", old, "--code", "111"}).out, "marked 1 payouts paid\n");
}

} // namespace
} // namespace pemvaro::server::test
