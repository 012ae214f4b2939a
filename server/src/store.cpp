#include "store.h"

#include <sqlite3.h>

#include "money.h"

#include <string>

namespace pemvaro::server {

namespace {

class ConstraintError : public StoreError {
public:
    using StoreError::StoreError;
};

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    const int code = sqlite3_extended_errcode(db);
    std::string msg = std::string(what) + ": " + sqlite3_errmsg(db);
    if ((code & 0xFF) == SQLITE_CONSTRAINT) throw ConstraintError(msg);
    throw StoreError(msg);
}

} // namespace

// A prepared statement; values only ever travel through bind(). Statements
// are taken from and given back to their connection's idle ones.
class Stmt {
public:
    Stmt(Store& store, const char* sql)
        : store_(store)
        , db_(store.db_)
        , sql_(sql)
    {
        auto& idle = store_.idle_statements_;
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            if (it->first == sql) {
                stmt_ = it->second;
                idle.erase(it);
                return;
            }
        }
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            fail(db_, "prepare");
        }
    }
    ~Stmt()
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        try {
            store_.idle_statements_.emplace_back(sql_, stmt_);
        } catch (...) {
            sqlite3_finalize(stmt_);
        }
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::int64_t v)
    {
        if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) fail(db_, "bind");
        return *this;
    }
    Stmt& bind(int i, std::string_view v)
    {
        if (sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
        return *this;
    }
    // true while there is a row to read.
    bool step()
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    void run()
    {
        while (step()) {}
    }
    std::int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col)
    {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

private:
    Store& store_;
    sqlite3* db_;
    const char* sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// BEGIN IMMEDIATE takes the write lock up front, so a read-then-write (the
// withdrawable amount, a pending purchase) cannot race another connection.
// BEGIN and COMMIT go through cached statements like every other query:
// parsing them anew would cost as much as a small read.
class Tx {
public:
    Tx(Store& store, bool write)
        : store_(store)
    {
        Stmt(store_, write ? "BEGIN IMMEDIATE" : "BEGIN").run();
    }
    ~Tx()
    {
        if (done_) return;
        try {
            Stmt(store_, "ROLLBACK").run();
        } catch (...) {
            // Nothing was begun or the connection is gone: nothing to undo.
        }
    }
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    void commit()
    {
        Stmt(store_, "COMMIT").run();
        done_ = true;
    }

private:
    Store& store_;
    bool done_ = false;
};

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
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 15000);
    try {
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("PRAGMA foreign_keys = ON");
        migrate();
    } catch (...) {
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
    Tx tx(*this, true);
    const int version = schema_version();
    if (version > kSchemaVersion)
        throw StoreError("database schema version " + std::to_string(version) + " is newer than this program");
    if (version < 1) exec(kSchemaV1);
    // Later versions add their steps here, each ending with its user_version.
    tx.commit();
}

void Store::ensure_client(std::string_view code)
{
    Stmt(*this, "INSERT INTO clients (code) VALUES (?1) ON CONFLICT (code) DO NOTHING").bind(1, code).run();
}

std::optional<Notice> Store::notice()
{
    Stmt s(*this, "SELECT message, link FROM notice WHERE id = 1");
    if (!s.step()) return std::nullopt;
    return Notice{s.text(0), s.text(1)};
}

void Store::set_notice(const Notice& n)
{
    Stmt(*this,
        "INSERT INTO notice (id, message, link) VALUES (1, ?1, ?2) "
        "ON CONFLICT (id) DO UPDATE SET message = excluded.message, link = excluded.link")
        .bind(1, n.message)
        .bind(2, n.link)
        .run();
}

void Store::clear_notice()
{
    Stmt(*this, "DELETE FROM notice").run();
}

