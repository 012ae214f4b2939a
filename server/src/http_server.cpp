#include "http_server.h"

#include "rate_limits.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace pemvaro::server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// The longest request line plus headers that is read; the client's requests
// are a few hundred bytes.
constexpr std::uint32_t kHeaderLimit = 8 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(20);
constexpr auto kWriteTimeout = std::chrono::seconds(20);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

constexpr auto kLogFlushEvery = std::chrono::seconds(1);
constexpr std::size_t kLogBufferLimit = 16 * 1024;

void write_all(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Access-log lines gather in memory and reach the descriptor whole, at most
// a second late: a write per answer cost as much as the answer's own reads.
// A timer flushes an idle log, and the service flushes it when it stops.
class AccessLog {
public:
    void append(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        buffer_ += line;
        const auto now = std::chrono::steady_clock::now();
        if (buffer_.size() >= kLogBufferLimit || now - last_flush_ >= kLogFlushEvery) flush_locked(now);
    }
    void flush()
    {
        std::lock_guard lock(mutex_);
        flush_locked(std::chrono::steady_clock::now());
    }

private:
    void flush_locked(std::chrono::steady_clock::time_point now)
    {
        write_all(buffer_);
        buffer_.clear();
        last_flush_ = now;
    }
    std::mutex mutex_;
    std::string buffer_;
    std::chrono::steady_clock::time_point last_flush_ = std::chrono::steady_clock::now();
};

AccessLog& access_log()
{
    static AccessLog log;
    return log;
}

// "2026-05-04T10:11:12.345Z 127.0.0.1 action=login 200 12ms …1234": when,
// from where, what, how it ended, how long it took, and the code named (its
// last four characters only). Never a value the client sent.
void log_request(const std::string& peer, const Response& r, std::chrono::steady_clock::duration took)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char when[64];
    std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
        utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::string line;
    line.reserve(128);
    line += when;
    line += ' ';
    line += peer.empty() ? "-" : peer;
    line += ' ';
    line += r.action.empty() ? "-" : r.action;
    line += ' ';
    line += std::to_string(r.status);
    line += ' ';
    line += std::to_string(took_ms);
    line += "ms";
    if (!r.code.empty()) {
        line += ' ';
        line += r.code;
    }
    line += '\n';
    access_log().append(line);
}

// Connections open, in all and per address; a connection over either cap is
// closed as soon as it is taken.
class ConnectionCount {
public:
    ConnectionCount(std::size_t max_total, std::size_t max_per_address)
        : max_total_(max_total)
        , max_per_address_(max_per_address)
    {}
    bool admit(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        auto& n = per_address_[key];
        if (total_ >= max_total_ || n >= max_per_address_) {
            if (n == 0) per_address_.erase(key);
            return false;
        }
        ++n;
        ++total_;
        return true;
    }
    void release(const std::string& key)
    {
        std::lock_guard lock(mutex_);
        --total_;
        auto it = per_address_.find(key);
        if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
    }

private:
    std::size_t max_total_;
    std::size_t max_per_address_;
    std::mutex mutex_;
    std::size_t total_ = 0;
    std::map<std::string, std::size_t> per_address_;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Service& service, std::string peer, ConnectionCount& count)
        : stream_(std::move(socket))
        , service_(service)
        , peer_(std::move(peer))
        , key_(address_key(peer_))
        , count_(count)
    {}
    ~Session() { count_.release(key_); }
    const std::string& key() const { return key_; }

    void start();
    // Called from any thread: ends the session once its current answer,
    // if any, has been written.
    void stop();

private:
    void read();
    void on_read(beast::error_code ec);
    void answer(Response r, unsigned version, bool keep_alive);
    void on_write(beast::error_code ec, bool close);
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    http::response<http::string_body> res_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    Service& service_;
    std::string peer_;
    std::string key_;
    ConnectionCount& count_;
    std::chrono::steady_clock::time_point started_;
    bool busy_ = false;
    bool stopping_ = false;
};

class Registry {
public:
    void add(const std::shared_ptr<Session>& s)
    {
        std::lock_guard lock(mutex_);
        weak_.emplace_back(s);
    }
    void stop_all()
    {
        std::vector<std::shared_ptr<Session>> live;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (auto& w : weak_)
                if (auto s = w.lock()) live.push_back(std::move(s));
            weak_.clear();
        }
        for (auto& s : live) s->stop();
    }
    bool stopping()
    {
        std::lock_guard lock(mutex_);
        return stopping_;
    }
    void prune()
    {
        std::lock_guard lock(mutex_);
        std::erase_if(weak_, [](const std::weak_ptr<Session>& w) { return w.expired(); });
    }

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<Session>> weak_;
    bool stopping_ = false;
};

