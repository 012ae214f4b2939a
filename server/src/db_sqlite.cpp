// The SQLite driver, and what both drivers share.
#include <sqlite3.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "db.h"

namespace pemvaro::server::db {

bool is_postgres(std::string_view target)
{
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string shown(std::string_view target)
{
    if (!is_postgres(target)) return std::string(target);
    std::string out(target);
    // postgresql://user:secret@host/db: the userinfo ends at the last "@"
    // before the path.
    const std::size_t start = out.find("://") + 3;
    const std::size_t path = out.find_first_of("/?", start);
    const std::size_t at = out.rfind('@', path == std::string::npos ? std::string::npos : path);
    if (at != std::string::npos && at >= start) {
        const std::size_t colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.replace(colon + 1, at - colon - 1, "***");
    }
    // ...?password=secret&sslmode=require
    const std::size_t query = out.find('?', start);
    for (std::size_t p = query; p != std::string::npos && p < out.size();) {
        const std::size_t key = p + 1;
        const std::size_t end = out.find('&', key);
        if (out.compare(key, 9, "password=") == 0)
            out.replace(key + 9, (end == std::string::npos ? out.size() : end) - key - 9, "***");
        p = out.find('&', key);
    }
    return out;
}

std::unique_ptr<Connection> open(const std::string& target)
{
    return is_postgres(target) ? open_postgres(target) : open_sqlite(target);
}

void pause_before_retry(int attempt)
{
    thread_local std::minstd_rand random(std::random_device{}());
    const int most = 2 << std::min(attempt, 6); // 4 ms, 8 ms, ... 128 ms
    std::uniform_int_distribution<int> ms(most / 4, most);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(random)));
}

namespace {

std::atomic<std::uint64_t> writes_committed{0};

// SQLite's own checkpoint after a commit, at its default size: a hook of
// our own replaces it.
constexpr int kCheckpointFrames = 1000;

// Runs after each commit of a write, the write lock released.
int after_commit(void*, sqlite3* db, const char* name, int frames)
{
    writes_committed.fetch_add(1);
    if (frames >= kCheckpointFrames)
        (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

[[noreturn]] void fail(sqlite3* db, const char* what)
{
    const int code = sqlite3_extended_errcode(db);
    std::string msg = std::string(what) + ": " + sqlite3_errmsg(db);
    if ((code & 0xFF) == SQLITE_CONSTRAINT) throw ConstraintError(msg);
    throw StoreError(msg);
}

class SqliteStatement final : public Statement {
public:
    SqliteStatement(sqlite3* db, sqlite3_stmt* stmt)
        : db_(db)
        , stmt_(stmt)
    {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    void bind(int i, std::int64_t v) override
    {
        if (sqlite3_bind_int64(stmt_, i, v) != SQLITE_OK) fail(db_, "bind");
    }
    void bind(int i, std::string_view v) override
    {
        if (sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            fail(db_, "bind");
    }
    bool step() override
    {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, "step");
    }
    std::int64_t integer(int col) override { return sqlite3_column_int64(stmt_, col); }
    std::string text(int col) override { return std::string(text_view(col)); }
    std::string_view text_view(int col) override
    {
        // The column's value once, its text and length from it: what
        // sqlite3_column_text() and sqlite3_column_bytes() do, without
        // looking the column up twice. The connection is used by one thread
        // at a time (SQLITE_OPEN_NOMUTEX), so the value needs no mutex.
        sqlite3_value* value = sqlite3_column_value(stmt_, col);
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value))) : std::string_view();
    }
    // Rows changed by the last statement run on this connection: the one
    // just stepped, as statements are read in turn.
    std::int64_t changes() override { return sqlite3_changes(db_); }
    void reset() noexcept override
    {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path)
    {
        // SQLite's memory statistics take a process-wide lock on every
        // allocation; nothing here reads them. This must come before
        // SQLite's first use, and later calls are refused, which is harmless.
        static const bool quiet_allocator = [] {
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            return true;
        }();
        (void)quiet_allocator;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("cannot open database " + path + ": " + msg);
        }
        // Files made before the service set its umask become private too:
        // they hold every code, the Alipay accounts and the password hashes.
        for (const char* suffix : {"", "-wal", "-shm"}) (void)::chmod((path + suffix).c_str(), 0600);
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_wal_hook(db_, after_commit, nullptr);
        sqlite3_busy_timeout(db_, 15000);
        try {
            exec("PRAGMA journal_mode = WAL");
            exec("PRAGMA synchronous = NORMAL");
            exec("PRAGMA foreign_keys = ON");
            // Pages are read from the mapping instead of a pread each; the
            // mapping is address space, not memory, and grows with the file.
            exec("PRAGMA mmap_size = 268435456");
            // Only in WAL mode does every commit reach after_commit(), which
            // a shared read snapshot relies on to see this process's writes.
            sqlite3_stmt* mode = nullptr;
            if (sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
                sqlite3_step(mode) == SQLITE_ROW) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
                wal_ = text && std::string_view(text) == "wal";
            }
            sqlite3_finalize(mode);
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteConnection() override
    {
        // The statements kept for reuse would keep the connection open.
        forget_statements();
        sqlite3_close(db_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    Dialect dialect() const override { return Dialect::sqlite; }

    std::unique_ptr<Statement> prepare(const char* sql) override
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            fail(db_, "prepare");
        }
        return std::make_unique<SqliteStatement>(db_, stmt);
    }

    void exec(const char* fixed_sql) override
    {
        char* err = nullptr;
        if (sqlite3_exec(db_, fixed_sql, nullptr, nullptr, &err) != SQLITE_OK) {
            std::string msg = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StoreError(msg);
        }
    }

    bool broken() const override { return false; }
    bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }
    bool shares_snapshots() const override { return wal_; }

private:
    sqlite3* db_ = nullptr;
    bool wal_ = false;
};

} // namespace

std::unique_ptr<Connection> open_sqlite(const std::string& path)
{
    return std::make_unique<SqliteConnection>(path);
}

std::uint64_t write_generation() noexcept
{
    return writes_committed.load();
}

} // namespace pemvaro::server::db
