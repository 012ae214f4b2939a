#include "app/AppLook.h"
#include "app/GracefulEnd.h"
#include "app/TForm1.h"
#include "platform/WebEngineOnDemand.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// For the start-up and memory benchmarks only (scripts/bench), off unless
// PEMVARO_EXIT_AFTER_FIRST_PAINT is set: the process ends that many
// milliseconds after the main window's first paint, at once and without
// writing the settings, so that it can be timed and weighed from outside.
class ExitAfterFirstPaint : public QObject {
public:
    explicit ExitAfterFirstPaint(int delayMs)
        : delayMs_(delayMs)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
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

} // namespace

int main(int argc, char** argv)
{
    // The embedded browser shares GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::applyLook(app);
    pemvaro::platform::installWebEngineBrowserOnDemand();
    pemvaro::app::installGracefulEnd(app);

    TForm1 form;
    if (form.isClosed()) // ended while the start-up dialog was open
        return 0;
    ExitAfterFirstPaint exitHook(qEnvironmentVariableIntValue("PEMVARO_EXIT_AFTER_FIRST_PAINT"));
    if (qEnvironmentVariableIsSet("PEMVARO_EXIT_AFTER_FIRST_PAINT"))
        form.installEventFilter(&exitHook);
    form.show();
    return app.exec();
}