void Session::start()
{
    // Answers are first written without waiting (see answer()).
    beast::error_code ignored;
    stream_.socket().non_blocking(true, ignored);
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
}

void Session::stop()
{
    net::post(stream_.get_executor(), [self = shared_from_this()] {
        self->stopping_ = true;
        if (!self->busy_) self->close();
    });
}

void Session::read()
{
    busy_ = false;
    if (stopping_) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kReadTimeout);
    // Only the head is read: every request of the client is a GET without a
    // body, and one that has a body is refused before it is read.
    http::async_read_header(stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec)
{
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof || stopping_) {
        return close();
    }
    busy_ = true;
    started_ = std::chrono::steady_clock::now();
    if (ec) {
        // A request that cannot be parsed or is too large: say so and close.
        Response r;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            r.status = 431;
            r.body = "request line or headers too large\n";
        } else {
            r.status = 400;
            r.body = "malformed request\n";
        }
        r.action = "-";
        return answer(std::move(r), 11, false);
    }
    const auto& req = parser_->get();
    // A body, or a Transfer-Encoding of any kind, has no place in these
    // requests; the bytes after the head cannot be trusted to be the next
    // request, so the connection ends with the answer.
    if (!parser_->is_done() || req.find(http::field::transfer_encoding) != req.end()) {
        Response r;
        r.status = 400;
        r.body = "bad request: a request has no body\n";
        r.action = "-";
        return answer(std::move(r), 11, false);
    }
    const unsigned version = req.version();
    const bool keep_alive = req.keep_alive();
    Request request{std::string(req.method_string()), std::string(req.target()), peer_};
    // The guard keeps this thread running until a later answer is written.
    auto now = service_.start(request,
        [self = shared_from_this(), guard = net::make_work_guard(stream_.get_executor()), version, keep_alive](
            Response r) {
            net::post(self->stream_.get_executor(), [self, version, keep_alive, r = std::move(r)]() mutable {
                self->answer(std::move(r), version, keep_alive);
            });
        });
    if (now) answer(std::move(*now), version, keep_alive);
}

void Session::answer(Response r, unsigned version, bool keep_alive)
{
    log_request(peer_, r, std::chrono::steady_clock::now() - started_);
    res_ = {};
    res_.version(version);
    res_.result(static_cast<http::status>(r.status));
    res_.set(http::field::server, "pemvaro-server");
    res_.set(http::field::content_type, r.content_type);
    res_.set(http::field::cache_control, "no-store");
    if (!r.location.empty()) res_.set(http::field::location, r.location);
    for (const auto& [name, value] : r.headers) res_.set(name, value);
    res_.body() = std::move(r.body);
    res_.keep_alive(keep_alive && !stopping_);
    res_.prepare_payload(); // sets Content-Length
    const bool close_after = !res_.keep_alive();
    // An answer is a few hundred bytes and nearly always fits the socket's
    // send buffer: it is written at once, without arming a timer (the socket
    // was made non-blocking when the session started). Only what the peer
    // is not ready to take waits, under the write timeout.
    serializer_.emplace(res_);
    beast::error_code ec;
    http::write(stream_.socket(), *serializer_, ec);
    if (!ec) return on_write(ec, close_after);
    if (ec != net::error::would_block && ec != net::error::try_again) return close();
    stream_.expires_after(kWriteTimeout);
    http::async_write(
        stream_, *serializer_, [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
            self->on_write(ec, close_after);
        });
}

void Session::on_write(beast::error_code ec, bool close_after)
{
    if (ec || close_after || stopping_) return close();
    read();
}

void Session::close()
{
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.socket().close(ignored);
}

} // namespace

std::size_t raise_descriptor_limit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        (void)setrlimit(RLIMIT_NOFILE, &limit);
        (void)getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

Listen parse_listen(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("--listen needs ADDRESS:PORT");
    Listen l;
    l.host = text.substr(0, colon);
    if (l.host.size() >= 2 && l.host.front() == '[' && l.host.back() == ']')
        l.host = l.host.substr(1, l.host.size() - 2);
    const std::string port = text.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535)
        throw std::invalid_argument("invalid port in --listen: " + port);
    l.port = static_cast<unsigned short>(std::stoi(port));
    beast::error_code ec;
    net::ip::make_address(l.host, ec);
    if (ec) throw std::invalid_argument("invalid address in --listen: " + l.host);
    return l;
}

