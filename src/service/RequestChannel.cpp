#include "RequestChannel.h"

#include "AnswerHead.h"
#include "Config.h"
#include "CookieJar.h"
#include "Encodings.h"

#include <QMetaObject>
#include <QThread>
#include <QPointer>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <atomic>
#include <cctype>
#include <deque>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace pemvaro {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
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
    if (rest.empty() || rest.front() != '/')
        out.push_back('/');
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
    if (host.empty())
        return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        error_code ec;
        const auto a = net::ip::make_address(std::string(host.substr(1, host.size() - 2)), ec);
        return !ec && a.is_v6();
    }
    for (const char ch : host) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '-' || ch == '.' || ch == '_'))
            return false;
    }
    return true;
}

// Splits an absolute address into scheme, host, port and target. Only http
// and https are spoken.
std::optional<Address> parseAbsolute(std::string_view text)
{
    const auto sep = text.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    std::string scheme(text.substr(0, sep));
    for (char& ch : scheme)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    Address a;
    if (scheme == "https")
        a.https = true;
    else if (scheme != "http")
        return std::nullopt;
    a.port = a.https ? 443 : 80;

    const std::string_view afterScheme = text.substr(sep + 3);
    const auto authorityEnd = afterScheme.find_first_of("/?#");
    std::string_view authority = afterScheme.substr(0, authorityEnd);
    const std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view{} : afterScheme.substr(authorityEnd);

    // A port follows the last ":" unless that ":" is inside an IPv6 literal.
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        if (!digits.empty()) {
            if (digits.size() > 5)
                return std::nullopt;
            unsigned port = 0;
            for (const char ch : digits) {
                if (ch < '0' || ch > '9')
                    return std::nullopt;
                port = port * 10 + static_cast<unsigned>(ch - '0');
            }
            if (port == 0 || port > 65535)
                return std::nullopt;
            a.port = static_cast<unsigned short>(port);
        }
    }
    if (!validHost(authority))
        return std::nullopt;
    a.host = std::string(authority);
    a.target = wireTarget(rest);
    return a;
}

std::optional<Address> prepareAddress(const QByteArray& address)
{
    return parseAbsolute(replaceBackslashes(std::string_view(address.constData(), static_cast<std::size_t>(address.size()))));
}

// True when `reference` starts with a scheme name and ":" (a relative
// reference cannot: its first segment holds no ":").
bool hasScheme(std::string_view reference)
{
    const auto colon = reference.find(':');
    if (colon == 0 || colon == std::string_view::npos || reference.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(reference.front())))
        return false;
    for (const char ch : reference.substr(0, colon)) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '+' || ch == '-' || ch == '.'))
            return false;
    }
    return true;
}

