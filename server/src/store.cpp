#include "store.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <string>

#include "store_sql.h"

namespace pemvaro::server {

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    const int code = sqlite3_extended_errcode(db);
    std::string msg = std::string(what) + ": " + sqlite3_errmsg(db);
    if ((code & 0xFF) == SQLITE_CONSTRAINT) throw ConstraintError(msg);
    throw StoreError(msg);
}

namespace {

constexpr const char* kSchemaV1 = R"SQL(
CREATE TABLE clients (
    code          TEXT PRIMARY KEY,
    alipay        TEXT NOT NULL DEFAULT '',
    withdrawable  INTEGER NOT NULL DEFAULT 0 CHECK (withdrawable >= 0),
    created       TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE TABLE accounts (
    id             INTEGER PRIMARY KEY,
    name           TEXT NOT NULL UNIQUE,
    password_hash  TEXT NOT NULL,
    points         INTEGER NOT NULL DEFAULT 10,
    code           TEXT NOT NULL REFERENCES clients (code),
    created        TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE TABLE items (
    id     INTEGER PRIMARY KEY,
    name   TEXT NOT NULL,
    price  INTEGER NOT NULL CHECK (price >= 0),
    ratio  INTEGER NOT NULL CHECK (ratio > 0 AND ratio <= 10000)
);
CREATE TABLE purchases (
    id       INTEGER PRIMARY KEY,
    code     TEXT NOT NULL REFERENCES clients (code),
    item_id  INTEGER NOT NULL,
    name     TEXT NOT NULL,
    ratio    INTEGER NOT NULL,
    amount   INTEGER NOT NULL CHECK (amount >= 0),
    state    TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created  TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX purchases_by_code ON purchases (code, id);
CREATE TABLE mall_purchases (
    id        INTEGER PRIMARY KEY,
    code      TEXT NOT NULL REFERENCES clients (code),
    order_no  TEXT NOT NULL,
    time      TEXT NOT NULL,
    price     INTEGER NOT NULL CHECK (price >= 0),
    amount    INTEGER NOT NULL CHECK (amount >= 0),
    state     TEXT NOT NULL DEFAULT 'pending' CHECK (state IN ('pending', 'confirmed')),
    created   TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX mall_purchases_by_code ON mall_purchases (code, id);
CREATE TABLE payouts (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    amount  INTEGER NOT NULL CHECK (amount > 0),
    alipay  TEXT NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    paid    INTEGER NOT NULL DEFAULT 0 CHECK (paid IN (0, 1))
);
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE TABLE malls (
    id    INTEGER PRIMARY KEY,
    kind  TEXT NOT NULL,
    name  TEXT NOT NULL,
    url   TEXT NOT NULL,
    note  TEXT NOT NULL DEFAULT '',
    UNIQUE (kind, name)
);
CREATE TABLE notice (
    id       INTEGER PRIMARY KEY CHECK (id = 1),
    message  TEXT NOT NULL,
    link     TEXT NOT NULL DEFAULT ''
);
PRAGMA user_version = 1;
)SQL";

// Payouts get a state instead of a paid flag; codes get a pending change of
// Alipay account that takes effect after its cooling-off.
constexpr const char* kSchemaV2 = R"SQL(
CREATE TABLE payouts_v2 (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    amount  INTEGER NOT NULL CHECK (amount > 0),
    alipay  TEXT NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    state   TEXT NOT NULL DEFAULT 'open'
            CHECK (state IN ('open', 'held', 'batched', 'paid', 'failed'))
);
INSERT INTO payouts_v2 (id, code, amount, alipay, time, state)
    SELECT id, code, amount, alipay, time, CASE WHEN paid = 1 THEN 'paid' ELSE 'open' END FROM payouts;
DROP TABLE payouts;
ALTER TABLE payouts_v2 RENAME TO payouts;
CREATE INDEX payouts_by_code ON payouts (code, id);
CREATE INDEX payouts_by_state ON payouts (state, id);
ALTER TABLE clients ADD COLUMN pending_alipay TEXT NOT NULL DEFAULT '';
ALTER TABLE clients ADD COLUMN pending_since INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 2;
)SQL";

// Clicks are no purchases: what was bought, for how much and whether it was
// refunded comes from the affiliate programme's order reports. Payout
// requests go out in batches.
constexpr const char* kSchemaV3 = R"SQL(
CREATE TABLE settings (
    name   TEXT PRIMARY KEY,
    value  TEXT NOT NULL
);
CREATE TABLE clicks (
    id      INTEGER PRIMARY KEY,
    code    TEXT NOT NULL REFERENCES clients (code),
    kind    TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    target  INTEGER NOT NULL,
    time    TEXT NOT NULL DEFAULT (datetime('now', 'localtime'))
);
CREATE INDEX clicks_by_code ON clicks (code, id);
CREATE TABLE orders (
    id           INTEGER PRIMARY KEY,
    kind         TEXT NOT NULL CHECK (kind IN ('item', 'mall')),
    order_no     TEXT NOT NULL,
    click_id     INTEGER NOT NULL REFERENCES clicks (id),
    code         TEXT NOT NULL REFERENCES clients (code),
    item_id      INTEGER NOT NULL,
    item_name    TEXT NOT NULL,
    paid         INTEGER NOT NULL CHECK (paid >= 0),
    commission   INTEGER NOT NULL CHECK (commission >= 0),
    rebate       INTEGER NOT NULL CHECK (rebate >= 0),
    status       TEXT NOT NULL CHECK (status IN ('paid', 'settled', 'refunded')),
    time         TEXT NOT NULL,
    purchase_id  INTEGER,
    imported     TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    UNIQUE (kind, order_no)
);
CREATE INDEX orders_by_code ON orders (code, id);
ALTER TABLE clients ADD COLUMN owed INTEGER NOT NULL DEFAULT 0 CHECK (owed >= 0);
CREATE TABLE batches (
    id       INTEGER PRIMARY KEY,
    created  TEXT NOT NULL DEFAULT (datetime('now', 'localtime')),
    settled  INTEGER NOT NULL DEFAULT 0
);
ALTER TABLE payouts ADD COLUMN batch_id INTEGER REFERENCES batches (id);
ALTER TABLE payouts ADD COLUMN batch_line INTEGER;
ALTER TABLE payouts ADD COLUMN reason TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 3;
)SQL";

// Each code keeps the number of its purchases in each list, and each purchase
// its position in its code's list (1 = oldest, in id order), so a page is an
// index range and its total one row: no COUNT(*) nor OFFSET walk that grows
// with the list. The triggers keep both exact in the transaction that adds
// or removes a purchase, whoever writes it. A removal renumbers only the
// purchases after it, and refunds come mostly for recent purchases.
constexpr const char* kSchemaV4 = R"SQL(
ALTER TABLE clients ADD COLUMN market_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE clients ADD COLUMN mall_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE purchases ADD COLUMN seq INTEGER;
ALTER TABLE mall_purchases ADD COLUMN seq INTEGER;
CREATE INDEX purchases_by_seq ON purchases (code, seq);
CREATE INDEX mall_purchases_by_seq ON mall_purchases (code, seq);
CREATE TRIGGER purchases_added AFTER INSERT ON purchases BEGIN
    UPDATE clients SET market_count = market_count + 1 WHERE code = NEW.code;
    UPDATE purchases SET seq = (SELECT market_count FROM clients WHERE code = NEW.code) WHERE id = NEW.id;
END;
CREATE TRIGGER purchases_removed AFTER DELETE ON purchases BEGIN
    UPDATE purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET market_count = market_count - 1 WHERE code = OLD.code;
END;
CREATE TRIGGER mall_purchases_added AFTER INSERT ON mall_purchases BEGIN
    UPDATE clients SET mall_count = mall_count + 1 WHERE code = NEW.code;
    UPDATE mall_purchases SET seq = (SELECT mall_count FROM clients WHERE code = NEW.code) WHERE id = NEW.id;
END;
CREATE TRIGGER mall_purchases_removed AFTER DELETE ON mall_purchases BEGIN
    UPDATE mall_purchases SET seq = seq - 1 WHERE code = OLD.code AND seq > OLD.seq;
    UPDATE clients SET mall_count = mall_count - 1 WHERE code = OLD.code;
END;
UPDATE purchases SET seq = n.seq
    FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY code ORDER BY id) AS seq FROM purchases) AS n
    WHERE purchases.id = n.id;
