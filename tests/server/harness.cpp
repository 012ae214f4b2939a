/*
 * Runs the server binary as child processes and talks to it over loopback TCP. spawn starts the
 * binary, optionally behind a launcher, with stdin from /dev/null and stdout and stderr sent to
 * files in the scratch folder; run_command waits and reads those files back, while ServerProcess
 * polls its stdout file until the server announces its port. ScratchDir must exist first: it makes
 * the folder, changes into it and picks the database, and undoes all three when destroyed. get and
 * raw open a new socket per request, whereas Connection keeps one socket and buffer across
 * requests.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "databases.h"

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace pemvaro::server::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

std::string read_file(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// argv is the launcher words, then the binary, then args: launcher {"prlimit", "--nofile=64"}
// gives "prlimit --nofile=64 <binary> serve ...". The char pointers point into `all`, which
// outlives the spawn call.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err,
    const std::vector<std::string>& launcher = {})
{
    std::vector<std::string> all = launcher;
    all.push_back(server_binary());
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdin is /dev/null so a command that reads input sees end of file instead of waiting; both
    // output files are truncated and created with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawnp searches PATH, so a bare launcher name such as prlimit resolves. It returns an
    // error number; it does not set errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + all[0]);
    return pid;
}

int wait_exit(pid_t pid)
{
    int status = 0;
    // A wait interrupted by a signal is retried; any other failure returns -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal maps to 128 plus the signal number, as shells do: SIGTERM (15) gives 143.
    return 128 + WTERMSIG(status);
}

tcp::socket connect(unsigned short port, net::io_context& ioc)
{
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    return socket;
}

// run_command and ServerProcess share this counter, so each output file in a scratch folder gets
// its own number: cmd0, serve1, cmd2, and so on.
std::atomic<int> scratch_counter{0};

std::string client_request(const std::string& target, unsigned short port)
{
    // The desktop client's exact header set (no Connection header).
    return "GET " + target +
        " HTTP/1.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Host: 127.0.0.1:" +
        std::to_string(port) +
        "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
}

HttpAnswer read_answer(tcp::socket& socket, beast::flat_buffer& buffer)
{
    http::response_parser<http::string_body> parser;
    // Raises the body limit to 16 MiB; a larger answer makes the read throw.
    parser.body_limit(16 * 1024 * 1024);
    http::read(socket, buffer, parser);
    const auto& res = parser.get();
    HttpAnswer a;
    a.status = static_cast<int>(res.result_int());
    a.body = res.body();
    // Names are lower-cased so lookups do not depend on the server's capitalisation; a repeated
    // header keeps its last value.
    for (const auto& f : res) {
        std::string name(f.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        a.headers[name] = std::string(f.value());
    }
    return a;
}

} // namespace

std::string server_binary()
{
    // PEMVARO_SERVER_BINARY is a macro supplied when the tests are built.
    return PEMVARO_SERVER_BINARY;
}

CommandResult run_command(const std::vector<std::string>& args, const std::filesystem::path& scratch)
{
    const int n = scratch_counter++;
    const auto out = scratch / ("cmd" + std::to_string(n) + ".out");
    const auto err = scratch / ("cmd" + std::to_string(n) + ".err");
    CommandResult r;
    // The output files are read only after the process has exited, so they are complete.
    r.exit_code = wait_exit(spawn(args, out, err));
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
}

ScratchDir::ScratchDir()
{
    std::random_device rd;
    // The pid plus a random number keeps folders of test processes running in parallel apart.
    path_ = std::filesystem::temp_directory_path() /
        ("pemvaro-server-test-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    previous_ = std::filesystem::current_path();
    // Changes the current folder of the whole process, threads included; previous_ is restored in
    // the destructor.
    std::filesystem::current_path(path_);
    db_ = on_postgres() ? create_pg_database() : (path_ / "service.db").string();
}

ScratchDir::~ScratchDir()
{
    // The database is dropped first; a failure is recorded as a test failure because a destructor
    // must not throw.
    if (on_postgres()) {
        try {
            drop_pg_database(db_);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // The error_code overloads keep the destructor from throwing when the folder is already gone.
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::remove_all(path_, ec);
}

ServerProcess::ServerProcess(const ScratchDir& dir, std::vector<std::string> extra, std::vector<std::string> launcher)
{
    const int n = scratch_counter++;
    out_ = dir.path() / ("serve" + std::to_string(n) + ".out");
    err_ = dir.path() / ("serve" + std::to_string(n) + ".err");
    // Port 0 lets the system choose a free port; the server prints the port it got.
    std::vector<std::string> args{"serve", "--db", dir.db(), "--listen", "127.0.0.1:0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = spawn(args, out_, err_, launcher);
    const std::string marker = "listening on 127.0.0.1:";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = read_file(out_);
        if (auto at = text.find(marker); at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = static_cast<unsigned short>(std::stoi(text.substr(at + marker.size())));
            return;
        }
        int status = 0;
        // WNOHANG reaps the child only if it has already exited; pid_ becomes -1 so stop and the
        // destructor never signal a reaped pid.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("server exited at start: " + read_file(err_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After 20 seconds without the marker, the process is terminated before the throw.
    stop();
    throw std::runtime_error("server did not start listening");
}

ServerProcess::~ServerProcess()
{
    if (pid_ > 0) stop();
}

int ServerProcess::stop()
{
    // A second call, or a call on a process that died at start, returns -1 without signalling.
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    const int code = wait_exit(pid_);
    pid_ = -1;
    return code;
}

std::string ServerProcess::log() const
{
    return read_file(err_);
}

HttpAnswer ServerProcess::get(const std::string& target) const
{
    net::io_context ioc;
    auto socket = connect(port_, ioc);
    const std::string request = client_request(target, port_);
    net::write(socket, net::buffer(request));
    beast::flat_buffer buffer;
    return read_answer(socket, buffer);
}

std::string ServerProcess::raw(const std::string& bytes) const
{
    net::io_context ioc;
    auto socket = connect(port_, ioc);
    net::write(socket, net::buffer(bytes));
    std::string out;
    beast::error_code ec;
    // Reads until end of file; the error code is discarded so the bytes received before the close
    // are returned.
    net::read(socket, net::dynamic_buffer(out), ec); // until the server closes
    return out;
}

struct Connection::Impl {
    net::io_context ioc;
    tcp::socket socket{ioc};
    beast::flat_buffer buffer;
    unsigned short port = 0;
};

Connection::Connection(unsigned short port, const std::string& from)
    : impl_(std::make_unique<Impl>())
{
    impl_->port = port;
    impl_->socket.open(tcp::v4());
    // Binding port 0 on the chosen address lets one test appear as several clients, for example
    // from 127.0.0.2.
    impl_->socket.bind({net::ip::make_address(from), 0});
    impl_->socket.connect({net::ip::make_address("127.0.0.1"), port});
}

Connection::~Connection() = default;

HttpAnswer Connection::get(const std::string& target)
{
    // The same buffer is reused because a read may already hold bytes past the previous answer.
    net::write(impl_->socket, net::buffer(client_request(target, impl_->port)));
    return read_answer(impl_->socket, impl_->buffer);
}

bool Connection::closed_by_server()
{
    // A read that ends at once with end of file or a reset: closed.
    timeval wait{3, 0};
    // After the 3-second timeout recv returns -1 without ECONNRESET, and a received byte gives 1;
    // both count as not closed.
    setsockopt(impl_->socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char byte = 0;
    const ssize_t n = ::recv(impl_->socket.native_handle(), &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::string encode(const std::string& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Example: "a b" gives "a%20b" and byte 0xE9 gives "%E9"; the b < 0x80 test keeps locale
        // letters outside ASCII encoded.
        if (std::isalnum(b) && b < 0x80) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        }
    }
    return out;
}

std::vector<std::string> split(const std::string& text, char delimiter)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(delimiter, start);
        // Empty fields are kept: split("a,,b", ',') gives {"a", "", "b"}, and split("", ',') gives
        // {""}.
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

} // namespace pemvaro::server::test
