// The floor for start-up time and memory at rest: a Qt Widgets program that
// shows one empty window the size of the client's main window. It honours
// PEMVARO_EXIT_AFTER_FIRST_PAINT exactly as the client does (src/app/main.cpp)
// and links nothing beyond Qt Widgets.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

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
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(619, 556);
    ExitAfterFirstPaint exitHook(qEnvironmentVariableIntValue("PEMVARO_EXIT_AFTER_FIRST_PAINT"));
    if (qEnvironmentVariableIsSet("PEMVARO_EXIT_AFTER_FIRST_PAINT"))
        window.installEventFilter(&exitHook);
    window.show();
    return app.exec();
}
