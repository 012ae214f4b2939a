// Sequential exchanges with a loopback service, a new connection each: the
// request channel (network thread, answer handed back through the event
// loop) beside libcurl's easy interface sending the same GET, the client an
// engineer would pick. For reference, without a target: a bare
// blocking-socket client, and the same bare socket calls made on a worker
// thread whose answer comes back through the event loop as the channel's
// does (the cost of the hand-over between threads alone).
//
// The service runs in another process when PEMVARO_BENCH_PEER_PORT names the
// port of a bench_loopback_server on 127.0.0.1 (as scripts/bench does), else
// on a thread of this one.
#include "BenchMain.h"
#include "LoopbackServer.h"

#include "service/RequestChannel.h"

#include <curl/curl.h>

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
#include <memory>
#include <string>

namespace {

constexpr const char* target = "/softconn.aspx?action=editmail&mail=a%40b.cn&code=123456789012";

unsigned short peerPort()
{
    static const unsigned short port = [] {
        const int given = qEnvironmentVariableIntValue("PEMVARO_BENCH_PEER_PORT");
        if (given > 0 && given < 65536) return static_cast<unsigned short>(given);
        static bench::LoopbackServer inProcess([](const std::string&) { return std::string("1"); });
        return inProcess.port();
    }();
    return port;
}

std::string peerBase()
{
    return "http://127.0.0.1:" + std::to_string(peerPort());
}

// The request the channel sends, byte for byte.
std::string requestBytes()
{
    return std::string("GET ") + target +
        " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nHost: 127.0.0.1:" +
        std::to_string(peerPort()) +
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
    addr.sin_port = htons(peerPort());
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

std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* answer)
{
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

// libcurl as it is commonly used: one easy handle, the same headers as the
// channel, a fresh connection for every exchange and no connection kept.
void BM_CurlEasy(benchmark::State& state)
{
    const std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
        curl_slist_append(
            curl_slist_append(curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"),
                "Accept: text/html, */*"),
            "User-Agent: Mozilla/3.0 (compatible; Indy Library)"),
        curl_slist_free_all);
    const std::string url = peerBase() + target;
    std::string answer;
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(curl.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, appendTo);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
    for (auto _ : state) {
        answer.clear();
        if (curl_easy_perform(curl.get()) != CURLE_OK || answer != "1") {
            state.SkipWithError("bad answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RequestChannel(benchmark::State& state)
{
    pemvaro::RequestChannel channel;
    QObject context;
    const QByteArray address = QByteArray::fromStdString(peerBase() + target);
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

BENCHMARK(BM_CurlEasy)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RequestChannel)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BlockingSocketClient)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_BareSocketsOnWorkerThread)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    QCoreApplication app(argc, argv);
    const int status = bench::runBenchmarks(argc, argv);
    curl_global_cleanup();
    return status;
}
