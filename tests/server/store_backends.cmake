# The store on each database it runs on, below the service: SQLite always,
# PostgreSQL when PEMVARO_TEST_PG_URI names a server.
add_executable(pemvaro_store_backend_tests store_backends_test.cpp databases.cpp)
target_link_libraries(pemvaro_store_backend_tests
  PRIVATE pemvaro_server_core SQLite::SQLite3 PkgConfig::LIBPQ GTest::gtest_main Threads::Threads pemvaro_warnings)
gtest_discover_tests(pemvaro_store_backend_tests PROPERTIES TIMEOUT 120)
