#include "HttpExchange.h"

#include "AnswerHead.h"
#include "BulkMemory.h"
#include "OpenSslOnDemand.h"

#include "platform/TrustStore.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

namespace pemvaro {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = HttpExchange::Clock;

auto awaitEc(error_code& ec)
{
    return net::redirect_error(net::use_awaitable, ec);
}

[[noreturn]] void fail(FailureReason reason)
{
    throw ExchangeFailure{reason};
}

template <class View> QByteArrayView view(const View& s)
{
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size()));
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

// What one answer has cost so far, against the channel's limits. The head
// is everything that is not body: status and header lines (interim answers
// included), chunk extensions and trailers.
struct Budget {
    const ChannelLimits& limits;
    std::size_t head = 0;
    std::size_t received = 0; // every byte read for the answer

    std::size_t headLeft() const { return head >= limits.maxHeaderSize ? 0 : limits.maxHeaderSize - head; }
};

// Calls `undo` when the scope ends, however it ends.
template <class F> struct OnExit {
    F undo;
    ~OnExit() { undo(); }
};
template <class F> OnExit(F) -> OnExit<F>;

} // namespace

net::ssl::context& ExchangeShared::tls()
{
    if (!tls_) {
        // The first https exchange loads OpenSSL; when it cannot be loaded
        // (the loader says why), https fails and plain http goes on working.
        if (!loadOpenSsl()) fail(FailureReason::Tls);
        net::ssl::context ctx(net::ssl::context::tls_client);
        platform::addSystemAuthorities(ctx.native_handle());
        if (!limits.extraCaFile.isEmpty()) ctx.load_verify_file(limits.extraCaFile.toStdString());
        ctx.set_verify_mode(net::ssl::verify_peer);
        tls_.emplace(std::move(ctx));
    }
    return *tls_;
}

void HttpExchange::cancel()
{
    cancelled_ = true;
    if (interrupt_) interrupt_();
}

// The steps of one exchange, in the order they run.
class ExchangeSteps {
public:
    explicit ExchangeSteps(HttpExchange& exchange)
        : x_(exchange)
        , limits_(exchange.shared_.limits)
    {}

    net::awaitable<ExchangeOutcome> run(const wire::WireAddress& address, int count)
    {
        auto executor = co_await net::this_coro::executor;
        if (!address.https) {
            beast::tcp_stream stream(executor);
            OnExit reset{[this] { x_.interrupt_ = nullptr; }};
            co_await connect(stream, address);
            co_return co_await converse(stream, address, count);
        }
        beast::ssl_stream<beast::tcp_stream> stream(executor, x_.shared_.tls());
        OnExit reset{[this] { x_.interrupt_ = nullptr; }};
        co_await connect(beast::get_lowest_layer(stream), address);
        const std::string bareHost = address.bareHost();
        error_code ec;
        net::ip::make_address(bareHost, ec);
        // A name goes in the handshake, so that a service with several names
        // shows the certificate for this one; an IP literal may not.
        if (ec && !SSL_set_tlsext_host_name(stream.native_handle(), bareHost.c_str())) fail(FailureReason::Tls);
        stream.set_verify_callback(net::ssl::host_name_verification(bareHost));
        beast::get_lowest_layer(stream).expires_at(connectExpiry());
        co_await stream.async_handshake(net::ssl::stream_base::client, awaitEc(ec));
        if (ec) fail(transferFailure(ec, FailureReason::Tls));
        co_return co_await converse(stream, address, count);
    }

private:
    Clock::time_point connectExpiry() const { return std::min(Clock::now() + limits_.connectTimeout, x_.deadline_); }
    Clock::time_point idleExpiry() const { return std::min(Clock::now() + limits_.idleTimeout, x_.deadline_); }

    // The reason for an error of a wait on the connection.
    FailureReason transferFailure(const error_code& ec, FailureReason otherwise = FailureReason::ConnectionLost) const
    {
        if (x_.cancelled_ || ec == net::error::operation_aborted) throw ExchangeFailure{FailureReason::None};
        if (ec == beast::error::timeout) return FailureReason::TimedOut;
        return otherwise;
    }

