#include "app/AppLook.h"
#include "app/ExitAfterFirstPaint.h"
#include "app/GracefulEnd.h"
#include "app/QtTranslation.h"
#include "app/StartChecks.h"
#include "app/TForm1.h"
#include "platform/WebEngineOnDemand.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The embedded browser shares GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::installQtTranslation(app);
    pemvaro::app::applyLook(app);
    pemvaro::platform::installWebEngineBrowserOnDemand();
    pemvaro::app::installGracefulEnd(app);
    if (!pemvaro::app::checkCodepage()) return 1;

    TForm1 form;
    if (form.isClosed()) // ended while the start-up dialog was open
        return 0;
    pemvaro::app::installExitAfterFirstPaint(form);
    form.show();
    return app.exec();
}
