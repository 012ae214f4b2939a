// How long the main window stops answering while 20 purchase-list requests
// wait on a slow service (each answer 200 ms late): a 1 ms heartbeat timer
// records the longest gap between two of its ticks, from the first request
// until the last answer has been shown.
#include "BenchMain.h"
#include "LoopbackServer.h"

#include "app/TForm1.h"
#include "app/TextTableModel.h"
#include "service/RequestChannel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <string>

namespace {

constexpr int requests = 20;

// A page of 20 records and the total, shaped like the service's answers.
std::string answerFor(const std::string& target)
{
    const bool mall = target.find("action=getmalllist") != std::string::npos;
    if (!mall && target.find("action=getlist") == std::string::npos) return {};
    std::string out;
    for (int i = 0; i < 20; ++i) {
        if (mall)
            out += "E2024" + std::to_string(100000 + i) + ",2024-05-01 12:00:00,199.00,9.95,待确认,0|";
        else
            out += "韩版修身连衣裙 夏季新款 " + std::to_string(i) + ",5%,3.50,0|";
    }
    return out + "400";
}

void BM_WindowStallWhileWaiting(benchmark::State& state)
{
    bench::LoopbackServer server(answerFor, std::chrono::milliseconds(200));
    qputenv("PEMVARO_SERVICE_BASE", QByteArray::fromStdString(server.base()));

    double worstMs = 0;
    for (auto _ : state) {
        TForm1 form;
        form.show();
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

        QElapsedTimer clock;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer heartbeat;
        heartbeat.setTimerType(Qt::PreciseTimer);
        heartbeat.setInterval(1);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        heartbeat.start();

        for (int i = 0; i < requests; ++i) {
            if (i % 2 == 0)
                form.LoadBuyList();
            else
                form.LoadMallList();
        }
        // Bounded: 20 answers at 200 ms each come within 4 s.
        QElapsedTimer wait;
        wait.start();
        while ((form.IdHTTP1->pending() > 0 || form.mallListModel->rowCount() == 0) && wait.elapsed() < 15'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // A little longer, so that the last answer's rows are drawn too.
        const qint64 answered = wait.elapsed();
        while (wait.elapsed() < answered + 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        heartbeat.stop();
        if (form.IdHTTP1->pending() > 0 || form.mallListModel->rowCount() != 20) {
            state.SkipWithError("the answers did not all arrive");
            break;
        }
        worstMs = std::max(worstMs, static_cast<double>(longest) / 1e6);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["longest_stall_ms"] = worstMs;
    state.counters["answers_served"] = static_cast<double>(server.served());
}

BENCHMARK(BM_WindowStallWhileWaiting)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    // The settings go to a folder of this run only.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
