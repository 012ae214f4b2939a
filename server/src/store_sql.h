// What the store's parts share: prepared statements and transactions.
// Internal to the store; nothing outside it sees SQL.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "store.h"

namespace pemvaro::server {

class ConstraintError : public StoreError {
public:
    using StoreError::StoreError;
};

[[noreturn]] void fail(sqlite3* db, const char* what);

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
    // Rows changed by the last statement run on this connection.
    std::int64_t changes() { return sqlite3_changes(db_); }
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

// BEGIN IMMEDIATE takes the write lock up front, so a read-then-write (the
// withdrawable amount, a pending purchase) cannot race another connection.
// BEGIN and COMMIT go through cached statements like every other query:
// parsing them anew would cost as much as a small read.
//
// A write that moves money (a payout, a confirmation, an account change)
// commits with synchronous=FULL: it is on disk before the answer says so,
// even if the machine loses power. Other writes keep WAL's NORMAL.
enum class TxKind { read, write, money };

class Tx {
public:
    Tx(Store& store, TxKind kind)
        : store_(store)
        , money_(kind == TxKind::money)
    {
        if (money_) Stmt(store_, "PRAGMA synchronous = FULL").run();
        Stmt(store_, kind == TxKind::read ? "BEGIN" : "BEGIN IMMEDIATE").run();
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

} // namespace pemvaro::server
