#include "RequestChannel.h"

#include "AnswerHead.h"
#include "Config.h"
#include "CookieJar.h"
#include "Encodings.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <openssl/ssl.h>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pemvaro {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Any failure of an exchange. It carries nothing: callers never show why.
struct Failure {};

constexpr int maxRequestsPerCall = 15;

// Where one GET goes.
struct Address {
    bool https = false;
    std::string host; // as written, IPv6 literals in brackets
    unsigned short port = 80;
    std::string target; // path and query, never empty

    bool defaultPort() const { return port == (https ? 443 : 80); }
    std::string path() const { return target.substr(0, target.find('?')); }
};

bool isGbkLeadByte(unsigned char b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool doubleByteCodepage()
{
    const QByteArray cp = Config::current().codepage.toUpper();
    return cp.startsWith("GB") || cp == "CP936" || cp == "WINDOWS-936" || cp == "936";
}

// "\" becomes "/", except where it is the second byte of a double-byte
// character (GBK trail bytes include 0x5C).
std::string replaceBackslashes(std::string_view in)
{
    const bool dbcs = doubleByteCodepage();
    std::string out(in);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if (dbcs && isGbkLeadByte(b) && i + 1 < out.size())
            ++i;
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}

// The fragment never goes on the wire. Bytes that would end the request line
// or split it (controls, blank, DEL) are percent-encoded so that a value put
// into the query cannot add headers or change the request; every other byte,
// 0x80 and above included, is sent as it stands.
std::string wireTarget(std::string_view rest)
{
    rest = rest.substr(0, rest.find('#'));
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    if (rest.empty() || rest.front() != '/') out.push_back('/');
    for (const char ch : rest) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == 0x7F) {
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

bool validHost(std::string_view host)
{
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        error_code ec;
        const auto a = net::ip::make_address(std::string(host.substr(1, host.size() - 2)), ec);
        return !ec && a.is_v6();
    }
    for (const char ch : host) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '-' || ch == '.' || ch == '_')) return false;
    }
    return true;
}

// Splits an absolute address into scheme, host, port and target. Only http
// and https are spoken.
std::optional<Address> parseAbsolute(std::string_view text)
{
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string scheme(text.substr(0, sep));
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Address a;
    if (scheme == "https")
        a.https = true;
    else if (scheme != "http")
        return std::nullopt;
    a.port = a.https ? 443 : 80;

    const std::string_view afterScheme = text.substr(sep + 3);
    const auto authorityEnd = afterScheme.find_first_of("/?#");
    std::string_view authority = afterScheme.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view{} : afterScheme.substr(authorityEnd);

    // A port follows the last ":" unless that ":" is inside an IPv6 literal.
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!digits.empty()) {
            if (digits.size() > 5) return std::nullopt;
            unsigned port = 0;
            for (const char ch : digits) {
                if (ch < '0' || ch > '9') return std::nullopt;
                port = port * 10 + static_cast<unsigned>(ch - '0');
            }
            if (port == 0 || port > 65535) return std::nullopt;
            a.port = static_cast<unsigned short>(port);
        }
    }
    if (!validHost(authority)) return std::nullopt;
    a.host = std::string(authority);
    a.target = wireTarget(rest);
    return a;
}

std::optional<Address> prepareAddress(const QByteArray& address)
{
    return parseAbsolute(
        replaceBackslashes(std::string_view(address.constData(), static_cast<std::size_t>(address.size()))));
}

// True when `reference` starts with a scheme name and ":" (a relative
// reference cannot: its first segment holds no ":").
bool hasScheme(std::string_view reference)
{
    const auto colon = reference.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        reference.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(reference.front()))) return false;
    for (const char ch : reference.substr(0, colon)) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '+' || ch == '-' || ch == '.')) return false;
    }
    return true;
}

