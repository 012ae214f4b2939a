/*
 * Queues GET requests onto one network thread running an io_context, where they run one at a time
 * as coroutines. Each call follows its redirections with a new HttpExchange per hop, all bound by
 * one deadline, and an optional step may rework the answer on the network thread. The result then
 * goes back in two queued hops, first to the channel's thread and then to the context's. A shared
 * `alive` flag lets results still queued after the channel is gone be dropped.
 */
#include "RequestChannel.h"

#include "Config.h"
#include "Encodings.h"
#include "HttpExchange.h"
#include "WireAddress.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>
#include <exception>
#include <thread>

#ifdef __linux__
#include <pthread.h>
#endif

namespace pemvaro {

namespace {

namespace net = boost::asio;

// Read from the configuration on every request, so a change of code page applies to the next
// address parsed.
bool doubleByteCodepage()
{
    const QByteArray cp = Config::current().codepage.toUpper();
    return cp.startsWith("GB") || cp == "CP936" || cp == "WINDOWS-936" || cp == "936";
}

RequestResult failed(FailureReason reason)
{
    RequestResult result;
    result.reason = reason;
    return result;
}

} // namespace

struct RequestChannel::Impl {
    // `hasContext` tells apart a request made without a context, which is answered on the channel
    // itself, and one whose context has since been destroyed, whose answer is dropped once
    // QPointer turns null.
    struct Job {
        QByteArray address;
        QPointer<QObject> context;
        bool hasContext = false;
        Step step;
        Callback done;
    };

    RequestChannel* q;
    // Shared with every lambda queued back to the channel, so one that runs after the Impl is gone
    // can still read it and do nothing.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Raised on the caller's thread when a request is asked for, and lowered on the network thread
    // once its result is posted back, so it counts until then and not until `done` runs.
    std::atomic<int> pendingCount{0};

    // Everything below is touched only on the network thread.
    ExchangeShared shared;
    std::deque<Job> queue;
    bool busy = false;
    bool stopping = false;
    HttpExchange* current = nullptr; // the exchange under way, if any

    net::io_context ioc{1};
    net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(ioc);
    std::thread thread;

    Impl(RequestChannel* owner, const ChannelLimits& limits)
        : q(owner)
        , shared(limits)
    {
        thread = std::thread([this] {
#ifdef __linux__
            // Named, so that a profile or a benchmark tells its work from the window's.
            pthread_setname_np(pthread_self(), "pemvaro-net");
#endif
            ioc.run();
        });
    }

    ~Impl()
    {
        // Order matters here. `alive` goes false first, so results already queued back are
        // dropped. The queue and the exchange belong to the network thread, hence the post.
        // Releasing the work guard then lets run() return once the cancelled call has finished,
        // and the join waits for that.
        alive->store(false);
        net::post(ioc, [this] {
            stopping = true;
            queue.clear();
            if (current) current->cancel();
        });
        work.reset();
        thread.join();
    }

    // On the network thread, like everything it calls.
    void enqueue(Job job)
    {
        if (stopping) return;
        queue.push_back(std::move(job));
        if (!busy) startNext();
    }

    void startNext()
    {
        if (stopping || queue.empty()) return;
        busy = true;
        // The job leaves the queue here, so the completion handler holds it through the shared
        // pointer for as long as the call runs.
        auto job = std::make_shared<Job>(std::move(queue.front()));
        queue.pop_front();
        net::co_spawn(ioc, exchange(job->address), [this, job](std::exception_ptr error, RequestResult result) {
            busy = false;
            // Nothing but the parsing of what the service sent throws
            // anything but ExchangeFailure, which exchange() catches.
            if (error) result = failed(FailureReason::BadAnswer);
            // A RedirectLoop result is ok too, with empty text, so the step runs on it.
            if (result.ok && job->step) job->step(result);
            finish(*job, std::move(result));
            // The next call starts only from this handler, after the previous one has ended, which
            // keeps requests in the order they were asked for.
            startNext();
        });
    }

