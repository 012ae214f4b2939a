#include "app/AppLook.h"
#include "app/ExitAfterFirstPaint.h"
#include "app/GracefulEnd.h"
#include "app/QtTranslation.h"
#include "app/StartChecks.h"
#include "app/TForm1.h"
#include "platform/WebEngineOnDemand.h"

#include "BuildConfig.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Answered before any window system is needed, so it works on a console.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("pemvaro %s\n", PEMVARO_VERSION);
        return 0;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::installQtTranslation(app);
    QCoreApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));
    // Lets the desktop match the windows with the installed pemvaro.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("pemvaro"));
    pemvaro::app::applyLook(app);
    pemvaro::platform::installWebEngineBrowserOnDemand();
    pemvaro::app::installGracefulEnd(app);
    if (!pemvaro::app::checkCodepage()) return 1;

    pemvaro::app::traceStartup("window start");
    TForm1 form;
    pemvaro::app::traceStartup("window built");
    if (form.isClosed()) // ended while the start-up dialog was open
        return 0;
    pemvaro::app::installExitAfterFirstPaint(form);
    form.show();
    return app.exec();
}
