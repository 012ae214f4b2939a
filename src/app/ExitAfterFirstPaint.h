// For the start-up and memory benchmarks only (scripts/bench), off unless
// PEMVARO_EXIT_AFTER_FIRST_PAINT is set: the process ends that many
// milliseconds after a window's first paint, at once and without writing the
// settings, so that it can be timed and weighed from outside. With
// PEMVARO_BENCH_COUNT_WIDGETS set it also tells how many widgets exist then.
// Header-only, so that the benchmarks' minimal window uses the very same hook
// while linking nothing but Qt Widgets.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace pemvaro::app {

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
            if (qEnvironmentVariableIsSet("PEMVARO_BENCH_COUNT_WIDGETS"))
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

// Watches `window` when PEMVARO_EXIT_AFTER_FIRST_PAINT is set.
inline void installExitAfterFirstPaint(QWidget& window)
{
    if (qEnvironmentVariableIsSet("PEMVARO_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(
            new ExitAfterFirstPaint(qEnvironmentVariableIntValue("PEMVARO_EXIT_AFTER_FIRST_PAINT"), &window));
}

} // namespace pemvaro::app
