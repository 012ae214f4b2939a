#include "http_server.h"

#include "access_log.h"
#include "http_wire.h"
#include "rate_limits.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/resource.h>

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
        , key_(address_key(peer))
        , count_(count)
    {
        request_.peer = std::move(peer);
    }
    ~Session() { count_.release(key_); }
    const std::string& key() const { return key_; }

    void start();
    // Called from any thread: ends the session once its current answer,
    // if any, has been written.
    void stop();

private:
    void read();
    void on_read(beast::error_code ec);
    void answer(const Response& r);
    void on_write(beast::error_code ec);
    void close();

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<RequestHead> head_;
    // The request under way and the bytes of its answer; their buffers
    // serve every request of the connection.
    Request request_;
    std::string out_;
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool close_after_ = false;
    // Held while an answer is made on the hashing threads: the session, and
    // its thread running until the answer is written.
    std::shared_ptr<Session> waiting_;
    std::optional<net::executor_work_guard<beast::tcp_stream::executor_type>> waiting_guard_;
    Service& service_;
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
    head_.emplace(request_.method, request_.target);
    head_->header_limit(kHeaderLimit);
    stream_.expires_after(kReadTimeout);
    // Only the head is read: every request of the client is a GET without a
    // body, and one that has a body is refused before it is read.
    http::async_read_header(stream_, buffer_, *head_,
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
    version_ = 11;
    keep_alive_ = false;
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
        return answer(r);
    }
    // A body, or a Transfer-Encoding of any kind, has no place in these
    // requests; the bytes after the head cannot be trusted to be the next
    // request, so the connection ends with the answer.
    if (!head_->is_done() || head_->has_transfer_encoding()) {
        Response r;
        r.status = 400;
        r.body = "bad request: a request has no body\n";
        r.action = "-";
        return answer(r);
    }
    version_ = head_->version();
    keep_alive_ = head_->keeps_alive();
    // A later answer comes from a hashing thread, and is written on this
    // session's own thread. The session is held from here on (below) until
    // then: the answer is posted to this thread, so it runs after that.
    auto now = service_.start(request_, [this](Response r) {
        net::post(stream_.get_executor(), [this, r = std::move(r)] {
            const auto self = std::move(waiting_);
            waiting_guard_.reset();
            answer(r);
        });
    });
    if (now) return answer(*now);
    waiting_ = shared_from_this();
    waiting_guard_.emplace(stream_.get_executor());
}

void Session::answer(const Response& r)
{
    access_log().add(request_.peer, r.action, r.status,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_), r.code);
    const bool keep_alive = keep_alive_ && !stopping_;
    close_after_ = !keep_alive;
    out_.clear();
    append_head(out_, r, version_, keep_alive);
    out_ += r.body;
    // An answer is a few hundred bytes and nearly always fits the socket's
    // send buffer: it is written at once, in one piece, without arming a
    // timer (the socket was made non-blocking when the session started).
    // Only what the peer is not ready to take waits, under the write
    // timeout.
    beast::error_code ec;
    const std::size_t sent = stream_.socket().write_some(net::buffer(out_), ec);
    if (!ec && sent == out_.size()) return on_write(ec);
    if (ec && ec != net::error::would_block && ec != net::error::try_again) return close();
    stream_.expires_after(kWriteTimeout);
    net::async_write(stream_, net::buffer(out_) + (ec ? 0 : sent),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
}

void Session::on_write(beast::error_code ec)
{
    if (ec || close_after_ || stopping_) return close();
    // The next request is read after the answers already due on this
    // thread: read at once, it has seldom arrived yet, and the read would
    // come back empty before the wait for it.
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->read(); });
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
