// Runs the real pemvaro-server binary for the tests: admin commands, a
// serving process on a free loopback port, and a small HTTP client that
// sends request targets byte for byte as the desktop client does.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pemvaro::server::test {

std::string server_binary();

struct CommandResult {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs "pemvaro-server args..." to completion.
CommandResult run_command(const std::vector<std::string>& args, const std::filesystem::path& scratch);

struct HttpAnswer {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers; // lower-case names
};

// A temporary folder holding the server's output files, and the test's own
// database: a SQLite file in the folder, or a fresh PostgreSQL database when
// the tests run against one (see databases.h). It is the current folder
// while it lasts, so that what a command writes beside no file of its own
// (the demo's order report when the database is a server's) lands there.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // What --db takes: the file's path or the database's URI.
    const std::string& db() const { return db_; }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
    std::string db_;
};

class ServerProcess {
public:
    // Starts "serve" on 127.0.0.1 with a port the system picks and waits
    // until the server says where it listens. `launcher` runs the binary
    // (say, prlimit with its options) when given.
    ServerProcess(const ScratchDir& dir, std::vector<std::string> extra = {}, std::vector<std::string> launcher = {});
    ~ServerProcess();

    unsigned short port() const { return port_; }
    // SIGTERM, then the exit code (waits for the process to end).
    int stop();
    std::string log() const; // what the server wrote to stderr

    HttpAnswer get(const std::string& target) const;
    HttpAnswer softconn(const std::string& query) const { return get("/softconn.aspx?" + query); }
    // Sends bytes as they are and returns everything read until the server
    // closes the connection.
    std::string raw(const std::string& bytes) const;

private:
    std::filesystem::path out_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

// One keep-alive connection from a chosen loopback address (any of
// 127.0.0.0/8 reaches the server), sending the client's header set.
class Connection {
public:
    Connection(unsigned short port, const std::string& from = "127.0.0.1");
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Throws when the server has closed the connection.
    HttpAnswer get(const std::string& target);
    // true when the server closed the connection without a byte (waits at
    // most a few seconds).
    bool closed_by_server();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-encodes every byte that is not an ASCII letter or digit.
std::string encode(const std::string& bytes);

std::vector<std::string> split(const std::string& text, char delimiter);

} // namespace pemvaro::server::test