    net::awaitable<std::vector<tcp::endpoint>> lookUp(const wire::WireAddress& address)
    {
        const std::string host = address.bareHost();
        // A numeric host needs no look-up.
        error_code notNumeric;
        const auto ip = net::ip::make_address(host, notNumeric);
        if (!notNumeric) co_return std::vector<tcp::endpoint>{tcp::endpoint(ip, address.port)};
        const auto withPort = [&address](const HostCache::Addresses& found) {
            std::vector<tcp::endpoint> endpoints;
            for (const auto& a : found) endpoints.emplace_back(a, address.port);
            return endpoints;
        };
        if (auto cached = x_.shared_.hosts.find(host, Clock::now()); !cached.empty()) co_return withPort(cached);

        // The system's look-up cannot be broken off once it runs; the
        // exchange stops waiting for it at its limit instead, and the
        // answer, when it comes, goes nowhere.
        struct Lookup {
            bool done = false;
            error_code ec;
            HostCache::Addresses addresses;
            net::steady_timer* wake = nullptr;
        };
        auto executor = co_await net::this_coro::executor;
        auto lookup = std::make_shared<Lookup>();
        net::steady_timer timer(executor);
        timer.expires_at(connectExpiry());
        lookup->wake = &timer;
        OnExit forget{[lookup] { lookup->wake = nullptr; }};
        tcp::resolver resolver(executor);
        resolver.async_resolve(
            host, std::to_string(address.port), [lookup](const error_code& ec, tcp::resolver::results_type found) {
                lookup->done = true;
                lookup->ec = ec;
                for (const auto& entry : found) lookup->addresses.push_back(entry.endpoint().address());
                if (lookup->wake) lookup->wake->cancel();
            });
        x_.interrupt_ = [&timer, &resolver] {
            timer.cancel();
            resolver.cancel();
        };
        error_code ec;
        co_await timer.async_wait(awaitEc(ec));
        x_.interrupt_ = nullptr;
        if (x_.cancelled_) fail(FailureReason::None);
        if (!lookup->done) fail(FailureReason::TimedOut);
        if (lookup->ec || lookup->addresses.empty()) fail(FailureReason::LookupFailed);
        x_.shared_.hosts.store(host, lookup->addresses, Clock::now());
        co_return withPort(lookup->addresses);
    }

    net::awaitable<void> connect(beast::tcp_stream& stream, const wire::WireAddress& address)
    {
        const std::vector<tcp::endpoint> endpoints = co_await lookUp(address);
        x_.interrupt_ = [&stream] { stream.close(); };
        stream.expires_at(connectExpiry());
        error_code ec;
        co_await stream.async_connect(endpoints, awaitEc(ec));
        if (ec) {
            // The name may have moved: the next request looks it up again.
            x_.shared_.hosts.forget(address.bareHost());
            fail(transferFailure(ec, FailureReason::Refused));
        }
    }

    template <class Stream>
    net::awaitable<ExchangeOutcome> converse(Stream& stream, const wire::WireAddress& address, int count)
    {
        const std::string path = address.path();
        // Exactly these fields, in this order; no Connection, no Content-Length.
        http::request<http::empty_body> req{http::verb::get, address.target, 11};
        req.insert(http::field::content_type, "application/x-www-form-urlencoded");
        req.insert(http::field::host, address.hostHeader());
        req.insert(http::field::accept, "text/html, */*");
        req.insert(http::field::user_agent, "Mozilla/3.0 (compatible; Indy Library)");
        const QByteArray cookies = x_.shared_.jar.headerFor(view(address.host), view(path), address.https);
        if (!cookies.isEmpty())
            req.insert(
                http::field::cookie, beast::string_view(cookies.constData(), static_cast<std::size_t>(cookies.size())));
        std::ostringstream head;
        head << req;
        const std::string bytes = head.str();
        beast::get_lowest_layer(stream).expires_at(idleExpiry());
        error_code ec;
        co_await net::async_write(stream, net::buffer(bytes), awaitEc(ec));
        if (ec) fail(transferFailure(ec));

        beast::flat_buffer buffer;
        Budget budget{limits_};
        std::optional<answerhead::HeadParser> header;
        for (;;) {
            const std::string raw = co_await readHead(stream, buffer, budget);
            budget.head += raw.size();
            header.emplace();
            if (!answerhead::parse(raw, *header)) fail(FailureReason::BadAnswer);
            // An interim "100 Continue" is followed by the real answer.
            // Interim answers count towards the head, so an endless run of
            // them ends at its limit.
            if (header->get().result_int() != 100) break;
        }
        const auto& answer = header->get();
        for (const auto& field : answer) {
            if (beast::iequals(field.name_string(), "Set-Cookie") || beast::iequals(field.name_string(), "Set-Cookie2"))
                x_.shared_.jar.store(view(field.value()), view(address.host), view(path));
        }

        const unsigned status = answer.result_int();
        const auto location = answer[http::field::location];
        const bool redirected = (status / 100 == 3 && status != 304) || !location.empty();
        if (redirected && count >= HttpExchange::maxRequestsPerCall)
            co_return ExchangeOutcome{ExchangeOutcome::RedirectLimit};
        if (redirected && !location.empty()) {
            std::optional<wire::WireAddress> next =
                wire::resolveLocation(address, std::string_view(location.data(), location.size()));
            // Never from an encrypted channel down to a plain one.
            if (!next || (address.https && !next->https)) fail(FailureReason::Redirect);
            co_await discardBody(stream, buffer, *header, budget, limits_.redirectBodyWait);
            co_return ExchangeOutcome{ExchangeOutcome::Redirect, {}, *next};
        }
        // A redirection without a location ends the call like any other
        // final status that is not a success.
        if (redirected || status / 100 != 2) {
            co_await discardBody(stream, buffer, *header, budget, limits_.errorBodyWait);
            fail(FailureReason::HttpStatus);
        }

        const bool chunked = answer.chunked();
        const bool hasLength = answer.has_content_length();
        if (hasLength && header->content_length() && *header->content_length() > limits_.maxBodySize)
            fail(FailureReason::TooLarge);
        http::response_parser<http::string_body> body(std::move(*header));
        body.body_limit(limits_.maxBodySize);
        // Room for an announced body up front, in huge pages when it is large.
        if (hasLength && !chunked && body.content_length()) {
            std::string& text = body.get().body();
            text.reserve(static_cast<std::size_t>(*body.content_length()));
            memory::preferHugePages(text.data(), text.capacity());
        }
        // The service closing early ends a body of announced length there.
        co_await readBody(stream, buffer, body, budget, std::nullopt, hasLength && !chunked);
        co_return ExchangeOutcome{ExchangeOutcome::Text, std::move(body.get().body())};
    }

