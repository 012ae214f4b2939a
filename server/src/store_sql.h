// What the store's parts share: prepared statements and transactions.
// Internal to the store; nothing outside it sees SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "db.h"
#include "store.h"

namespace pemvaro::server {

using db::ConstraintError;
using db::Sql;

// The service's local time, "YYYY-MM-DD HH:MM:SS", as the times it records
// are kept: the service's clock and zone, not the database server's.
std::string local_now();

// A prepared statement; values only ever travel through bind(). Statements
// are taken from and given back to their connection's idle ones.
class Stmt {
public:
    Stmt(Store& store, Sql sql)
        : db_(*store.db_)
        , sql_(sql.in(db_.dialect()))
        , stmt_(db_.take(sql_))
    {}
    ~Stmt() { db_.give_back(sql_, std::move(stmt_)); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    Stmt& bind(int i, std::int64_t v)
    {
        stmt_->bind(i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view v)
    {
        stmt_->bind(i, v);
        return *this;
    }
    // true while there is a row to read.
    bool step() { return stmt_->step(); }
    void run()
    {
        while (step()) {}
    }
    std::int64_t integer(int col) { return stmt_->integer(col); }
    std::string text(int col) { return stmt_->text(col); }
    // Valid until the next step(): for texts used at once, not kept.
    std::string_view text_view(int col) { return stmt_->text_view(col); }
    // Rows changed by the statement.
    std::int64_t changes() { return stmt_->changes(); }

private:
    db::Connection& db_;
    const char* sql_;
    std::unique_ptr<db::Statement> stmt_;
};

// SQLite: BEGIN IMMEDIATE takes the write lock up front, so a
// read-then-write (the withdrawable amount, a pending purchase) cannot race
// another connection. BEGIN and COMMIT go through cached statements like
// every other query: parsing them anew would cost as much as a small read.
// A write that moves money (a payout, a confirmation, an account change)
// commits with synchronous=FULL: it is on disk before the answer says so,
// even if the machine loses power. Other writes keep WAL's NORMAL.
//
// PostgreSQL: every transaction is SERIALIZABLE, for the same reason: the
// store's read-then-write transactions are written once for both databases,
// and with serializable isolation PostgreSQL guarantees that they behave as
// if run one after the other, across every service node on the database.
// Row locks (SELECT ... FOR UPDATE) would do it too, but each transaction
// would have to name every row it reads before it writes, and one forgotten
// lock is a payout paid twice; unique constraints alone cannot keep an
// amount from being withdrawn twice. The price is that the database may
// give up a transaction that ran into another one (40001, or 40P01 for a
// deadlock): transact() runs it again, a bounded number of times with a
// random pause. Every commit waits for the write-ahead log on disk
// (synchronous_commit on), whatever the server's default.
enum class TxKind { read, write, money };

class Tx {
public:
    Tx(Store& store, TxKind kind)
        : store_(store)
        , money_(kind == TxKind::money && store.db_->dialect() == db::Dialect::sqlite)
    {
        // A write begun inside a read snapshot could fail on a change made
        // since (SQLITE_BUSY_SNAPSHOT); acquire() ends it already.
        store.end_snapshot();
        if (money_) Stmt(store_, "PRAGMA synchronous = FULL").run();
        Stmt(store_,
            kind == TxKind::read ? Sql("BEGIN", "BEGIN ISOLATION LEVEL SERIALIZABLE")
                                 : Sql("BEGIN IMMEDIATE", "BEGIN ISOLATION LEVEL SERIALIZABLE"))
            .run();
        if (store.db_->dialect() == db::Dialect::postgres)
            Stmt(store_, "SELECT set_config('synchronous_commit', 'on', true)").run();
    }
    ~Tx()
    {
        try {
            if (!done_) Stmt(store_, "ROLLBACK").run();
        } catch (...) {
            // Nothing was begun or the connection is gone: nothing to undo.
        }
        try {
            if (money_) Stmt(store_, "PRAGMA synchronous = NORMAL").run();
        } catch (...) {
            // The connection is gone; a new one starts at NORMAL.
        }
    }
    Tx(const Tx&) = delete;
    Tx& operator=(const Tx&) = delete;
    // SQLite runs writers one at a time: no transaction meets a rival.
    static bool one_writer(const Store& store) { return store.db_->dialect() == db::Dialect::sqlite; }
    void commit()
    {
        Stmt(store_, "COMMIT").run();
        done_ = true;
    }

private:
    Store& store_;
    bool money_;
    bool done_ = false;
};

// Runs `body(tx)` in a transaction of `kind`, again while the database gives
// it up for a rival one (see Tx). The body commits where it commits; leaving
// without commit rolls back. It starts afresh on every run, so whatever it
// fills is declared inside it.
template <class Body> auto transact(Store& store, TxKind kind, Body&& body)
{
    constexpr int kAttempts = 10;
    for (int attempt = 1;; ++attempt) {
        try {
            Tx tx(store, kind);
            return body(tx);
        } catch (const db::RetryError&) {
            if (attempt >= kAttempts) throw;
        } catch (const ConstraintError&) {
            // A row a rival transaction added after this one began: run
            // again, and this time the row is there to see. SQLite runs
            // writers one at a time, so there it is no rival's.
            if (attempt >= kAttempts || Tx::one_writer(store)) throw;
        }
        db::pause_before_retry(attempt);
    }
}

} // namespace pemvaro::server
