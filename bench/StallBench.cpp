// How long the main window stops answering while a large purchase-list page
// arrives and fills, against the same window left idle: a 1 ms heartbeat
// timer records the longest gap between two of its ticks. The window shows
// the records page, so the rows are drawn as a user would see them.
//
//   BM_IdleWindow          the window shown, nothing asked, for 2 s
//   BM_Page/100000         one getlist answer of 100,000 records, from the
//   BM_Page/1000000        request until the rows are shown, plus 100 ms
//   BM_Page/150000, 170000 the same either side of an 8 MiB answer
//
// Counters: longest_stall_ms, and for the pages rows_shown, answer_bytes,
// failed (1 when the window reported a failure instead of the rows) and
// fill_stall_ms: the longest gap from the first tick that sees rows on, the
// window's own work on the page. The gaps before fall while the window only
// waits and the network thread receives, decodes and takes the answer apart.
//
// A gap is the window's own work plus the time it waited for a processor.
// The first does not depend on what else the machine runs, so it is counted
// apart: longest_busy_ms, the most processor time the window's thread spent
// between two ticks; main_faults and main_involuntary, its page faults and
// the times it was put off a processor while it could run; and for the pages
// channel_cpu_ms and server_cpu_ms, the processor time of the channel's
// threads and of the loopback service over the page.
#include "BenchMain.h"
#include "LoopbackServer.h"

#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "platform/MessageBox.h"
#include "service/RequestChannel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int idleMs = 2000;
constexpr int tailMs = 100;
constexpr int giveUpMs = 60'000;

// A getlist answer of `records` records and the total, shaped like the
// service's; built once per size.
const std::string& answerOf(int records)
{
    static std::mutex mutex;
    static std::map<int, std::string> made;
    std::lock_guard lock(mutex);
    std::string& out = made[records];
    if (out.empty()) {
        out.reserve(static_cast<std::size_t>(records) * 48);
        for (int i = 0; i < records; ++i)
            out += "韩版修身连衣裙 夏季新款 " + std::to_string(i) + ",5%," + std::to_string(i % 300) + ".5," +
                (i % 3 == 0 ? "1" : "0") + "|";
        out += std::to_string(records);
    }
    return out;
}

int recordsAsked = 0;
// Set when the window shows a message box (recorded instead of shown).
bool windowComplained = false;

std::string_view answerFor(const std::string& target)
{
    if (target.find("action=getlist") == std::string::npos) return {};
    return answerOf(recordsAsked);
}

bench::LoopbackServer& server()
{
    static bench::LoopbackServer s(bench::LoopbackServer::Kept{answerFor});
    return s;
}

struct Stalls {
    double longest = 0; // ms, the whole run
    double fromFirstRow = 0; // ms, from the first tick that saw rowsShown() on
    double longestBusy = 0; // ms of the window thread's processor time between two ticks
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The processor time (ms) and page faults so far of this process's threads
// whose name starts with `prefix`, from /proc.
struct ThreadsUse {
    double cpuMs = 0;
    double faults = 0;
};
ThreadsUse threadsUse(const std::string& prefix)
{
    ThreadsUse use;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return use;
    while (const dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        std::FILE* comm = std::fopen((dir + "/comm").c_str(), "r");
        if (!comm) continue;
        char name[64] = {};
        const bool named = std::fgets(name, sizeof name, comm) && std::string(name).rfind(prefix, 0) == 0;
        std::fclose(comm);
        if (!named) continue;
        if (std::FILE* stat = std::fopen((dir + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (std::fscanf(stat, "%llu", &ns) == 1) use.cpuMs += static_cast<double>(ns) / 1e6;
            std::fclose(stat);
        }
        // minflt is the tenth field of stat, after the name in parentheses.
        if (std::FILE* stat = std::fopen((dir + "/stat").c_str(), "r")) {
            char line[1024] = {};
            if (std::fgets(line, sizeof line, stat)) {
                const char* rest = std::strrchr(line, ')');
                unsigned long long minflt = 0;
                if (rest && std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %llu", &minflt) == 1)
                    use.faults += static_cast<double>(minflt);
            }
            std::fclose(stat);
        }
    }
    closedir(tasks);
    return use;
}

// The window thread's page faults and involuntary switches, and the other
// threads' processor time, from one moment to another.
struct ThreadCosts {
    ThreadCosts() { take(); }
    void take()
    {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        faults = u.ru_minflt + u.ru_majflt;
        involuntary = u.ru_nivcsw;
        channel = threadsUse("pemvaro-");
        server = threadsUse("bench-server");
    }
    long faults = 0;
    long involuntary = 0;
    ThreadsUse channel;
    ThreadsUse server;
};

// Runs the event loop from start() until done() holds, then `tailMs` more,
// and returns the longest gaps between two heartbeat ticks.
Stalls longestStall(
    const std::function<void()>& start, const std::function<bool()>& done,
    const std::function<bool()>& rowsShown = [] { return false; })
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 lastCpu = threadCpuNs();
    qint64 longestBusy = 0;
    qint64 fromFirstRow = 0;
    bool shown = false;
    qint64 doneAt = -1;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last;
        last = now;
        longest = std::max(longest, gap);
        const qint64 cpu = threadCpuNs();
        longestBusy = std::max(longestBusy, cpu - lastCpu);
        lastCpu = cpu;
        // Gaps that begin once rows are seen; the one in which they came in
        // began while the window was waiting.
        if (shown) fromFirstRow = std::max(fromFirstRow, gap);
        if (!shown) shown = rowsShown();
        if (doneAt < 0 && done()) doneAt = now;
        if ((doneAt >= 0 && now - doneAt >= qint64(tailMs) * 1'000'000) || now >= qint64(giveUpMs) * 1'000'000)
            loop.quit();
    });
    clock.start();
    heartbeat.start();
    lastCpu = threadCpuNs();
    start();
    loop.exec();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(fromFirstRow) / 1e6,
        static_cast<double>(longestBusy) / 1e6};
}