    void finish(Job& job, RequestResult result)
    {
        pendingCount.fetch_sub(1);
        if (stopping) return;
        // First onto the channel's own thread, where the context can be
        // looked at safely, then onto the context's thread.
        QMetaObject::invokeMethod(
            q,
            [alive = alive, job = std::move(job), result = std::move(result), channel = q]() {
                if (!alive->load()) return;
                // Without a context the channel receives the answer; a context given but since
                // destroyed yields null, and the answer is dropped.
                QObject* target = job.hasContext ? job.context.data() : channel;
                if (!target) return;
                // The usual case: the context lives on the channel's thread,
                // so the answer is handed over here without a second trip
                // through the event queue.
                if (target->thread() == QThread::currentThread()) {
                    if (job.done) job.done(result);
                    return;
                }
                // The context lives on another thread, so `done` and a copy of the result travel
                // there, and `alive` is checked again on arrival.
                QMetaObject::invokeMethod(
                    target,
                    [alive, done = job.done, result]() {
                        if (alive->load() && done) done(result);
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    // Lets the destructor break off the exchange under way, for as long as it runs.
    struct CurrentExchange {
        CurrentExchange(Impl& impl, HttpExchange& exchange)
            : impl(impl)
        {
            impl.current = &exchange;
        }
        ~CurrentExchange() { impl.current = nullptr; }
        CurrentExchange(const CurrentExchange&) = delete;
        CurrentExchange& operator=(const CurrentExchange&) = delete;
        Impl& impl;
    };

    // One call: the request and the redirections it leads to.
    net::awaitable<RequestResult> exchange(QByteArray raw)
    {
        std::optional<wire::WireAddress> address = wire::parseAddress(
            std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())), doubleByteCodepage());
        if (!address) co_return failed(FailureReason::BadAddress);
        // One deadline for the whole call, taken once, so every redirection hop shares what is
        // left of it.
        const auto deadline = HttpExchange::Clock::now() + shared.limits.exchangeDeadline;
        FailureReason reason = FailureReason::None;
        try {
            // `count` numbers this call's requests from 1. The loop has no bound of its own: it
            // ends only when run() answers something other than Redirect, or throws.
            for (int count = 1;; ++count) {
                if (stopping) co_return failed(FailureReason::None);
                shared.jar.dropExpired();
                // A new exchange for each hop. `under` is declared after it, so `under` is
                // destroyed first and `current` is cleared before the exchange goes.
                HttpExchange hop(shared, deadline);
                const CurrentExchange under(*this, hop);
                ExchangeOutcome outcome = co_await hop.run(*address, count);
                if (outcome.kind == ExchangeOutcome::Redirect) {
                    address = std::move(outcome.next);
                    continue;
                }
                RequestResult result;
                result.ok = true;
                // The last allowed request was redirected again: the result is ok, with
                // RedirectLoop as the reason and no text.
                if (outcome.kind == ExchangeOutcome::RedirectLimit)
                    result.reason = FailureReason::RedirectLoop;
                else
                    result.text = DecodeAnswer(QByteArrayView(outcome.body.data(), qsizetype(outcome.body.size())));
                co_return result;
            }
        } catch (const ExchangeFailure& failure) {
            reason = failure.reason;
        }
        co_return failed(reason);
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
    RequestWithStep(address, context, {}, std::move(done));
}

void RequestChannel::RequestWithStep(const QByteArray& address, const QObject* context, Step step, Callback done)
{
    Impl::Job job;
    job.address = address;
    job.context = const_cast<QObject*>(context);
    job.hasContext = context != nullptr;
    job.step = std::move(step);
    job.done = std::move(done);
    d->pendingCount.fetch_add(1);
    // Only the network thread touches the queue, so the job is handed over by posting to it.
    net::post(d->ioc, [impl = d.get(), job = std::move(job)]() mutable { impl->enqueue(std::move(job)); });
}

int RequestChannel::pending() const
{
    return d->pendingCount.load();
}

} // namespace pemvaro
