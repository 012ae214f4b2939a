// The database a test runs on: a SQLite file in the test's scratch folder,
// or, when PEMVARO_TEST_PG_URI_FILE names a file holding the URI of a
// PostgreSQL maintenance database (ctest's throw-away cluster), or else
// PEMVARO_TEST_PG_URI is that URI, a database of the test's own on that
// server, made fresh and dropped at the end.
#pragma once

#include <filesystem>
#include <string>

namespace pemvaro::server::test {

// true when the tests run against PostgreSQL.
bool on_postgres();

// Ends a test about the SQLite file itself (its modes, its pragmas, files
// of old releases, which were all SQLite) when the tests run on PostgreSQL.
#define PEMVARO_SQLITE_ONLY(why)                                                                                       \
    if (::pemvaro::server::test::on_postgres()) GTEST_SKIP() << "SQLite only: " << why

// Makes a fresh, empty database and returns its URI; throws with the reason
// when the server cannot be reached.
std::string create_pg_database();
// Drops a database made by create_pg_database, whoever is still connected.
void drop_pg_database(const std::string& uri);

// The first column of the first row `sql` gives on the database `db` (a
// SQLite file or a postgresql:// URI), as text; "" when there is no row.
// Throws when the statement fails.
std::string sql_value(const std::string& db, const std::string& sql);
// Runs one or more statements; throws when one fails.
void sql_exec(const std::string& db, const std::string& sql);

// Everything the database holds, as bytes to search: on SQLite the file and
// its write-ahead log, on PostgreSQL every row of every table as text.
std::string everything_stored(const std::string& db);

} // namespace pemvaro::server::test