// One io_context per worker thread, each run by its thread alone: a
// connection stays on the thread that took it, so its handlers never wait
// for a lock shared with the other threads.
struct HttpServer::Impl {
    using Guard = net::executor_work_guard<net::io_context::executor_type>;

    // Before the contexts: sessions still queued in them count themselves
    // out when the contexts go.
    std::unique_ptr<ConnectionCount> count;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<Guard> guards;
    std::size_t next = 0;
    // Made with the listening socket, before the service says it is
    // listening: a SIGTERM sent as soon as it says so is then queued for
    // run() instead of killing the process.
    std::unique_ptr<net::signal_set> signals;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<net::steady_timer> pause;
    std::unique_ptr<net::steady_timer> log_timer;
    Registry registry;
    Service* service = nullptr;

    Impl()
    {
        contexts.push_back(std::make_unique<net::io_context>(1));
        signals = std::make_unique<net::signal_set>(*contexts.front(), SIGINT, SIGTERM);
        acceptor = std::make_unique<tcp::acceptor>(*contexts.front());
        pause = std::make_unique<net::steady_timer>(*contexts.front());
        log_timer = std::make_unique<net::steady_timer>(*contexts.front());
    }

    void flush_log_later()
    {
        log_timer->expires_after(kLogFlushEvery);
        log_timer->async_wait([this](beast::error_code ec) {
            if (ec) return;
            access_log().flush();
            flush_log_later();
        });
    }

    // The contexts take new connections in turn.
    net::io_context& next_context()
    {
        net::io_context& c = *contexts[next];
        next = (next + 1) % contexts.size();
        return c;
    }

    void accept()
    {
        acceptor->async_accept(next_context(), [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            if (ec) {
                // Out of descriptors (or memory): the connection waits in the
                // backlog, and accepting again at once would only spin. Idle
                // connections time out meanwhile and free descriptors.
                pause->expires_after(kAcceptPause);
                pause->async_wait([this](beast::error_code e) {
                    if (!e && acceptor->is_open()) accept();
                });
                return;
            }
            if (!registry.stopping()) {
                beast::error_code ignored;
                const auto remote = socket.remote_endpoint(ignored);
                std::string peer = ignored ? std::string() : remote.address().to_string();
                std::string key = address_key(peer);
                if (count->admit(key)) {
                    auto s = std::make_shared<Session>(std::move(socket), *service, std::move(peer), *count);
                    registry.prune();
                    registry.add(s);
                    s->start();
                } else {
                    // Over a cap: closed at once, so one address cannot hold
                    // every descriptor.
                    socket.close(ignored);
                }
            }
            accept();
        });
    }
};

HttpServer::HttpServer(const Listen& listen)
    : impl_(std::make_unique<Impl>())
{
    const tcp::endpoint ep(net::ip::make_address(listen.host), listen.port);
    auto& a = *impl_->acceptor;
    a.open(ep.protocol());
    a.set_option(net::socket_base::reuse_address(true));
    beast::error_code ec;
    a.bind(ep, ec);
    if (ec)
        throw std::runtime_error(
            "cannot listen on " + listen.host + ":" + std::to_string(listen.port) + ": " + ec.message());
    a.listen(net::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::port() const
{
    return impl_->acceptor->local_endpoint().port();
}

void HttpServer::run(Service& service, const ServerOptions& options)
{
    impl_->service = &service;
    impl_->count = std::make_unique<ConnectionCount>(options.max_connections, options.max_connections_per_address);
    for (int i = 1; i < options.threads; ++i) impl_->contexts.push_back(std::make_unique<net::io_context>(1));
    // The other threads wait for connections until the service stops.
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        impl_->guards.emplace_back(impl_->contexts[i]->get_executor());
    impl_->signals->async_wait([this](beast::error_code ec, int) {
        if (ec) return;
        beast::error_code ignored;
        impl_->acceptor->close(ignored);
        impl_->log_timer->cancel();
        impl_->registry.stop_all();
        // Each thread returns once its connections have ended.
        for (auto& g : impl_->guards) g.reset();
    });
    impl_->accept();
    impl_->flush_log_later();

    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        pool.emplace_back([c = impl_->contexts[i].get()] { c->run(); });
    impl_->contexts.front()->run();
    for (auto& t : pool) t.join();
    // The answers of the last second are in the log before the service ends.
    access_log().flush();
}

} // namespace pemvaro::server