    // Reads more of the answer into `buffer`, waiting until `until` or, by
    // default, as long as the idle limit allows. The error, if any, is the
    // caller's to judge.
    template <class Stream>
    net::awaitable<error_code> readMore(
        Stream& stream, beast::flat_buffer& buffer, Budget& budget, std::optional<Clock::time_point> until)
    {
        constexpr std::size_t readSize = 16 * 1024;
        beast::get_lowest_layer(stream).expires_at(until ? std::min(*until, x_.deadline_) : idleExpiry());
        error_code ec;
        const std::size_t n = co_await stream.async_read_some(buffer.prepare(readSize), awaitEc(ec));
        buffer.commit(n);
        budget.received += n;
        if (x_.cancelled_) fail(FailureReason::None);
        if (budget.received > limits_.maxHeaderSize + limits_.maxBodySize) fail(FailureReason::TooLarge);
        co_return ec;
    }

    // Reads one status line and its header lines through the empty line
    // (framed by answerhead::Framer) and leaves the rest in the buffer.
    template <class Stream>
    net::awaitable<std::string> readHead(Stream& stream, beast::flat_buffer& buffer, Budget& budget)
    {
        answerhead::Framer framer({limits_.maxLineLength, budget.headLeft()});
        for (;;) {
            const auto data = buffer.data();
            switch (framer.next(std::string_view(static_cast<const char*>(data.data()), data.size()))) {
            case answerhead::Framer::Step::Failed:
                fail(FailureReason::TooLarge);
            case answerhead::Framer::Step::Done:
                buffer.consume(framer.consumed());
                co_return framer.head();
            case answerhead::Framer::Step::NeedMore:
                break;
            }
            const error_code ec = co_await readMore(stream, buffer, budget, std::nullopt);
            if (ec) fail(transferFailure(ec));
        }
    }

    // Reads the body into `parser` until it is done. Chunk extensions, and a
    // chunk line or trailer section still being received, count towards the
    // head; the body is bounded by the parser's own limit.
    template <class Stream, class Body>
    net::awaitable<void> readBody(Stream& stream, beast::flat_buffer& buffer, http::response_parser<Body>& parser,
        Budget& budget, std::optional<Clock::time_point> until, bool earlyCloseEnds)
    {
        auto onChunkHeader = [&budget](std::uint64_t, beast::string_view extensions, error_code& ec) {
            budget.head += extensions.size();
            if (budget.head > budget.limits.maxHeaderSize) ec = http::error::header_limit;
        };
        parser.on_chunk_header(onChunkHeader);
        parser.eager(true);
        for (;;) {
            if (parser.is_done()) co_return;
            if (buffer.size() > 0) {
                error_code ec;
                const std::size_t used = parser.put(buffer.data(), ec);
                buffer.consume(used);
                if (ec == http::error::body_limit || ec == http::error::header_limit) fail(FailureReason::TooLarge);
                if (ec && ec != http::error::need_more) fail(FailureReason::BadAnswer);
                if (parser.is_done()) co_return;
                if (!ec && used > 0) continue;
            }
            // What is left unparsed is part of a chunk line or the trailers.
            if (buffer.size() > budget.headLeft()) fail(FailureReason::TooLarge);
            const error_code ec = co_await readMore(stream, buffer, budget, until);
            if (ec == net::error::eof) {
                error_code end;
                parser.put_eof(end);
                if (!end || (end == http::error::partial_message && earlyCloseEnds)) co_return;
                fail(FailureReason::ConnectionLost);
            }
            if (ec) fail(transferFailure(ec));
        }
    }

    // Reads the rest of an answer that is not wanted, for at most `wait` and
    // within the answer's limits; whatever happens, the connection is closed
    // afterwards.
    template <class Stream>
    net::awaitable<void> discardBody(Stream& stream, beast::flat_buffer& buffer, answerhead::HeadParser& header,
        Budget& budget, std::chrono::milliseconds wait)
    {
        http::response_parser<DiscardBody> body(std::move(header));
        body.body_limit(boost::none);
        try {
            co_await readBody(stream, buffer, body, budget, Clock::now() + wait, true);
        } catch (const ExchangeFailure&) {
            if (x_.cancelled_) throw;
        }
    }

    HttpExchange& x_;
    const ChannelLimits& limits_;
};

net::awaitable<ExchangeOutcome> HttpExchange::run(const wire::WireAddress& address, int count)
{
    ExchangeSteps steps(*this);
    co_return co_await steps.run(address, count);
}

} // namespace pemvaro
