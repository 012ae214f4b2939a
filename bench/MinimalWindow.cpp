// The floor for start-up time and memory at rest: a Qt Widgets program that
// shows one empty window the size of the client's main window. It honours
// PEMVARO_EXIT_AFTER_FIRST_PAINT through the client's own hook and links
// nothing beyond Qt Widgets.
#include "app/ExitAfterFirstPaint.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(619, 556);
    pemvaro::app::installExitAfterFirstPaint(window);
    window.show();
    return app.exec();
}
