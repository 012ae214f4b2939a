#include "http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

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
constexpr std::uint64_t kBodyLimit = 4 * 1024;
constexpr auto kReadTimeout = std::chrono::seconds(20);
constexpr auto kWriteTimeout = std::chrono::seconds(20);

// One write per line, straight to the descriptor: lines of a few dozen bytes
// from different threads do not mix, and no lock is held per request.
void log_line(const std::string& line)
{
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Service& service)
        : stream_(std::move(socket))
        , service_(service)
    {
        beast::error_code ec;
        const auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_ = remote.address().to_string();
    }

    void start();
    // Called from any thread: ends the session once its current answer,
    // if any, has been written.
    void stop();

private:
    void read();
    void on_read(beast::error_code ec);
    void answer(http::status status, Response r, unsigned version, bool keep_alive);
    void on_write(beast::error_code ec, bool close);
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> res_;
    std::optional<http::response_serializer<http::string_body>> serializer_;
    Service& service_;
    std::string peer_;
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
    parser_->body_limit(kBodyLimit);
    stream_.expires_after(kReadTimeout);
    http::async_read(stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
}

void Session::on_read(beast::error_code ec)
{
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted || ec == beast::error::timeout ||
        ec == net::error::connection_reset || ec == net::error::eof || stopping_) {
        return close();
    }
    busy_ = true;
    if (ec) {
        // A request that cannot be parsed or is too large: say so and close.
        Response r;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            r.status = 431;
            r.body = "request line or headers too large\n";
        } else if (ec == http::error::body_limit) {
            r.status = 413;
            r.body = "request body too large\n";
        } else {
            r.status = 400;
            r.body = "malformed request\n";
        }
        r.action = "-";
        return answer(static_cast<http::status>(r.status), std::move(r), 11, false);
    }
    auto req = parser_->release();
    Response r = service_.handle(Request{std::string(req.method_string()), std::string(req.target()), peer_});
    const auto status = static_cast<http::status>(r.status);
    answer(status, std::move(r), req.version(), req.keep_alive());
}

void Session::answer(http::status status, Response r, unsigned version, bool keep_alive)
{
    log_line(std::string("http ") + std::to_string(static_cast<int>(status)) + " " + r.action + "\n");
    res_ = {};
    res_.version(version);
    res_.result(status);
    res_.set(http::field::server, "pemvaro-server");
    res_.set(http::field::content_type, r.content_type);
    res_.set(http::field::cache_control, "no-store");
    if (!r.location.empty()) res_.set(http::field::location, r.location);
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

    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<Guard> guards;
    std::size_t next = 0;
    // Made with the listening socket, before the service says it is
    // listening: a SIGTERM sent as soon as it says so is then queued for
    // run() instead of killing the process.
    std::unique_ptr<net::signal_set> signals;
    std::unique_ptr<tcp::acceptor> acceptor;
    Registry registry;
    Service* service = nullptr;

    Impl()
    {
        contexts.push_back(std::make_unique<net::io_context>(1));
        signals = std::make_unique<net::signal_set>(*contexts.front(), SIGINT, SIGTERM);
        acceptor = std::make_unique<tcp::acceptor>(*contexts.front());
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
            if (!ec && !registry.stopping()) {
                auto s = std::make_shared<Session>(std::move(socket), *service);
                registry.prune();
                registry.add(s);
                s->start();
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

void HttpServer::run(Service& service, int threads)
{
    impl_->service = &service;
    for (int i = 1; i < threads; ++i) impl_->contexts.push_back(std::make_unique<net::io_context>(1));
    // The other threads wait for connections until the service stops.
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        impl_->guards.emplace_back(impl_->contexts[i]->get_executor());
    impl_->signals->async_wait([this](beast::error_code ec, int) {
        if (ec) return;
        beast::error_code ignored;
        impl_->acceptor->close(ignored);
        impl_->registry.stop_all();
        // Each thread returns once its connections have ended.
        for (auto& g : impl_->guards) g.reset();
    });
    impl_->accept();

    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < impl_->contexts.size(); ++i)
        pool.emplace_back([c = impl_->contexts[i].get()] { c->run(); });
    impl_->contexts.front()->run();
    for (auto& t : pool) t.join();
}

} // namespace pemvaro::server
