// The floor for start-up time and memory at rest: a Qt Widgets program that
// shows one window the size of the client's main window with one line of
// Chinese in the client's window font (the same family, size and stand-in
// faces). It honours PEMVARO_EXIT_AFTER_FIRST_PAINT through the client's own
// hook and links nothing beyond Qt Widgets.
#include "app/ExitAfterFirstPaint.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The client's stand-ins for its window font, which no Linux machine has.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    pemvaro::app::traceStartup("window start");
    QWidget window;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window.setFont(font);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("淘宝购物先查返利，省下每一分钱。"), &window), 0, Qt::AlignTop);
    window.setFixedSize(619, 556);
    pemvaro::app::traceStartup("window built");
    pemvaro::app::installExitAfterFirstPaint(window);
    window.show();
    return app.exec();
}