// The address a Location header points to, taken against the current one.
std::optional<Address> resolveLocation(const Address& current, std::string_view location)
{
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    if (location.empty()) return std::nullopt;

    const auto schemeEnd = location.find("://");
    if (schemeEnd != std::string_view::npos &&
        location.substr(0, schemeEnd).find_first_of("/?#") == std::string_view::npos)
        return parseAbsolute(location);
    // "file:/etc/passwd", "javascript:..." and the like name a scheme without
    // "//": they are not paths on this host, and no scheme but ours is followed.
    if (hasScheme(location)) return std::nullopt;
    if (location.starts_with("//"))
        return parseAbsolute(std::string(current.https ? "https:" : "http:") + std::string(location));

    Address next = current;
    if (location.front() == '/') {
        next.target = wireTarget(location);
    } else if (location.front() == '?') {
        next.target = wireTarget(current.path() + std::string(location));
    } else {
        const std::string path = current.path();
        next.target = wireTarget(path.substr(0, path.rfind('/') + 1) + std::string(location));
    }
    return next;
}

// A body that is read and thrown away.
struct DiscardBody {
    struct value_type {};
    class reader {
    public:
        template <bool isRequest, class Fields> reader(http::header<isRequest, Fields>&, value_type&) {}
        void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
        template <class ConstBufferSequence> std::size_t put(const ConstBufferSequence& buffers, error_code& ec)
        {
            ec = {};
            return net::buffer_size(buffers);
        }
        void finish(error_code& ec) { ec = {}; }
    };
};

// What one request of a call came to.
struct Hop {
    enum Kind { Text, Redirect, EmptyText } kind = Text;
    std::string body;
    Address next;
};

// One TCP connection, spoken to with plain blocking calls on the network
// thread. Every read and write waits at most for the current limit: either
// the same span each time (a limit on silence) or up to a fixed moment (a
// limit on the whole step). Another thread may break off a waiting call with
// shutdown() (see RequestChannel::Impl::cancel).
//
// Meets asio's synchronous stream requirements, so that Beast reads answers
// from it and asio's TLS stream can run on top of it.
class Socket {
public:
    using lowest_layer_type = Socket;
    using executor_type = net::io_context::executor_type;

    Socket(net::io_context& ioc, int fd)
        : ioc_(&ioc)
        , fd_(fd)
    {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // The executor is never run; asio's TLS stream asks for one when made.
    executor_type get_executor() { return ioc_->get_executor(); }
    lowest_layer_type& lowest_layer() { return *this; }
    const lowest_layer_type& lowest_layer() const { return *this; }

    // Each later call may wait up to `limit`.
    void limitEachWait(std::chrono::milliseconds limit)
    {
        deadline_.reset();
        each_ = limit;
    }
    // Later calls may wait until `deadline` in all.
    void limitUntil(Clock::time_point deadline) { deadline_ = deadline; }

    template <class MutableBufferSequence> std::size_t read_some(const MutableBufferSequence& buffers, error_code& ec)
    {
        return transfer(buffers, SO_RCVTIMEO, appliedRead_, ec, true,
            [this](const net::mutable_buffer& b) { return ::recv(fd_, b.data(), b.size(), 0); });
    }

    template <class ConstBufferSequence> std::size_t write_some(const ConstBufferSequence& buffers, error_code& ec)
    {
        return transfer(buffers, SO_SNDTIMEO, appliedWrite_, ec, false,
            [this](const net::const_buffer& b) { return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL); });
    }

    template <class MutableBufferSequence> std::size_t read_some(const MutableBufferSequence& buffers)
    {
        error_code ec;
        return orThrow(read_some(buffers, ec), ec);
    }

    template <class ConstBufferSequence> std::size_t write_some(const ConstBufferSequence& buffers)
    {
        error_code ec;
        return orThrow(write_some(buffers, ec), ec);
    }

