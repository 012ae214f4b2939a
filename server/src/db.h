// The store's seam to its database: one connection, its prepared statements
// with bound parameters, and fixed schema text. Two implementations, SQLite
// (a file, the default) and PostgreSQL (a libpq connection URI, for several
// service nodes on one database). Internal to the store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store.h"

namespace pemvaro::server::db {

enum class Dialect { sqlite, postgres };

// A statement's SQL: one text both dialects read alike, or one for each
// where they differ. Placeholders are "?N"; the PostgreSQL driver turns
// them into "$N". Statements are known by the address of their text.
struct Sql {
    Sql(const char* both)
        : sqlite(both)
        , postgres(both)
    {}
    Sql(const char* for_sqlite, const char* for_postgres)
        : sqlite(for_sqlite)
        , postgres(for_postgres)
    {}
    const char* in(Dialect d) const { return d == Dialect::sqlite ? sqlite : postgres; }

    const char* sqlite;
    const char* postgres;
};

// A constraint (UNIQUE, CHECK, foreign key) refused a change.
class ConstraintError : public StoreError {
public:
    using StoreError::StoreError;
};

// The database gave up the transaction for another one that touched the
// same rows (a serialization failure or a deadlock): run it again.
class RetryError : public StoreError {
public:
    using StoreError::StoreError;
};

// One prepared statement in use. Values only ever travel as parameters.
class Statement {
public:
    virtual ~Statement() = default;
    virtual void bind(int i, std::int64_t v) = 0;
    virtual void bind(int i, std::string_view v) = 0;
    // Runs the statement on the first call; true while there is a row.
    virtual bool step() = 0;
    virtual std::int64_t integer(int col) = 0; // NULL reads as 0
    virtual std::string text(int col) = 0; // NULL reads as ""
    // The same without a copy: valid until the next step() or reset().
    virtual std::string_view text_view(int col) = 0;
    // Rows the statement changed.
    virtual std::int64_t changes() = 0;
    // Ready to be bound and run again.
    virtual void reset() noexcept = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    virtual Dialect dialect() const = 0;
    // A statement for `sql`, prepared once per connection and kept for the
    // next use: preparing costs more than most of the queries themselves.
    std::unique_ptr<Statement> take(const char* sql)
    {
        for (auto it = idle_.begin(); it != idle_.end(); ++it) {
            if (it->first == sql) {
                auto s = std::move(it->second);
                idle_.erase(it);
                return s;
            }
        }
        return prepare(sql);
    }
    void give_back(const char* sql, std::unique_ptr<Statement> s) noexcept
    {
        s->reset();
        try {
            idle_.emplace_back(sql, std::move(s));
        } catch (...) {
            // Not kept; prepared anew next time.
        }
    }
    // Fixed SQL without parameters (the schema), possibly several statements.
    virtual void exec(const char* fixed_sql) = 0;
    // The connection is lost (the server went away); it is not reused.
    virtual bool broken() const = 0;
    // A transaction is open (begun and not yet ended, by us or by the
    // database giving it up).
    virtual bool in_transaction() const = 0;
    // Consecutive reads may share one read transaction (SQLite only: on
    // PostgreSQL every statement reads as it always did).
    virtual bool shares_snapshots() const { return false; }

protected:
    // A new statement for `sql` (not one kept for reuse).
    virtual std::unique_ptr<Statement> prepare(const char* sql) = 0;
    // Drops the statements kept for reuse: a driver calls it before it
    // closes its handle, which they still refer to.
    void forget_statements() noexcept { idle_.clear(); }

private:
    std::vector<std::pair<const char*, std::unique_ptr<Statement>>> idle_;
};

// True for a libpq connection URI.
bool is_postgres(std::string_view target);
// The target as logs and errors may show it: a URI without its password.
std::string shown(std::string_view target);
// The statement with PostgreSQL's "$N" for "?N" (and for a bare "?", the
// next number), outside quoted text and names; `params` is the highest N.
std::string postgres_placeholders(std::string_view sql, int& params);
// A connection to the SQLite file or the PostgreSQL URI.
std::unique_ptr<Connection> open(const std::string& target);

std::unique_ptr<Connection> open_sqlite(const std::string& path);

// Bumped after every commit of a write on any SQLite connection of this
// process, once the commit is done: a read snapshot begun before a change
// is known to be older than it.
std::uint64_t write_generation() noexcept;
std::unique_ptr<Connection> open_postgres(const std::string& uri);

// Waits a little before a transaction runs again: longer after each try,
// and by a random part so that the rivals do not meet again.
void pause_before_retry(int attempt);

} // namespace pemvaro::server::db
