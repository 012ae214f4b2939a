#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace pemvaro {

// Why an exchange ended without the answer text it asked for. Never shown to
// the user, who sees only the standard network-failure message; kept for
// tests and for telling one failure from another while debugging.
enum class FailureReason {
    None, // the answer arrived
    BadAddress, // not an http or https address the channel can speak to
    LookupFailed, // the host name could not be resolved
    Refused, // no connection: refused, or the host unreachable
    TimedOut, // a wait beyond the connection, idle or overall limit
    ConnectionLost, // closed or reset before the answer was whole
    TooLarge, // a line, the head or the body over its limit
    BadAnswer, // not understood as HTTP
    HttpStatus, // a final status other than 2xx
    Tls, // handshake refused, or a certificate not trusted for the host
    Redirect, // a redirection to another scheme, to plain http from https, or to nowhere
    RedirectLoop, // the last of 15 requests redirected again (ok, with an empty text)
};

// Outcome of one exchange with the service. A failure carries no
// description: callers show the standard network-failure message or nothing.
struct RequestResult {
    bool ok = false;
    QString text; // the answer text, already passed through the system code page
    FailureReason reason = FailureReason::None;
};

struct ChannelLimits {
    std::chrono::milliseconds connectTimeout{120'000};
    // Longest wait without a byte of the answer before the call fails.
    std::chrono::milliseconds idleTimeout{30'000};
    // Longest a whole call may take, look-up, connection, handshake, answer
    // and redirections together: a service that trickles its answer within
    // the idle limit cannot hold the channel, and the requests behind it.
    std::chrono::milliseconds exchangeDeadline{120'000};
    std::chrono::milliseconds redirectBodyWait{4'000};
    std::chrono::milliseconds errorBodyWait{2'000};
    // How long the addresses found for a host name are used again without a
    // new look-up (zero: every request looks the name up).
    std::chrono::milliseconds hostCacheTtl{60'000};
    std::size_t maxLineLength = 16'384;
    // Everything of one answer that is not body together: status and header
    // lines (interim answers included), chunk extensions and trailers. The
    // whole answer may take this and maxBodySize.
    std::size_t maxHeaderSize = 1024 * 1024;
    std::size_t maxBodySize = 64 * 1024 * 1024;
    // A PEM file of certificate authorities trusted besides the system's
    // (empty: the system store only). Lets tests stand up their own https peer.
    QString extraCaFile;
};

// An answer taken apart on the network thread by a parse step.
template <class Parsed> struct ParsedAnswer {
    Parsed value{};
    std::exception_ptr failure; // what the parse step threw, if anything

    // On the caller's thread: the parsed value, or what the parse step threw.
    Parsed take()
    {
        if (failure) std::rethrow_exception(failure);
        return std::move(value);
    }
};

// The one channel through which every request to the service goes. Exchanges
// run one at a time on a network thread, in the order they were asked for;
// the user-interface thread never waits on a socket.
class RequestChannel : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const RequestResult&)>;

    // A channel with the default limits (see setDefaultLimits).
    explicit RequestChannel(QObject* parent = nullptr);
    explicit RequestChannel(const ChannelLimits& limits, QObject* parent = nullptr);
    ~RequestChannel() override;

    // Queues a GET for `address` (bytes in the system code page). `done` runs
    // on `context`'s thread once the exchange has ended, unless `context` is
    // gone by then. Requests asked for while one waits are sent after it.
    void RequestText(const QByteArray& address, const QObject* context, Callback done);

    // Runs on the network thread once an answer has arrived (never after a
    // failure), before `done` is handed the result; may rewrite its text. It
    // must not throw.
    using Step = std::function<void(RequestResult& result)>;
    // RequestText with a step on the network thread between answer and `done`.
    void RequestWithStep(const QByteArray& address, const QObject* context, Step step, Callback done);

    // RequestText whose answer `parse` takes apart on the network thread, so
    // that a large answer costs the caller's thread nothing but the result.
    // `done` gets the result without its text, and the parsed value (empty
    // after a failure).
    template <class Parsed>
    void RequestParsed(const QByteArray& address, const QObject* context,
        std::function<Parsed(const QString& text)> parse,
        std::function<void(const RequestResult& result, ParsedAnswer<Parsed>& answer)> done)
    {
        auto answer = std::make_shared<ParsedAnswer<Parsed>>();
        RequestWithStep(
            address, context,
            [parse = std::move(parse), answer](RequestResult& result) {
                try {
                    answer->value = parse(result.text);
                } catch (...) {
                    answer->failure = std::current_exception();
                }
                result.text.clear();
            },
            [done = std::move(done), answer](const RequestResult& result) { done(result, *answer); });
    }

    // Number of requests queued or under way.
    int pending() const;

    // The limits of channels made without limits of their own, as the main
    // window makes its channel. Test seam: lets a test give the real window
    // limits of milliseconds, so that a silent or endless service fails
    // quickly. Call on the user-interface thread before the window is made.
    static void setDefaultLimits(const ChannelLimits& limits);
    static ChannelLimits defaultLimits();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pemvaro
