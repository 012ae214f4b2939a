// For the start-up and memory benchmarks only (scripts/bench), off unless
// PEMVARO_EXIT_AFTER_FIRST_PAINT is set: the process ends that many
// milliseconds after a window's first paint, at once and without writing the
// settings, so that it can be timed and weighed from outside. With
// PEMVARO_BENCH_TRACE set the program also tells, on its error output, the
// processor time it has used when it starts and ends building its window and
// at the first paint, and how many widgets exist then; with PEMVARO_BENCH_TEXTS
// it writes the texts shown at the first paint (ShownTexts.h). Header-only, so that the benchmarks' minimal window uses the very same hook
// while linking nothing but Qt Widgets.
#pragma once

#include "app/ShownTexts.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace pemvaro::app {

// Notes the processor time used so far, at `moment`, when PEMVARO_BENCH_TRACE is set.
inline void traceStartup(const char* moment)
{
    if (!qEnvironmentVariableIsSet("PEMVARO_BENCH_TRACE")) return;
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    std::fprintf(stderr, "cpu ms at %s: %.2f\n", moment, double(used.tv_sec) * 1e3 + double(used.tv_nsec) / 1e6);
}

class ExitAfterFirstPaint : public QObject {
public:
    ExitAfterFirstPaint(int delayMs, QObject* parent)
        : QObject(parent)
        , delayMs_(delayMs)
    {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // What the program built before it could paint, for the
            // benchmark's notes beside the start-up figure.
            traceStartup("first paint");
            if (qEnvironmentVariableIsSet("PEMVARO_BENCH_TRACE"))
                std::fprintf(stderr, "widgets at first paint: %lld\n",
                    static_cast<long long>(QApplication::allWidgets().size()));
            // Queued behind the paint under way, so the window is drawn first.
            QTimer::singleShot(delayMs_, [] {
                std::fflush(nullptr);
                ::_exit(0);
            });
        }
        return false;
    }

private:
    int delayMs_;
};

// Watches `window` when PEMVARO_EXIT_AFTER_FIRST_PAINT (or PEMVARO_BENCH_TEXTS) is set.
inline void installExitAfterFirstPaint(QWidget& window)
{
    installWriteShownTexts(window);
    if (qEnvironmentVariableIsSet("PEMVARO_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(
            new ExitAfterFirstPaint(qEnvironmentVariableIntValue("PEMVARO_EXIT_AFTER_FIRST_PAINT"), &window));
}

} // namespace pemvaro::app