std::optional<Item> Store::item(std::int64_t id)
{
    Stmt s(*this, "SELECT id, name, price, ratio FROM items WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return Item{s.integer(0), s.text(1), s.integer(2), s.integer(3)};
}

void Store::put_item(const Item& item)
{
    Stmt(*this,
        "INSERT INTO items (id, name, price, ratio) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (id) DO UPDATE SET name = excluded.name, price = excluded.price, "
        "ratio = excluded.ratio")
        .bind(1, item.id)
        .bind(2, item.name)
        .bind(3, item.price)
        .bind(4, item.ratio)
        .run();
}

bool Store::remove_item(std::int64_t id)
{
    Stmt(*this, "DELETE FROM items WHERE id = ?1").bind(1, id).run();
    return sqlite3_changes(db_) > 0;
}

bool Store::create_account(
    std::string_view name, std::string_view password_hash, std::string_view code, std::int64_t points)
{
    Tx tx(*this, true);
    ensure_client(code);
    try {
        Stmt(*this, "INSERT INTO accounts (name, password_hash, points, code) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, name)
            .bind(2, password_hash)
            .bind(3, points)
            .bind(4, code)
            .run();
    } catch (const ConstraintError&) {
        return false; // the name is taken; Tx rolls back
    }
    tx.commit();
    return true;
}

std::optional<Account> Store::account(std::string_view name)
{
    Stmt s(*this, "SELECT password_hash, points, code FROM accounts WHERE name = ?1");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    return Account{s.text(0), s.integer(1), s.text(2)};
}

std::string Store::alipay(std::string_view code)
{
    Stmt s(*this, "SELECT alipay FROM clients WHERE code = ?1");
    s.bind(1, code);
    return s.step() ? s.text(0) : std::string();
}

void Store::set_alipay(std::string_view code, std::string_view account)
{
    Stmt(*this,
        "INSERT INTO clients (code, alipay) VALUES (?1, ?2) "
        "ON CONFLICT (code) DO UPDATE SET alipay = excluded.alipay")
        .bind(1, code)
        .bind(2, account)
        .run();
}

bool Store::record_click(std::string_view code, const Item& item)
{
    Tx tx(*this, true);
    ensure_client(code);
    Stmt pending(*this, "SELECT 1 FROM purchases WHERE code = ?1 AND item_id = ?2 AND state = 'pending'");
    pending.bind(1, code).bind(2, item.id);
    if (pending.step()) {
        tx.commit();
        return false;
    }
    Stmt(*this, "INSERT INTO purchases (code, item_id, name, ratio, amount) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, code)
        .bind(2, item.id)
        .bind(3, item.name)
        .bind(4, item.ratio)
        .bind(5, rebate_of(item.price, item.ratio))
        .run();
    tx.commit();
    return true;
}

std::int64_t Store::add_mall_purchase(
    std::string_view code, std::string_view order, std::string_view time, std::int64_t price, std::int64_t amount)
{
    Tx tx(*this, true);
    ensure_client(code);
    Stmt s(*this,
        "INSERT INTO mall_purchases (code, order_no, time, price, amount) "
        "VALUES (?1, ?2, CASE WHEN ?3 = '' THEN datetime('now', 'localtime') ELSE ?3 END, ?4, ?5) "
        "RETURNING id");
    s.bind(1, code).bind(2, order).bind(3, time).bind(4, price).bind(5, amount);
    const std::int64_t id = s.step() ? s.integer(0) : 0;
    s.run();
    tx.commit();
    return id;
}

std::int64_t Store::count_for(std::string_view code, const char* count_sql)
{
    Stmt count(*this, count_sql);
    count.bind(1, code);
    return count.step() ? count.integer(0) : 0;
}

// A page and the total it belongs to come from one statement, and so from
// one snapshot, without a transaction around them: the total is a subquery
// that does not depend on the row, counted once. A page past the end has no
// row to carry it and counts on its own.
PageOf<MarketRecord> Store::market_purchases(std::string_view code, std::int64_t page)
{
    PageOf<MarketRecord> out;
    Stmt s(*this,
        "SELECT name, ratio, amount, state, (SELECT COUNT(*) FROM purchases WHERE code = ?1) "
        "FROM purchases WHERE code = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3");
    s.bind(1, code).bind(2, std::int64_t{kPageSize}).bind(3, (page - 1) * kPageSize);
    while (s.step()) {
        out.records.push_back({s.text(0), s.integer(1), s.integer(2), s.text(3) == "confirmed"});
        out.total = s.integer(4);
    }
    if (out.records.empty()) out.total = count_for(code, "SELECT COUNT(*) FROM purchases WHERE code = ?1");
    return out;
}

PageOf<MallRecord> Store::mall_purchases(std::string_view code, std::int64_t page)
{
    PageOf<MallRecord> out;
    Stmt s(*this,
        "SELECT order_no, time, price, amount, state, "
        "(SELECT COUNT(*) FROM mall_purchases WHERE code = ?1) "
        "FROM mall_purchases WHERE code = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3");
    s.bind(1, code).bind(2, std::int64_t{kPageSize}).bind(3, (page - 1) * kPageSize);
    while (s.step()) {
        out.records.push_back({s.text(0), s.text(1), s.integer(2), s.integer(3), s.text(4) == "confirmed"});
        out.total = s.integer(5);
    }
    if (out.records.empty()) out.total = count_for(code, "SELECT COUNT(*) FROM mall_purchases WHERE code = ?1");
    return out;
}

ConfirmResult Store::confirm(std::string_view code)
{
    ConfirmResult r;
    Tx tx(*this, true);
    for (const char* sql : {"SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM purchases "
                            "WHERE code = ?1 AND state = 'pending'",
             "SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM mall_purchases "
             "WHERE code = ?1 AND state = 'pending'"}) {
        Stmt s(*this, sql);
        s.bind(1, code);
        if (s.step()) {
            r.purchases += s.integer(0);
            r.amount += s.integer(1);
        }
    }
    if (r.purchases > 0) {
        Stmt(*this, "UPDATE purchases SET state = 'confirmed' WHERE code = ?1 AND state = 'pending'")
            .bind(1, code)
            .run();
        Stmt(*this, "UPDATE mall_purchases SET state = 'confirmed' WHERE code = ?1 AND state = 'pending'")
            .bind(1, code)
            .run();
        ensure_client(code);
        Stmt(*this, "UPDATE clients SET withdrawable = withdrawable + ?2 WHERE code = ?1")
            .bind(1, code)
            .bind(2, r.amount)
            .run();
    }
    tx.commit();
    return r;
}

PayoutSummary Store::payouts(std::string_view code)
{
    PayoutSummary out;
    Tx tx(*this, false);
    Stmt s(*this, "SELECT time, amount, paid FROM payouts WHERE code = ?1 ORDER BY id DESC LIMIT 1000");
    s.bind(1, code);
    while (s.step()) out.payouts.push_back({s.text(0), s.integer(1), s.integer(2) == 1});
    Stmt w(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
    w.bind(1, code);
    out.withdrawable = w.step() ? w.integer(0) : 0;
    tx.commit();
    return out;
}

std::optional<std::int64_t> Store::withdraw(std::string_view code, std::string_view alipay)
{
    Tx tx(*this, true);
    Stmt w(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
    w.bind(1, code);
    const std::int64_t amount = w.step() ? w.integer(0) : 0;
    if (amount <= 0) return std::nullopt; // nothing changes; Tx rolls back
    Stmt(*this, "INSERT INTO payouts (code, amount, alipay) VALUES (?1, ?2, ?3)")
        .bind(1, code)
        .bind(2, amount)
        .bind(3, alipay)
        .run();
    Stmt(*this, "UPDATE clients SET withdrawable = 0, alipay = ?2 WHERE code = ?1").bind(1, code).bind(2, alipay).run();
    tx.commit();
    return amount;
}

std::int64_t Store::mark_payouts_paid(std::string_view code)
{
    Stmt(*this, "UPDATE payouts SET paid = 1 WHERE code = ?1 AND paid = 0").bind(1, code).run();
    return sqlite3_changes(db_);
}

std::int64_t Store::add_mall(std::string_view kind, std::string_view name, std::string_view url, std::string_view note)
{
    Stmt s(*this,
        "INSERT INTO malls (kind, name, url, note) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (kind, name) DO UPDATE SET url = excluded.url, note = excluded.note "
        "RETURNING id");
    s.bind(1, kind).bind(2, name).bind(3, url).bind(4, note);
    const std::int64_t id = s.step() ? s.integer(0) : 0;
    s.run();
    return id;
}

std::vector<Mall> Store::malls(std::string_view kind)
{
    std::vector<Mall> out;
    Stmt s(*this,
        "SELECT id, kind, name, url, note FROM malls WHERE ?1 = '' OR kind = ?1 "
        "ORDER BY CAST(kind AS INTEGER), id");
    s.bind(1, kind);
    while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4)});
    return out;
}

std::optional<Mall> Store::mall(std::int64_t id)
{
    Stmt s(*this, "SELECT id, kind, name, url, note FROM malls WHERE id = ?1");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return Mall{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4)};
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