UPDATE mall_purchases SET seq = n.seq
    FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY code ORDER BY id) AS seq FROM mall_purchases) AS n
    WHERE mall_purchases.id = n.id;
UPDATE clients SET
    market_count = (SELECT COUNT(*) FROM purchases WHERE purchases.code = clients.code),
    mall_count = (SELECT COUNT(*) FROM mall_purchases WHERE mall_purchases.code = clients.code);
PRAGMA user_version = 4;
)SQL";

} // namespace

Store::Store(const std::string& path)
{
    // SQLite's memory statistics take a process-wide lock on every
    // allocation; nothing here reads them. This must come before SQLite's
    // first use, and later calls are refused, which is harmless.
    static const bool quiet_allocator = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)quiet_allocator;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError("cannot open database " + path + ": " + msg);
    }
    // Files made before the service set its umask become private too: they
    // hold every code, the Alipay accounts and the password hashes.
    for (const char* suffix : {"", "-wal", "-shm"}) (void)::chmod((path + suffix).c_str(), 0600);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 15000);
    try {
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        // Pages are read from the mapping instead of a pread each; the
        // mapping is address space, not memory, and grows with the file.
        exec("PRAGMA mmap_size = 268435456");
        migrate();
    } catch (...) {
        // The statements kept for reuse would keep the connection open.
        for (const auto& [sql, stmt] : idle_statements_) sqlite3_finalize(stmt);
        idle_statements_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

Store::~Store()
{
    for (const auto& [sql, stmt] : idle_statements_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
}

void Store::exec(const char* fixed_sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db_, fixed_sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw StoreError(msg);
    }
}

int Store::schema_version()
{
    Stmt s(*this, "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void Store::migrate()
{
    // Connections opened after the first find the schema current and skip
    // taking the write lock.
    if (schema_version() == kSchemaVersion) return;
    Tx tx(*this, TxKind::write);
    const int version = schema_version();
    if (version > kSchemaVersion)
        throw StoreError("database schema version " + std::to_string(version) + " is newer than this program");
    if (version < 1) exec(kSchemaV1);
    if (version < 2) exec(kSchemaV2);
    if (version < 3) exec(kSchemaV3);
    if (version < 4) exec(kSchemaV4);
    // Later versions add their steps here, each ending with its user_version.
    tx.commit();
}

void Store::ensure_client(std::string_view code)
{
    Stmt(*this, "INSERT INTO clients (code) VALUES (?1) ON CONFLICT (code) DO NOTHING").bind(1, code).run();
}

std::int64_t Store::count_for(std::string_view code, const char* count_sql)
{
    Stmt count(*this, count_sql);
    count.bind(1, code);
    return count.step() ? count.integer(0) : 0;
}

void Store::renumber(std::string_view code)
{
    for (const char* sql : {"UPDATE purchases SET seq = n.seq FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS seq "
                            "FROM purchases WHERE code = ?1) AS n WHERE purchases.id = n.id",
             "UPDATE mall_purchases SET seq = n.seq FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS seq "
             "FROM mall_purchases WHERE code = ?1) AS n WHERE mall_purchases.id = n.id",
             "UPDATE clients SET market_count = (SELECT COUNT(*) FROM purchases WHERE code = ?1), "
             "mall_count = (SELECT COUNT(*) FROM mall_purchases WHERE code = ?1) WHERE code = ?1"})
        Stmt(*this, sql).bind(1, code).run();
}

StorePool::StorePool(std::string path)
    : path_(std::move(path))
{
    // Opening the first connection runs the migration before any request.
    idle_.push_back(std::make_unique<Store>(path_));
}

StorePool::Lease StorePool::acquire()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            auto s = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(s));
        }
    }
    return Lease(*this, std::make_unique<Store>(path_));
}

StorePool::Lease::~Lease()
{
    if (store_ && pool_) {
        std::lock_guard lock(pool_->mutex_);
        pool_->idle_.push_back(std::move(store_));
    }
}

} // namespace pemvaro::server