    // Connects to `endpoint`, waiting as long as the current limit allows.
    bool connect(const tcp::endpoint& endpoint)
    {
        error_code ec;
        if (!applyLimit(SO_SNDTIMEO, appliedWrite_, ec)) return false;
        // A blocking connect gives up with EINPROGRESS once the send limit
        // has passed.
        return ::connect(fd_, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0;
    }

private:
    // One recv or send on the first non-empty buffer, within the current
    // wait limit. For a read, nothing read is the end of the answer.
    template <class Buffers, class Call>
    std::size_t transfer(
        const Buffers& buffers, int limitOption, long& appliedMs, error_code& ec, bool zeroIsEnd, Call call)
    {
        for (auto it = net::buffer_sequence_begin(buffers); it != net::buffer_sequence_end(buffers); ++it) {
            const auto b = *it;
            if (b.size() == 0) continue;
            if (!applyLimit(limitOption, appliedMs, ec)) return 0;
            for (;;) {
                const ssize_t n = call(b);
                if (n > 0 || (n == 0 && !zeroIsEnd)) {
                    ec = {};
                    return static_cast<std::size_t>(n);
                }
                if (n == 0) {
                    ec = net::error::eof;
                    return 0;
                }
                if (errno == EINTR) continue;
                setError(ec);
                return 0;
            }
        }
        ec = {};
        return 0;
    }

    static std::size_t orThrow(std::size_t n, const error_code& ec)
    {
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    // Puts the wait limit for the next call on the socket, if it differs
    // from the one there. False (and `ec` set) when a fixed moment has passed.
    bool applyLimit(int option, long& appliedMs, error_code& ec)
    {
        long ms = 0;
        if (deadline_) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            if (left.count() <= 0) {
                ec = net::error::timed_out;
                return false;
            }
            ms = static_cast<long>(left.count());
        } else {
            ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(each_.count(), 1));
        }
        if (ms != appliedMs) {
            timeval tv{};
            tv.tv_sec = ms / 1000;
            tv.tv_usec = (ms % 1000) * 1000;
            if (::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
                setError(ec);
                return false;
            }
            appliedMs = ms;
        }
        return true;
    }

    static void setError(error_code& ec)
    {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS)
            ec = net::error::timed_out;
        else
            ec = error_code(errno, boost::system::system_category());
    }

    net::io_context* ioc_;
    int fd_;
    std::optional<Clock::time_point> deadline_;
    std::chrono::milliseconds each_{30'000};
    long appliedRead_ = -1;
    long appliedWrite_ = -1;
};

// A host name being looked up on a thread of its own, so that the network
// thread can stop waiting for it at any time.
struct Lookup {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool cancelled = false;
    std::vector<tcp::endpoint> endpoints;
};

} // namespace

struct RequestChannel::Impl {
    struct Job {
        QByteArray address;
        QPointer<QObject> context;
        bool hasContext = false;
        Callback done;
    };

    RequestChannel* q;
    const ChannelLimits limits;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::atomic<int> pendingCount{0};

    // Shared between the threads, under `mutex`.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue;
    bool stopping = false;
    int openSocket = -1; // the connection of the exchange under way
    std::shared_ptr<Lookup> openLookup;
    // Written under `mutex`, read without it: the queue's length, for the
    // network thread's look for work before it sleeps, and whether it sleeps.
    std::atomic<std::size_t> queued{0};
    std::atomic<bool> sleeping{false};

    // Touched only on the network thread.
    CookieJar jar;
    std::optional<net::ssl::context> tls;
    net::io_context executorOnly;

    std::thread thread;

    Impl(RequestChannel* owner, const ChannelLimits& l)
        : q(owner)
        , limits(l)
    {
        thread = std::thread([this] { run(); });
    }

    ~Impl()
    {
        alive->store(false);
        {
            std::lock_guard lock(mutex);
            stopping = true;
            queue.clear();
            cancel();
        }
        wake.notify_all();
        thread.join();
    }

    // Breaks off whatever the network thread waits for. Under `mutex`.
    void cancel()
    {
        if (openSocket >= 0) ::shutdown(openSocket, SHUT_RDWR);
        if (openLookup) {
            std::lock_guard lock(openLookup->mutex);
            openLookup->cancelled = true;
            openLookup->changed.notify_all();
        }
    }

    void enqueue(Job job)
    {
        {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
            queued.store(queue.size(), std::memory_order_release);
        }
        if (sleeping.load(std::memory_order_acquire)) wake.notify_one();
    }

    // Callers often ask for the next exchange as soon as an answer arrives
    // (a page after a sign-in, the list after a payout). For a short while
    // after an exchange the thread looks for work without going to sleep,
    // so that such a request does not also pay for waking it.
    void awaitWork()
    {
        const auto until = Clock::now() + std::chrono::microseconds(200);
        while (queued.load(std::memory_order_acquire) == 0 && Clock::now() < until) std::this_thread::yield();
    }

