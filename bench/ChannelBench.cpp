// Sequential exchanges with a loopback service, a new connection each: the
// request channel (network thread, answer handed back through the event
// loop) beside a bare blocking-socket client sending the same GET, and, to
// tell the cost of the hand-over between threads from the channel's own, the
// same bare socket calls made on a worker thread whose answer comes back
// through the event loop as the channel's does.
#include "BenchMain.h"
#include "LoopbackServer.h"

#include "service/RequestChannel.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* target = "/softconn.aspx?action=editmail&mail=a%40b.cn&code=123456789012";

bench::LoopbackServer& server()
{
    static bench::LoopbackServer s([](const std::string&) { return std::string("1"); });
    return s;
}

// The request the channel sends, byte for byte.
std::string requestBytes()
{
    return std::string("GET ") + target +
        " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: 127.0.0.1:" +
        std::to_string(server().port()) +
        "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
}

// One bare exchange; false when the answer is not the expected one.
bool blockingExchange(const sockaddr_in& addr, const std::string& request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return false;
    }
    [[maybe_unused]] const ssize_t sent = ::write(fd, request.data(), request.size());
    std::string answer;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return answer.compare(0, 12, "HTTP/1.1 200") == 0 && answer.back() == '1';
}

sockaddr_in serverAddress()
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server().port());
    return addr;
}

void BM_BlockingSocketClient(benchmark::State& state)
{
    const std::string request = requestBytes();
    const sockaddr_in addr = serverAddress();
    for (auto _ : state) {
        if (!blockingExchange(addr, request)) {
            state.SkipWithError("bad answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_BareSocketsOnWorkerThread(benchmark::State& state)
{
    const std::string request = requestBytes();
    const sockaddr_in addr = serverAddress();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> work;
    bool stop = false;
    std::thread worker([&] {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stop || !work.empty(); });
                if (stop) return;
                job = std::move(work.front());
                work.pop_front();
            }
            job();
        }
    });
    QObject context;
    QEventLoop loop;
    bool ok = true;
    for (auto _ : state) {
        {
            std::lock_guard lock(mutex);
            work.emplace_back([&] {
                const bool good = blockingExchange(addr, request);
                QMetaObject::invokeMethod(
                    &context,
                    [&, good] {
                        ok = good;
                        loop.quit();
                    },
                    Qt::QueuedConnection);
            });
        }
        wake.notify_one();
        loop.exec();
        if (!ok) {
            state.SkipWithError("bad answer");
            break;
        }
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    wake.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations());
}

void BM_RequestChannel(benchmark::State& state)
{
    pemvaro::RequestChannel channel;
    QObject context;
    const QByteArray address = QByteArray::fromStdString(server().base() + target);
    QEventLoop loop;
    bool ok = true;
    for (auto _ : state) {
        channel.RequestText(address, &context, [&](const pemvaro::RequestResult& r) {
            ok = r.ok && r.text == QLatin1String("1");
            loop.quit();
        });
        loop.exec();
        if (!ok) {
            state.SkipWithError("bad answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BlockingSocketClient)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RequestChannel)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareSocketsOnWorkerThread)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
