/*
 * Turns SIGTERM, SIGINT and the end of the desktop session into an orderly close of the window.
 * The signal handler only writes one byte into one end of a socket pair, and a QSocketNotifier on
 * the other end wakes the event loop, which empties the pair and calls requestEnd() there.
 * installGracefulEnd() makes the pair and the notifier once, however often it is called.
 * removeGracefulEnd() gives the two signals their default action again.
 */
#include "GracefulEnd.h"

#include "TForm1.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pemvaro::app {
namespace {

// -1 means the pair is not made yet; once made, both ends stay open, and a second install reuses
// them.
int signalPipe[2] = {-1, -1};
QSocketNotifier* notifier = nullptr;

// Does only what a signal handler may do: one write to the nonblocking end, with errno kept for
// the interrupted code. If the pair is full, the byte is lost, but a byte already waiting ends the
// program the same way.
extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupted resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

// Runs in the event loop, never in the handler. At most 16 modal dialogs are dealt with, and the
// loop stops at the main window itself.
void requestEnd()
{
    // Modal dialogs run their own loops; they go first so the loops unwind.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == Form1.data()) break;
        modal->close();
        // A dialog that refuses to close is hidden, so the next round reaches the dialog under it.
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
    if (Form1 && !Form1->isClosed()) Form1->close();
    QCoreApplication::quit();
}

void installGracefulEnd(QApplication& app)
{
    if (signalPipe[0] < 0) {
        // When the pair cannot be made, no handler is installed and both signals keep their
        // default action.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
        for (int fd : signalPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(signalPipe[1], F_SETFL, ::fcntl(signalPipe[1], F_GETFL) | O_NONBLOCK);
    }
    if (!notifier) {
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        // Reads up to 16 waiting bytes at once, so a burst of signals wakes the loop once. Any
        // bytes left over fire the notifier again.
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
            char buffer[16];
            [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], buffer, sizeof buffer);
            requestEnd();
        });
        // The notifier belongs to the application; this lets a later install make a new one.
        QObject::connect(notifier, &QObject::destroyed, [] { notifier = nullptr; });
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager&) { requestEnd(); });
        // Quitting by any other path still closes the window, so its settings are written.
        QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] {
            if (Form1 && !Form1->isClosed()) Form1->close();
        });
    }
    setHandler(SIGTERM, onEndSignal);
    setHandler(SIGINT, onEndSignal);
}

void removeGracefulEnd()
{
    setHandler(SIGTERM, SIG_DFL);
    setHandler(SIGINT, SIG_DFL);
}

} // namespace pemvaro::app