    void run()
    {
        // Signals are for the user-interface thread; here they would only
        // break off waiting calls.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            Job job;
            awaitWork();
            {
                std::unique_lock lock(mutex);
                while (!stopping && queue.empty()) {
                    sleeping.store(true, std::memory_order_release);
                    wake.wait(lock);
                    sleeping.store(false, std::memory_order_release);
                }
                if (stopping) return;
                job = std::move(queue.front());
                queue.pop_front();
                queued.store(queue.size(), std::memory_order_release);
            }
            RequestResult result;
            try {
                result = exchange(job.address);
            } catch (...) {
                result = RequestResult{};
            }
            finish(std::move(job), std::move(result));
        }
    }

    bool isStopping()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void finish(Job job, RequestResult result)
    {
        pendingCount.fetch_sub(1);
        if (isStopping()) return;
        // First onto the channel's own thread, where the context can be
        // looked at safely, then onto the context's thread.
        QMetaObject::invokeMethod(
            q,
            [alive = alive, job = std::move(job), result = std::move(result), channel = q]() {
                if (!alive->load()) return;
                QObject* target = job.hasContext ? job.context.data() : channel;
                if (!target) return;
                // The usual case: the context lives on the channel's thread,
                // so the answer is handed over here without a second trip
                // through the event queue.
                if (target->thread() == QThread::currentThread()) {
                    if (job.done) job.done(result);
                    return;
                }
                QMetaObject::invokeMethod(
                    target,
                    [alive, done = job.done, result]() {
                        if (alive->load() && done) done(result);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    net::ssl::context& tlsContext()
    {
        if (!tls) {
            net::ssl::context ctx(net::ssl::context::tls_client);
            ctx.set_default_verify_paths();
            if (!limits.extraCaFile.isEmpty()) ctx.load_verify_file(limits.extraCaFile.toStdString());
            ctx.set_verify_mode(net::ssl::verify_peer);
            tls.emplace(std::move(ctx));
        }
        return *tls;
    }

    RequestResult exchange(const QByteArray& raw)
    {
        std::optional<Address> address = prepareAddress(raw);
        if (!address) return RequestResult{};
        for (int count = 1;; ++count) {
            if (isStopping()) throw Failure{};
            jar.dropExpired();
            const Hop hop = request(*address, count);
            if (hop.kind == Hop::Redirect) {
                address = hop.next;
                continue;
            }
            RequestResult result;
            result.ok = true;
            if (hop.kind == Hop::Text)
                result.text = DecodeAnswer(QByteArrayView(hop.body.data(), static_cast<qsizetype>(hop.body.size())));
            return result;
        }
    }

    // The file descriptor of one connection, known to the destructor for as
    // long as it is open so that it can break off a waiting call.
    class OpenSocket {
    public:
        OpenSocket(Impl& impl, int family)
            : impl_(impl)
        {
            fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd_ < 0) throw Failure{};
            std::lock_guard lock(impl_.mutex);
            if (impl_.stopping) {
                ::close(fd_);
                throw Failure{};
            }
            impl_.openSocket = fd_;
        }
        ~OpenSocket()
        {
            {
                std::lock_guard lock(impl_.mutex);
                impl_.openSocket = -1;
            }
            ::close(fd_);
        }
        OpenSocket(const OpenSocket&) = delete;
        OpenSocket& operator=(const OpenSocket&) = delete;
        int fd() const { return fd_; }

    private:
        Impl& impl_;
        int fd_ = -1;
    };

    static std::string unbracketed(const std::string& host)
    {
        if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
        return host;
    }

    // The addresses `host` stands for. A numeric host needs no look-up;
    // a name is looked up on a thread of its own, waited for no longer than
    // a connection may take.
    std::vector<tcp::endpoint> endpointsFor(const Address& address, Clock::time_point deadline)
    {
        const std::string host = unbracketed(address.host);
        error_code notNumeric;
        const auto ip = net::ip::make_address(host, notNumeric);
        if (!notNumeric) return {tcp::endpoint(ip, address.port)};

        auto lookup = std::make_shared<Lookup>();
        {
            std::lock_guard lock(mutex);
            if (stopping) throw Failure{};
            openLookup = lookup;
        }
        std::thread([lookup, host, port = address.port] {
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_ADDRCONFIG;
            addrinfo* found = nullptr;
            std::vector<tcp::endpoint> endpoints;
            if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) == 0) {
                for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
                    tcp::endpoint e;
                    if (ai->ai_addrlen <= e.capacity()) {
                        std::memcpy(e.data(), ai->ai_addr, ai->ai_addrlen);
                        e.resize(ai->ai_addrlen);
                        endpoints.push_back(e);
                    }
                }
                ::freeaddrinfo(found);
            }
            std::lock_guard lock(lookup->mutex);
            lookup->endpoints = std::move(endpoints);
            lookup->done = true;
            lookup->changed.notify_all();
        }).detach();

        std::unique_lock lock(lookup->mutex);
        lookup->changed.wait_until(lock, deadline, [&] { return lookup->done || lookup->cancelled; });
        const bool found = lookup->done && !lookup->cancelled;
        std::vector<tcp::endpoint> endpoints = std::move(lookup->endpoints);
        lock.unlock();
        {
            std::lock_guard guard(mutex);
            openLookup.reset();
        }
        if (!found || endpoints.empty()) throw Failure{};
        return endpoints;
    }

    // One request on a connection of its own.
    Hop request(const Address& address, int count)
    {
        const auto connectDeadline = Clock::now() + limits.connectTimeout;
        for (const tcp::endpoint& endpoint : endpointsFor(address, connectDeadline)) {
            OpenSocket open(*this, endpoint.protocol().family());
            Socket socket(executorOnly, open.fd());
            socket.limitUntil(connectDeadline);
            if (!socket.connect(endpoint)) {
                if (isStopping()) throw Failure{};
                continue; // the next address, if there is one
            }
            if (!address.https) {
                socket.limitEachWait(limits.idleTimeout);
                return converse(socket, address, count);
            }
            // The handshake's small records go out at once instead of
            // waiting for the peer's acknowledgements. (A plain request goes
            // out in one piece anyway.)
            const int on = 1;
            ::setsockopt(open.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            net::ssl::stream<Socket&> stream(socket, tlsContext());
            const std::string bareHost = unbracketed(address.host);
            error_code ec;
            net::ip::make_address(bareHost, ec);
            if (ec && !SSL_set_tlsext_host_name(stream.native_handle(), bareHost.c_str())) throw Failure{};
            stream.set_verify_callback(net::ssl::host_name_verification(bareHost));
            stream.handshake(net::ssl::stream_base::client, ec);
            if (ec) throw Failure{};
            socket.limitEachWait(limits.idleTimeout);
            return converse(stream, address, count);
        }
        throw Failure{};
    }

    template <class Stream> Hop converse(Stream& stream, const Address& address, int count)
    {
        Socket& socket = beast::get_lowest_layer(stream);

        // Exactly these fields, in this order; no Connection, no Content-Length.
        http::request<http::empty_body> req{http::verb::get, address.target, 11};
        req.insert(http::field::content_type, "application/x-www-form-urlencoded");
        req.insert(http::field::host,
            address.defaultPort() ? address.host : address.host + ':' + std::to_string(address.port));
        req.insert(http::field::accept, "text/html, */*");
        req.insert(http::field::user_agent, "Mozilla/3.0 (compatible; Indy Library)");
        const std::string path = address.path();
        const QByteArray cookies =
            jar.headerFor(QByteArrayView(address.host.data(), static_cast<qsizetype>(address.host.size())),
                QByteArrayView(path.data(), static_cast<qsizetype>(path.size())), address.https);
        if (!cookies.isEmpty())
            req.insert(
                http::field::cookie, beast::string_view(cookies.constData(), static_cast<std::size_t>(cookies.size())));
        std::ostringstream head;
        head << req;
        const std::string bytes = head.str();
        error_code ec;
        net::write(stream, net::buffer(bytes), ec);
        if (ec) throw Failure{};

        beast::flat_buffer buffer;
        std::optional<http::response_parser<http::empty_body>> header;
        // Interim answers count towards the header limit too: an endless
        // run of "100 Continue" would otherwise hold the channel for good.
        std::size_t headBytes = 0;
        for (;;) {
            const std::string raw = readHead(stream, buffer);
            headBytes += raw.size();
            if (headBytes > limits.maxHeaderSize) throw Failure{};
            header.emplace();
            if (!answerhead::parse(raw, *header)) throw Failure{};
            // An interim "100 Continue" is followed by the real answer.
            if (header->get().result_int() != 100) break;
        }
        const auto& answer = header->get();
        for (const auto& field : answer) {
            if (beast::iequals(field.name_string(), "Set-Cookie") ||
                beast::iequals(field.name_string(), "Set-Cookie2")) {
                const auto value = field.value();
                jar.store(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())),
                    QByteArrayView(address.host.data(), static_cast<qsizetype>(address.host.size())),
                    QByteArrayView(path.data(), static_cast<qsizetype>(path.size())));
            }
        }

        const unsigned status = answer.result_int();
        const auto location = answer[http::field::location];
        const bool redirected = (status / 100 == 3 && status != 304) || !location.empty();
        if (redirected) {
            if (count >= maxRequestsPerCall) return Hop{Hop::EmptyText, {}, {}};
            std::optional<Address> next = resolveLocation(address, std::string_view(location.data(), location.size()));
            // Never from an encrypted channel down to a plain one.
            if (!next || (address.https && !next->https)) throw Failure{};
            discardBody(stream, socket, buffer, *header, limits.redirectBodyWait);
            return Hop{Hop::Redirect, {}, *next};
        }
        if (status / 100 != 2) {
            discardBody(stream, socket, buffer, *header, limits.errorBodyWait);
            throw Failure{};
        }

        const bool chunked = answer.chunked();
        const bool hasLength = answer.has_content_length();
        if (hasLength && header->content_length() && *header->content_length() > limits.maxBodySize) throw Failure{};
        http::response_parser<http::string_body> body(std::move(*header));
        body.body_limit(limits.maxBodySize);
        while (!body.is_done()) {
            http::read_some(stream, buffer, body, ec);
            if (ec == http::error::partial_message && hasLength && !chunked)
                break; // the service closed early: the body ends there
            if (ec) throw Failure{};
        }
        return Hop{Hop::Text, std::move(body.get().body()), {}};
    }

    // Reads one status line and its header lines through the empty line
    // (framed by answerhead::Framer) and leaves the rest in the buffer.
    template <class Stream> std::string readHead(Stream& stream, beast::flat_buffer& buffer)
    {
        answerhead::Framer framer({limits.maxLineLength, limits.maxHeaderSize});
        for (;;) {
            const auto data = buffer.data();
            switch (framer.next(std::string_view(static_cast<const char*>(data.data()), data.size()))) {
            case answerhead::Framer::Step::Failed:
                throw Failure{};
            case answerhead::Framer::Step::Done:
                buffer.consume(framer.consumed());
                return framer.head();
            case answerhead::Framer::Step::NeedMore:
                break;
            }
            error_code ec;
            const std::size_t n = stream.read_some(buffer.prepare(4096), ec);
            if (ec) throw Failure{};
            buffer.commit(n);
        }
    }

    // Reads the rest of an answer that is not wanted, for at most `wait`;
    // whatever happens, the connection is closed afterwards.
    template <class Stream>
    void discardBody(Stream& stream, Socket& socket, beast::flat_buffer& buffer,
        http::response_parser<http::empty_body>& header, std::chrono::milliseconds wait)
    {
        http::response_parser<DiscardBody> body(std::move(header));
        body.body_limit(boost::none);
        socket.limitUntil(Clock::now() + wait);
        while (!body.is_done()) {
            error_code ec;
            http::read_some(stream, buffer, body, ec);
            if (ec) break;
        }
        if (isStopping()) throw Failure{};
    }
};

namespace {

ChannelLimits& defaultLimitsStore()
{
    static ChannelLimits limits;
    return limits;
}

} // namespace

void RequestChannel::setDefaultLimits(const ChannelLimits& limits)
{
    defaultLimitsStore() = limits;
}

ChannelLimits RequestChannel::defaultLimits()
{
    return defaultLimitsStore();
}

RequestChannel::RequestChannel(QObject* parent)
    : RequestChannel(defaultLimits(), parent)
{}

RequestChannel::RequestChannel(const ChannelLimits& limits, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(this, limits))
{}

RequestChannel::~RequestChannel()
{
    d.reset();
}

void RequestChannel::RequestText(const QByteArray& address, const QObject* context, Callback done)
{
    Impl::Job job;
    job.address = address;
    job.context = const_cast<QObject*>(context);
    job.hasContext = context != nullptr;
    job.done = std::move(done);
    d->pendingCount.fetch_add(1);
    d->enqueue(std::move(job));
}

int RequestChannel::pending() const
{
    return d->pendingCount.load();
}

} // namespace pemvaro