struct ShownForm {
    ShownForm()
    {
        form.clientcode = QStringLiteral("123456789012");
        // The records page without the load of a first visit: each benchmark
        // asks for the one page it measures.
        form.recordsloaded = true;
        form.ui->PageControl1->setCurrentWidget(form.ui->TabSheet2);
        form.show();
        // Settle: the first paints and the start-up timers are not measured.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    TForm1 form;
};

void BM_IdleWindow(benchmark::State& state)
{
    ShownForm shown;
    Stalls stalls;
    ThreadCosts before;
    ThreadCosts after;
    for (auto _ : state) {
        QElapsedTimer idle;
        before.take();
        stalls = longestStall([&] { idle.start(); }, [&] { return idle.elapsed() >= idleMs; });
        after.take();
        state.SetIterationTime(idle.elapsed() / 1e3);
    }
    state.counters["longest_stall_ms"] = stalls.longest;
    state.counters["longest_busy_ms"] = stalls.longestBusy;
    state.counters["main_faults"] = static_cast<double>(after.faults - before.faults);
    state.counters["main_involuntary"] = static_cast<double>(after.involuntary - before.involuntary);
}

void BM_Page(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    recordsAsked = records;
    answerOf(records);
    ShownForm shown;
    Stalls stalls;
    ThreadCosts before;
    ThreadCosts after;
    for (auto _ : state) {
        windowComplained = false;
        before.take();
        QElapsedTimer clock;
        stalls = longestStall(
            [&] {
                clock.start();
                shown.form.LoadBuyList();
            },
            [&] { return windowComplained || shown.form.buyListModel->rowCount() == records; },
            [&] { return shown.form.buyListModel->rowCount() > 0; });
        after.take();
        state.SetIterationTime(clock.elapsed() / 1e3);
    }
    state.counters["longest_stall_ms"] = stalls.longest;
    state.counters["fill_stall_ms"] = stalls.fromFirstRow;
    state.counters["longest_busy_ms"] = stalls.longestBusy;
    state.counters["main_faults"] = static_cast<double>(after.faults - before.faults);
    state.counters["main_involuntary"] = static_cast<double>(after.involuntary - before.involuntary);
    state.counters["channel_cpu_ms"] = after.channel.cpuMs - before.channel.cpuMs;
    state.counters["channel_faults"] = after.channel.faults - before.channel.faults;
    state.counters["server_cpu_ms"] = after.server.cpuMs - before.server.cpuMs;
    state.counters["rows_shown"] = shown.form.buyListModel->rowCount();
    state.counters["failed"] = windowComplained ? 1 : 0;
    state.counters["answer_bytes"] = static_cast<double>(answerOf(records).size());
}

BENCHMARK(BM_IdleWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// 150,000 and 170,000 records lie either side of 8 MiB: they show whether an
// answer limit of that size is in the way.
BENCHMARK(BM_Page)->Arg(100'000)->Arg(1'000'000)->Arg(150'000)->Arg(170'000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    bench::defaultToOffscreen();
    // The settings go to a folder of this run only.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    // Every request of the window, the start-up notice included, goes to the
    // loopback service, idle or not.
    qputenv("PEMVARO_SERVICE_BASE", QByteArray::fromStdString(server().base()));
    QApplication app(argc, argv);
    pemvaro::platform::MessageBox::setHandler([](const pemvaro::platform::ShownMessage& m) {
        windowComplained = true;
        std::fprintf(stderr, "bench_stall: the window said: %s\n", qPrintable(m.text));
    });
    return bench::runBenchmarks(argc, argv);
}
