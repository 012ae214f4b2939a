#include "app/AppLook.h"
#include "app/ExitAfterFirstPaint.h"
#include "app/GracefulEnd.h"
#include "app/TForm1.h"
#include "platform/WebEngineOnDemand.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));
    pemvaro::app::applyLook(app);
    pemvaro::platform::installWebEngineBrowserOnDemand();
    pemvaro::app::installGracefulEnd(app);

    TForm1 form;
    if (form.isClosed()) // ended while the start-up dialog was open
        return 0;
    pemvaro::app::installExitAfterFirstPaint(form);
    form.show();
    return app.exec();
}