// The address a Location header points to, taken against the current one.
std::optional<Address> resolveLocation(const Address& current, std::string_view location)
{
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t'))
        location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t'))
        location.remove_suffix(1);
    if (location.empty())
        return std::nullopt;

    const auto schemeEnd = location.find("://");
    if (schemeEnd != std::string_view::npos && location.substr(0, schemeEnd).find_first_of("/?#") == std::string_view::npos)
        return parseAbsolute(location);
    // "file:/etc/passwd", "javascript:..." and the like name a scheme without
    // "//": they are not paths on this host, and no scheme but ours is followed.
    if (hasScheme(location))
        return std::nullopt;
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
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type&)
        {
        }
        void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }
        template <class ConstBufferSequence>
        std::size_t put(const ConstBufferSequence& buffers, error_code& ec)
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

    // Everything below is touched only on the network thread.
    CookieJar jar;
    std::optional<net::ssl::context> tls;
    std::deque<Job> queue;
    bool busy = false;
    bool stopping = false;
    std::function<void()> cancelCurrent;

    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
    std::thread thread;

    Impl(RequestChannel* owner, const ChannelLimits& l)
        : q(owner)
        , limits(l)
    {
        thread = std::thread([this] { ioc.run(); });
    }

    ~Impl()
    {
        alive->store(false);
        net::post(ioc, [this] {
            stopping = true;
            queue.clear();
            if (cancelCurrent)
                cancelCurrent();
        });
        work.reset();
        thread.join();
    }

    void enqueue(Job job)
    {
        queue.push_back(std::move(job));
        if (!busy)
            startNext();
    }

    void startNext()
    {
        if (stopping || queue.empty())
            return;
        busy = true;
        auto job = std::make_shared<Job>(std::move(queue.front()));
        queue.pop_front();
        net::co_spawn(ioc, exchange(job->address), [this, job](std::exception_ptr error, RequestResult result) {
            busy = false;
            if (error)
                result = RequestResult{};
            finish(*job, std::move(result));
            startNext();
        });
    }

    void finish(Job& job, RequestResult result)
    {
        pendingCount.fetch_sub(1);
        if (stopping)
            return;
        // First onto the channel's own thread, where the context can be
        // looked at safely, then onto the context's thread.
        QMetaObject::invokeMethod(
            q,
            [alive = alive, job = std::move(job), result = std::move(result), channel = q]() {
                if (!alive->load())
                    return;
                QObject* target = job.hasContext ? job.context.data() : channel;
                if (!target)
                    return;
                // The usual case: the context lives on the channel's thread,
                // so the answer is handed over here without a second trip
                // through the event queue.
                if (target->thread() == QThread::currentThread()) {
                    if (job.done)
                        job.done(result);
                    return;
                }
                QMetaObject::invokeMethod(
                    target,
                    [alive, done = job.done, result]() {
                        if (alive->load() && done)
                            done(result);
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
            if (!limits.extraCaFile.isEmpty())
                ctx.load_verify_file(limits.extraCaFile.toStdString());
            ctx.set_verify_mode(net::ssl::verify_peer);
            tls.emplace(std::move(ctx));
        }
        return *tls;
    }

    net::awaitable<RequestResult> exchange(QByteArray raw)
    {
        std::optional<Address> address = prepareAddress(raw);
        if (!address)
            co_return RequestResult{};
        for (int count = 1;; ++count) {
            if (stopping)
                throw Failure{};
            jar.dropExpired();
            const Hop hop = co_await request(*address, count);
            if (hop.kind == Hop::Redirect) {
                address = hop.next;
                continue;
            }
            RequestResult result;
            result.ok = true;
            if (hop.kind == Hop::Text)
                result.text = DecodeAnswer(QByteArrayView(hop.body.data(), static_cast<qsizetype>(hop.body.size())));
            co_return result;
        }
    }

    // Lets the destructor break off the exchange under way, for as long as
    // its connection exists.
    struct CancelScope {
        Impl& impl;
        CancelScope(Impl& i, std::function<void()> cancel)
            : impl(i)
        {
            impl.cancelCurrent = std::move(cancel);
        }
        ~CancelScope() { impl.cancelCurrent = nullptr; }
        CancelScope(const CancelScope&) = delete;
        CancelScope& operator=(const CancelScope&) = delete;
    };

    // One request on a connection of its own.
    net::awaitable<Hop> request(const Address& address, int count)
    {
        auto executor = co_await net::this_coro::executor;
        tcp::resolver resolver(executor);
        if (address.https) {
            beast::ssl_stream<beast::tcp_stream> stream(executor, tlsContext());
            CancelScope scope(*this, [&] {
                resolver.cancel();
                beast::get_lowest_layer(stream).close();
            });
            co_await connect(resolver, beast::get_lowest_layer(stream), address);
            const std::string bareHost = unbracketed(address.host);
            error_code ec;
            net::ip::make_address(bareHost, ec);
            if (ec && !SSL_set_tlsext_host_name(stream.native_handle(), bareHost.c_str()))
                throw Failure{};
            stream.set_verify_callback(net::ssl::host_name_verification(bareHost));
            beast::get_lowest_layer(stream).expires_after(limits.connectTimeout);
            co_await stream.async_handshake(net::ssl::stream_base::client, net::use_awaitable);
            co_return co_await converse(stream, address, count);
        }
        beast::tcp_stream stream(executor);
        CancelScope scope(*this, [&] {
            resolver.cancel();
            stream.close();
        });
        co_await connect(resolver, stream, address);
        co_return co_await converse(stream, address, count);
    }

    static std::string unbracketed(const std::string& host)
    {
        if (host.size() >= 2 && host.front() == '[')
            return host.substr(1, host.size() - 2);
        return host;
    }

    net::awaitable<void> connect(tcp::resolver& resolver, beast::tcp_stream& stream, const Address& address)
    {
        // A numeric host needs no look-up, which would cost a trip through
        // the resolver's own thread.
        error_code notNumeric;
        const auto ip = net::ip::make_address(unbracketed(address.host), notNumeric);
        if (!notNumeric) {
            stream.expires_after(limits.connectTimeout);
            co_await stream.async_connect(tcp::endpoint(ip, address.port), net::use_awaitable);
            co_return;
        }
        const auto endpoints = co_await resolver.async_resolve(unbracketed(address.host), std::to_string(address.port), net::use_awaitable);
        if (stopping)
            throw Failure{};
        stream.expires_after(limits.connectTimeout);
        co_await stream.async_connect(endpoints, net::use_awaitable);
    }

    template <class Stream>
    net::awaitable<Hop> converse(Stream& stream, const Address& address, int count)
    {
        auto& socket = beast::get_lowest_layer(stream);

        // Exactly these fields, in this order; no Connection, no Content-Length.
        http::request<http::empty_body> req{http::verb::get, address.target, 11};
        req.insert(http::field::content_type, "application/x-www-form-urlencoded");
        req.insert(http::field::host, address.defaultPort() ? address.host : address.host + ':' + std::to_string(address.port));
        req.insert(http::field::accept, "text/html, */*");
        req.insert(http::field::user_agent, "Mozilla/3.0 (compatible; Indy Library)");
        const std::string path = address.path();
        const QByteArray cookies = jar.headerFor(QByteArrayView(address.host.data(), static_cast<qsizetype>(address.host.size())),
                                                 QByteArrayView(path.data(), static_cast<qsizetype>(path.size())), address.https);
        if (!cookies.isEmpty())
            req.insert(http::field::cookie, beast::string_view(cookies.constData(), static_cast<std::size_t>(cookies.size())));
        std::ostringstream head;
        head << req;
        const std::string bytes = head.str();
        socket.expires_after(limits.idleTimeout);
        co_await net::async_write(stream, net::buffer(bytes), net::use_awaitable);

        beast::flat_buffer buffer;
        std::optional<http::response_parser<http::empty_body>> header;
        // Interim answers count towards the header limit too: an endless
        // run of "100 Continue" would otherwise hold the channel for good.
        std::size_t headBytes = 0;
        for (;;) {
            const std::string raw = co_await readHead(stream, buffer);
            headBytes += raw.size();
            if (headBytes > limits.maxHeaderSize)
                throw Failure{};
            header.emplace();
            if (!answerhead::parse(raw, *header))
                throw Failure{};
            // An interim "100 Continue" is followed by the real answer.
            if (header->get().result_int() != 100)
                break;
        }
        const auto& answer = header->get();
        for (const auto& field : answer) {
            if (beast::iequals(field.name_string(), "Set-Cookie") || beast::iequals(field.name_string(), "Set-Cookie2")) {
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
            if (count >= maxRequestsPerCall)
                co_return Hop{Hop::EmptyText, {}, {}};
            std::optional<Address> next = resolveLocation(address, std::string_view(location.data(), location.size()));
            // Never from an encrypted channel down to a plain one.
            if (!next || (address.https && !next->https))
                throw Failure{};
            co_await discardBody(stream, buffer, *header, limits.redirectBodyWait);
            co_return Hop{Hop::Redirect, {}, *next};
        }
        if (status / 100 != 2) {
            co_await discardBody(stream, buffer, *header, limits.errorBodyWait);
            throw Failure{};
        }

        const bool chunked = answer.chunked();
        const bool hasLength = answer.has_content_length();
        if (hasLength && header->content_length() && *header->content_length() > limits.maxBodySize)
            throw Failure{};
        http::response_parser<http::string_body> body(std::move(*header));
        body.body_limit(limits.maxBodySize);
        while (!body.is_done()) {
            socket.expires_after(limits.idleTimeout);
            error_code ec;
            co_await http::async_read_some(stream, buffer, body, net::redirect_error(net::use_awaitable, ec));
            if (ec == http::error::partial_message && hasLength && !chunked)
                break; // the service closed early: the body ends there
            if (ec)
                throw Failure{};
        }
        co_return Hop{Hop::Text, std::move(body.get().body()), {}};
    }

    // Reads one status line and its header lines through the empty line
    // (framed by answerhead::Framer) and leaves the rest in the buffer.
    template <class Stream>
    net::awaitable<std::string> readHead(Stream& stream, beast::flat_buffer& buffer)
    {
        answerhead::Framer framer({limits.maxLineLength, limits.maxHeaderSize});
        for (;;) {
            const auto data = buffer.data();
            switch (framer.next(std::string_view(static_cast<const char*>(data.data()), data.size()))) {
            case answerhead::Framer::Step::Failed:
                throw Failure{};
            case answerhead::Framer::Step::Done:
                buffer.consume(framer.consumed());
                co_return framer.head();
            case answerhead::Framer::Step::NeedMore:
                break;
            }
            beast::get_lowest_layer(stream).expires_after(limits.idleTimeout);
            const std::size_t n = co_await stream.async_read_some(buffer.prepare(4096), net::use_awaitable);
            buffer.commit(n);
        }
    }

    // Reads the rest of an answer that is not wanted, for at most `wait`;
    // whatever happens, the connection is closed afterwards.
    template <class Stream>
    net::awaitable<void> discardBody(Stream& stream, beast::flat_buffer& buffer, http::response_parser<http::empty_body>& header,
                                     std::chrono::milliseconds wait)
    {
        http::response_parser<DiscardBody> body(std::move(header));
        body.body_limit(boost::none);
        beast::get_lowest_layer(stream).expires_after(wait);
        while (!body.is_done()) {
            error_code ec;
            co_await http::async_read_some(stream, buffer, body, net::redirect_error(net::use_awaitable, ec));
            if (ec)
                break;
        }
        if (stopping)
            throw Failure{};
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
{
}

RequestChannel::RequestChannel(const ChannelLimits& limits, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Impl>(this, limits))
{
}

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
    net::post(d->ioc, [impl = d.get(), job = std::move(job)]() mutable { impl->enqueue(std::move(job)); });
}

int RequestChannel::pending() const
{
    return d->pendingCount.load();
}

} // namespace pemvaro
