// What the main window's controls cost at start-up apart from the program:
// the frame and first page of the client's window, built from its own forms
// with its fonts, style sheet and artwork (app::setUpMainWindow(), the very
// code the client runs), and nothing else of the client — no settings,
// models, network channel, timers or wiring. Timed beside the client and the
// minimal window; honours PEMVARO_EXIT_AFTER_FIRST_PAINT and
// PEMVARO_BENCH_TRACE through the client's own hook.
#include "app/AppLook.h"
#include "app/ExitAfterFirstPaint.h"
#include "app/MainWindowLook.h"
#include "app/TForm1Ui.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    pemvaro::app::applyLook(app);
    pemvaro::app::traceStartup("window start");
    QWidget window;
    Ui::TForm1 ui;
    pemvaro::app::setUpMainWindow(window, ui);
    pemvaro::app::traceStartup("window built");
    pemvaro::app::installExitAfterFirstPaint(window);
    window.show();
    return app.exec();
}
