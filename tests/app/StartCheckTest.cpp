// A code page the client cannot use is refused at start: a clear message on
// standard error and in a box, a non-zero exit, and nothing sent.
#include "GuiTestSupport.h"
#include "ScriptedServer.h"
#include "app/StartChecks.h"
#include "service/Config.h"
#include "service/Encodings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using pemvaro::platform::MessageIcon;
using pemvaro::test::GuiTestEnvironment;
using pemvaro::test::ScriptedServer;

namespace {

// Captures what is written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        file_ = std::tmpfile();
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(file_);
    }
    QString text()
    {
        restore();
        std::rewind(file_);
        QByteArray bytes;
        char buffer[512];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file_)) bytes.append(buffer, qsizetype(n));
        return QString::fromLocal8Bit(bytes);
    }

private:
    void restore()
    {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    std::FILE* file_ = nullptr;
};

void useCodepage(const QByteArray& name)
{
    pemvaro::Config config = pemvaro::Config::current();
    config.codepage = name;
    pemvaro::Config::setCurrent(config);
}

} // namespace

class StartCheckTest : public QObject {
    Q_OBJECT

private slots:
    void usableCodepages_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("GBK") << QByteArray("GBK") << true;
        QTest::newRow("GB18030") << QByteArray("GB18030") << true;
        QTest::newRow("UTF-8") << QByteArray("UTF-8") << true;
        QTest::newRow("unknown") << QByteArray("NO-SUCH-CODEPAGE") << false;
        QTest::newRow("empty") << QByteArray() << false;
        // Known, but not an ANSI code page: ASCII would not stay ASCII.
        QTest::newRow("UTF-16") << QByteArray("UTF-16") << false;
    }

    void usableCodepages()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, usable);
        QCOMPARE(pemvaro::codepage::isUsable(name), usable);
    }

    void knownCodepagePasses()
    {
        GuiTestEnvironment env;
        useCodepage("GBK");
        StderrCapture err;
        QVERIFY(pemvaro::app::checkCodepage());
        QVERIFY(env.messages.isEmpty());
        QCOMPARE(err.text(), QString());
    }

    void unknownCodepageIsRefused()
    {
        GuiTestEnvironment env;
        useCodepage("NO-SUCH-CODEPAGE");
        StderrCapture err;
        QVERIFY(!pemvaro::app::checkCodepage());
        const QString said = err.text();
        QCOMPARE(env.messages.size(), 1);
        const auto& box = env.messages.first();
        QVERIFY(box.owner.isNull());
        QCOMPARE(box.title, QString("Pemvaro"));
        QCOMPARE(box.icon, MessageIcon::Error);
        QVERIFY2(
            box.text.contains("NO-SUCH-CODEPAGE") && box.text.contains("PEMVARO_CODEPAGE") && box.text.contains("编码"),
            qPrintable(box.text));
        QVERIFY2(said.contains(box.text), qPrintable(said));
    }

    // The program itself: the refusal comes before the main window, so not
    // even the start-up notice is asked for. The box is ended the way a
    // desktop session ends a program (SIGTERM); the program then exits 1.
    void programRefusesToStart()
    {
        ScriptedServer server;
        server.setRouter([](const std::string&) { return std::string("notice|"); });
        QTemporaryDir config;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", config.path());
        environment.insert("PEMVARO_SERVICE_BASE", QString::fromStdString(server.base()));
        environment.insert("PEMVARO_CODEPAGE", "NO-SUCH-CODEPAGE");
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(PEMVARO_PROGRAM), {});
        QVERIFY(program.waitForStarted(10000));

        QByteArray said;
        for (int i = 0; i < 300 && !said.contains("PEMVARO_CODEPAGE") && program.state() == QProcess::Running; ++i) {
            program.waitForReadyRead(100);
            said += program.readAllStandardError();
        }
        QVERIFY2(said.contains("NO-SUCH-CODEPAGE"), said.constData());
        QVERIFY(program.state() == QProcess::Running); // the box is open
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QCOMPARE(server.requestCount(), std::size_t(0));
        QVERIFY(!QFile::exists(config.filePath("zelkomint.conf")));
    }
};

QTEST_MAIN(StartCheckTest)
#include "StartCheckTest.moc"
