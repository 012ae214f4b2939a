#pragma once

#include "CookieJar.h"
#include "HostCache.h"
#include "RequestChannel.h"
#include "WireAddress.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

// One exchange with the service: one GET on a connection of its own, as a
// coroutine on the channel's io_context. The channel runs one per request
// and per redirection, and follows the redirections itself.
namespace pemvaro {

// Thrown out of an exchange that fails, with the reason.
struct ExchangeFailure {
    FailureReason reason;
};

// What one exchange came to, when it did not fail.
struct ExchangeOutcome {
    enum Kind {
        Text, // `body` is the answer
        Redirect, // go on to `next`
        RedirectLimit, // redirected on the last request a call may make
    } kind = Text;
    std::string body;
    wire::WireAddress next;
};

// What the exchanges of one channel share. Touched only on its thread.
class ExchangeShared {
public:
    explicit ExchangeShared(const ChannelLimits& limits)
        : limits(limits)
        , hosts(limits.hostCacheTtl)
    {}

    const ChannelLimits limits;
    CookieJar jar;
    HostCache hosts;

    // Made on first use: most runs never speak https.
    boost::asio::ssl::context& tls();

private:
    std::optional<boost::asio::ssl::context> tls_;
};

class HttpExchange {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing of the exchange may wait beyond `deadline`.
    HttpExchange(ExchangeShared& shared, Clock::time_point deadline)
        : shared_(shared)
        , deadline_(deadline)
    {}
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Sends the GET for `address`, the `count`th request of its call, and
    // receives the answer. Throws ExchangeFailure.
    boost::asio::awaitable<ExchangeOutcome> run(const wire::WireAddress& address, int count);

    // Breaks off whatever the exchange waits for; it then fails. Call on the
    // thread that runs it.
    void cancel();

    // At most this many requests make one call; the last one is not followed
    // when it is redirected again.
    static constexpr int maxRequestsPerCall = 15;

private:
    friend class ExchangeSteps;

    ExchangeShared& shared_;
    const Clock::time_point deadline_;
    bool cancelled_ = false;
    // Breaks off the step under way; set by the step for as long as it runs.
    std::function<void()> interrupt_;
};

} // namespace pemvaro
