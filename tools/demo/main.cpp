// The client's main window, run unattended against the service named by
// PEMVARO_SERVICE_BASE: message boxes are printed instead of waiting for a
// click and addresses the shell would open are printed instead of starting a
// browser. With --link it looks the link up as a shopper would; with
// --screenshot it saves the window once the look-up has ended and exits.
//
//   pemvaro-demo [--link URL] [--screenshot FILE] [--timeout SECONDS]
#include "app/AppLook.h"
#include "app/GracefulEnd.h"
#include "app/QtTranslation.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/DesktopShell.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

const char* iconName(pemvaro::platform::MessageIcon icon)
{
    switch (icon) {
    case pemvaro::platform::MessageIcon::Information:
        return "information";
    case pemvaro::platform::MessageIcon::Warning:
        return "warning";
    case pemvaro::platform::MessageIcon::Error:
        return "error";
    }
    return "?";
}

int fail(const QString& message)
{
    std::fprintf(stderr, "pemvaro-demo: %s\n", qPrintable(message));
    return 1;
}

struct Options {
    QString link;
    QString screenshot;
    int timeoutSeconds = 60;
};

std::optional<Options> parseOptions(const QStringList& args, QString& error)
{
    Options options;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == u"--link" && hasValue) {
            options.link = args[++i];
        } else if (arg == u"--screenshot" && hasValue) {
            options.screenshot = args[++i];
        } else if (arg == u"--timeout" && hasValue) {
            bool ok = false;
            options.timeoutSeconds = args[++i].toInt(&ok);
            if (!ok || options.timeoutSeconds < 1) {
                error = QStringLiteral("--timeout takes a number of seconds");
                return std::nullopt;
            }
        } else {
            error = QStringLiteral("usage: pemvaro-demo [--link URL] [--screenshot FILE] [--timeout SECONDS]");
            return std::nullopt;
        }
    }
    return options;
}

// Runs the event loop until `done` holds or the deadline passes; true when done.
template <typename Done> bool waitFor(Done done, QDeadlineTimer deadline)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired()) loop.quit();
    });
    poll.start();
    if (!done()) loop.exec();
    return done();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pemvaro"));

    QString error;
    const std::optional<Options> options = parseOptions(QCoreApplication::arguments(), error);
    if (!options) return fail(error);

    // A run that ends in a picture must not depend on, or change, the user's
    // own settings (an automatic sign-in or the sign-in gate would alter what
    // the window shows), so it keeps them in a folder of its own.
    std::optional<QTemporaryDir> settingsDir;
    if (!options->screenshot.isEmpty()) {
        settingsDir.emplace();
        if (!settingsDir->isValid()) return fail(QStringLiteral("cannot make a temporary settings folder"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsDir->path()));
    }

    pemvaro::app::installQtTranslation(app);
    pemvaro::app::applyLook(app);
    pemvaro::app::installGracefulEnd(app);

    QString lastBox; // the reason a look-up gave nothing, for the error line
    pemvaro::platform::MessageBox::setHandler([&lastBox](const pemvaro::platform::ShownMessage& m) {
        lastBox = m.text;
        std::printf("[message box, %s] %s: %s\n", iconName(m.icon), qPrintable(m.title), qPrintable(m.text));
        std::fflush(stdout);
    });
    pemvaro::platform::DesktopShell::setHandler([](QWidget*, const QString& address) {
        std::printf("[open] %s\n", qPrintable(address));
        std::fflush(stdout);
    });

    TForm1 form;
    if (form.isClosed()) return 0;
    form.show();

    if (options->link.isEmpty() && options->screenshot.isEmpty()) return app.exec();

    const QDeadlineTimer deadline(std::chrono::seconds(options->timeoutSeconds));
    if (!options->link.isEmpty()) {
        // Paste the link and press the look-up button, as a shopper would.
        form.ui->bburl->setFocus();
        form.ui->bburl->selectAll();
        form.ui->bburl->insert(options->link);
        form.ui->Button1->click();
        if (!waitFor([&] { return form.ui->Button1->isEnabled(); }, deadline))
            return fail(QStringLiteral("the look-up did not end within %1 s").arg(options->timeoutSeconds));
        std::printf("look-up: %s | %s | %s | %s\n", qPrintable(form.ui->lblname->text()),
            qPrintable(form.ui->lblprice->text()), qPrintable(form.ui->lblf->text()),
            qPrintable(form.ui->lbls->text()));
        std::fflush(stdout);
    }

    bool saved = true;
    if (!options->screenshot.isEmpty()) {
        QCoreApplication::processEvents();
        const QFileInfo target(options->screenshot);
        saved = QDir().mkpath(target.absolutePath()) && form.grab().save(target.absoluteFilePath());
    }
    if (!options->link.isEmpty() && form.rebatelink.isEmpty())
        return fail(QStringLiteral("the look-up of %1 gave no rebate: %2")
                        .arg(options->link, lastBox.isEmpty() ? QStringLiteral("no answer") : lastBox));
    if (!saved) return fail(QStringLiteral("cannot save %1").arg(options->screenshot));
    return 0;
}
