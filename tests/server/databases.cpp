/*
 * Picks the database each test runs on and gives tests one way to read and write it, whichever
 * backend that is. maintenance_uri reads a PostgreSQL URI from the environment once; an empty URI
 * means SQLite, and on_postgres reports which case holds. create_pg_database and drop_pg_database
 * connect to the maintenance database to make or remove a uniquely named database, and
 * with_database and database_of convert between the two URIs. sql_value, sql_exec and
 * everything_stored branch on the scheme of the db string, open a fresh PostgreSQL connection or
 * SQLite handle for each call, and close it before returning.
 */
#include "databases.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

namespace pemvaro::server::test {

namespace {

bool is_uri(const std::string& db)
{
    // rfind with position 0 only matches at the start, so this is a prefix test; anything else, a
    // path included, is taken as a SQLite file.
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The maintenance database's URI, read once.
const std::string& maintenance_uri()
{
    // The lambda runs on the first call only; if it throws, the static stays uninitialised and the
    // next call runs it again.
    static const std::string uri = [] {
        // ctest names the throw-away cluster's file; by hand, a URI will do.
        const char* file = std::getenv("PEMVARO_TEST_PG_URI_FILE");
        // The file variable wins; PEMVARO_TEST_PG_URI is read only when it is unset or empty, and
        // with neither set the URI is "", which selects SQLite.
        if (!file || !*file) {
            const char* u = std::getenv("PEMVARO_TEST_PG_URI");
            return std::string(u ? u : "");
        }
        // A missing or unreadable file reads as empty, so it also ends in the throw below.
        std::string text = slurp(file);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty())
            throw std::runtime_error(std::string("no PostgreSQL URI in ") + file +
                ": the throw-away server did not start (scripts/pg-throwaway start; the server programs come "
                "with scripts/install-deps)");
        return text;
    }();
    return uri;
}

// The same server's database `name`: the URI with its path replaced.
std::string with_database(const std::string& uri, const std::string& name)
{
    const auto host = uri.find("://") + 3;
    const auto path = uri.find('/', host);
    const auto query = uri.find('?', host);
    std::string out = uri.substr(0, path == std::string::npos ? query : path) + "/" + name;
    if (query != std::string::npos) out += uri.substr(query);
    return out;
}

std::string database_of(const std::string& uri)
{
    const auto host = uri.find("://") + 3;
    const auto path = uri.find('/', host);
    const auto query = uri.find('?', host);
    return uri.substr(path + 1, query == std::string::npos ? std::string::npos : query - path - 1);
}

// Overloading on the pointer type lets one deleter serve both unique_ptr aliases below.
struct PgDeleter {
    void operator()(PGconn* c) const { PQfinish(c); }
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgConn = std::unique_ptr<PGconn, PgDeleter>;
using PgResult = std::unique_ptr<PGresult, PgDeleter>;

PgConn pg_connect(const std::string& uri)
{
    PgConn c(PQconnectdb(uri.c_str()));
    // The status check catches a connection object that exists but failed; the PgConn frees it
    // while the throw unwinds.
    if (!c || PQstatus(c.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot reach the test PostgreSQL: " + std::string(c ? PQerrorMessage(c.get()) : ""));
    return c;
}

// Runs `sql` (one or more statements); the result of the last one.
PgResult pg_run(PGconn* c, const std::string& sql)
{
    // With several statements, PQexec returns only the last result, and an earlier failure is
    // reported here through the connection's error message.
    PgResult r(PQexec(c, sql.c_str()));
    const auto status = PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        throw std::runtime_error(sql + ": " + PQerrorMessage(c));
    return r;
}

// Owns one SQLite handle for the length of one helper call; copying is deleted so the handle is
// closed exactly once.
struct Sqlite {
    sqlite3* h = nullptr;
    explicit Sqlite(const std::string& path)
    {
        // READWRITE without CREATE: the file must already exist, so a wrong path fails here
        // instead of producing an empty database.
        if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path + ": " + sqlite3_errmsg(h));
        // Waits up to 5000 ms on a lock held by the running server instead of failing at once with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(h, 5000);
    }
    ~Sqlite() { sqlite3_close(h); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;
};

std::atomic<int> database_counter{0};

} // namespace

bool on_postgres()
{
    return !maintenance_uri().empty();
}

std::string create_pg_database()
{
    std::random_device rd;
    // Example: pid 4321, third call, random draw 123456 gives "pemvaro_test_4321_2_123456". The
    // name uses only lower-case letters, digits and underscores, so it needs no quoting in the
    // SQL.
    const std::string name = "pemvaro_test_" + std::to_string(getpid()) + "_" + std::to_string(database_counter++) +
        "_" + std::to_string(rd() % 1000000);
    auto c = pg_connect(maintenance_uri());
    pg_run(c.get(), "CREATE DATABASE " + name);
    return with_database(maintenance_uri(), name);
}

void drop_pg_database(const std::string& uri)
{
    auto c = pg_connect(maintenance_uri());
    // FORCE ends other sessions still connected to the database; IF EXISTS makes a second drop
    // harmless.
    pg_run(c.get(), "DROP DATABASE IF EXISTS " + database_of(uri) + " WITH (FORCE)");
}

std::string sql_value(const std::string& db, const std::string& sql)
{
    if (is_uri(db)) {
        auto c = pg_connect(db);
        const auto r = pg_run(c.get(), sql);
        if (PQntuples(r.get()) == 0 || PQnfields(r.get()) == 0 || PQgetisnull(r.get(), 0, 0)) return "";
        return PQgetvalue(r.get(), 0, 0);
    }
    Sqlite s(db);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(s.h, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(s.h));
    std::string out;
    const int rc = sqlite3_step(st);
    // column_text is null for SQL NULL, which leaves out as "". Only the first row is stepped; any
    // later rows are ignored.
    if (rc == SQLITE_ROW && sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(s.h));
    return out;
}

void sql_exec(const std::string& db, const std::string& sql)
{
    if (is_uri(db)) {
        auto c = pg_connect(db);
        pg_run(c.get(), sql);
        return;
    }
    Sqlite s(db);
    char* err = nullptr;
    // sqlite3_exec runs the statements in order and stops at the first failure; the message it
    // allocates must be released with sqlite3_free.
    if (sqlite3_exec(s.h, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string why = err ? err : sqlite3_errmsg(s.h);
        sqlite3_free(err);
        throw std::runtime_error(sql + ": " + why);
    }
}

std::string everything_stored(const std::string& db)
{
    // The raw bytes of the main file followed by its WAL; when there is no -wal file, slurp adds
    // nothing.
    if (!is_uri(db)) return slurp(db) + slurp(db + "-wal");
    auto c = pg_connect(db);
    // quote_ident makes each schema.table name safe to splice into the SELECT below.
    const auto tables = pg_run(c.get(),
        "SELECT quote_ident(table_schema) || '.' || quote_ident(table_name) FROM information_schema.tables "
        "WHERE table_type = 'BASE TABLE' AND table_schema NOT IN ('pg_catalog', 'information_schema')");
    std::string out;
    for (int i = 0; i < PQntuples(tables.get()); ++i) {
        const std::string table = PQgetvalue(tables.get(), i, 0);
        // t::text renders each whole row as one record literal, written one per line.
        const auto rows = pg_run(c.get(), "SELECT t::text FROM " + table + " t");
        for (int k = 0; k < PQntuples(rows.get()); ++k) out += std::string(PQgetvalue(rows.get(), k, 0)) + "\n";
    }
    return out;
}

} // namespace pemvaro::server::test
