// Settings at start and close, driven through the real main window: the
// first start, the stored values read back, the order of the writes at
// close, and what the window does when the store fails.
#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "ScriptedServer.h"
#include "app/AppLook.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <memory>

using pemvaro::platform::MessageIcon;
using pemvaro::test::FreshServiceAndSettings;
using pemvaro::test::writeTestFile;

namespace {

// The six names the window reads at start and writes at close besides clipwatch, which is checked
// on its own; with it the stored file holds seven keys.
const QStringList kSettingNames = {"autologin", "loginsee", "globalusername", "globalPassword", "alipay", "rndcode"};

// A settings store that records every call and can be told to fail.
struct StoreLog {
    // One entry per call, in the forms "open key", "read name", "write name=value" and "close", so
    // tests can compare the exact order.
    QStringList calls;
    QMap<QString, QString> values;
    // Left empty, openKey succeeds; otherwise it throws SettingsError with this text after logging
    // the call.
    QString failOpen; // text thrown by openKey
    // The same for closeKey, which also logs before it throws.
    QString failClose; // text thrown by closeKey
    int opened = 0;
};

// Each store the factory makes shares one StoreLog, so values written at close by a later instance
// are the ones start-up read, and calls from every instance land in one list.
class FakeStore final : public pemvaro::platform::SettingsStore {
public:
    explicit FakeStore(std::shared_ptr<StoreLog> log)
        : log_(std::move(log))
    {}
    void openKey(const QString& key) override
    {
        log_->calls << "open " + key;
        ++log_->opened;
        if (!log_->failOpen.isEmpty()) throw pemvaro::platform::SettingsError(log_->failOpen.toStdString());
    }
    QString readString(const QString& name) override
    {
        log_->calls << "read " + name;
        // A name never set reads as an empty string.
        return log_->values.value(name);
    }
    void writeString(const QString& name, const QString& value) override
    {
        log_->calls << "write " + name + "=" + value;
        log_->values[name] = value;
    }
    void closeKey() override
    {
        log_->calls << "close";
        if (!log_->failClose.isEmpty()) throw pemvaro::platform::SettingsError(log_->failClose.toStdString());
    }

private:
    std::shared_ptr<StoreLog> log_;
};

// Watches for modal dialogs from the moment it is made, closing each one.
class ModalWatcher {
public:
    // The timer starts here, so the watcher must exist before the form is made to see a dialog
    // opened during start-up; each one is recorded by class name and closed.
    ModalWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen << modal->metaObject()->className();
                modal->close();
            }
        });
        timer_.start();
    }
    QStringList seen;

private:
    QTimer timer_;
};
} // namespace

class SettingsAtStartTest : public QObject, private FreshServiceAndSettings {
    Q_OBJECT

private slots:
    void initTestCase() { pemvaro::app::installFontSubstitutions(); }
    void init() { start(); }
    void cleanup() { stop(); }

    void firstStartCreatesKeyAndCode()
    {
        ModalWatcher modals;
        auto form = makeForm();
        QVERIFY(QFileInfo::exists(env->settingsFile()));
        // Masking with 0x0077 keeps the group and other permission bits, so this requires the
        // settings file to grant nothing beyond its owner.
        QCOMPARE(QFileInfo(env->settingsFile()).permissions() & 0x0077, QFileDevice::Permissions());
        QVERIFY(QRegularExpression("^[0-9]{12}$").match(form->clientcode).hasMatch());
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->autologinflag.isEmpty() && form->loginseeflag.isEmpty() && form->alipayaccount.isEmpty());
        QVERIFY(form->ui->Edit2->text().isEmpty());
        // Lets events posted during start-up run before checking that no dialog or message
        // appeared.
        QCoreApplication::processEvents();
        QVERIFY(modals.seen.isEmpty());
        QVERIFY(env->messages.isEmpty());

        const QString code = form->clientcode;
        // Stored before the window closes: an abnormal end cannot lose it.
        QCOMPARE(env->storedSettings().value("rndcode"), code);
        form->close();
        const auto stored = env->storedSettings();
        // Seven keys: the six named above, all empty but rndcode, plus clipwatch.
        QCOMPARE(stored.keys().size(), 7);
        for (const QString& name : kSettingNames) QCOMPARE(stored.value(name), name == "rndcode" ? code : QString());
        QCOMPARE(stored.value("clipwatch"), QString("1")); // on unless turned off
        QCOMPARE(QFileInfo(env->settingsFile()).permissions() & 0x0077, QFileDevice::Permissions());

        // Two first starts make two different codes.
        QFile::remove(env->settingsFile());
        // With the file removed this is again a first start and must make a fresh code.
        auto second = makeForm();
        QVERIFY(second->clientcode != code);
        second->close();
    }

    void storedValues_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<bool>("timer1");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("code"); // empty: a new 12-digit code

        // Rows: autologin=1 arms Timer1 for the automatic sign-in; loginsee=1 without it opens the
        // Tfrmlogin dialog; autologin=0 does neither. A stored code is kept as text whatever its
        // length or leading zeros, and an absent or empty one is replaced by a new 12-digit code.
        QTest::newRow("auto and loginsee")
            << QByteArray("autologin=1\nloginsee=1\nrndcode=123456789012\n") << true << false << "123456789012";
        QTest::newRow("loginsee only") << QByteArray("loginsee=1\nrndcode=123456789012\n") << false << true
                                       << "123456789012";
        QTest::newRow("autologin 0") << QByteArray("autologin=0\nloginsee=1\nrndcode=1\n") << false << false << "1";
        QTest::newRow("autologin only") << QByteArray("autologin=1\n") << true << false << "";
        QTest::newRow("empty rndcode") << QByteArray("rndcode=\n") << false << false << "";
        QTest::newRow("leading zero") << QByteArray("rndcode=000012345678\n") << false << false << "000012345678";
    }

    void storedValues()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, timer1);
        QFETCH(bool, dialog);
        QFETCH(QString, code);
        writeTestFile(env->settingsFile(),
            "[General]\n" + ini +
                "alipay=me@example.com\nglobalusername=zhang\n"
                "globalPassword=A1B2\n");
        ModalWatcher modals;
        auto form = makeForm();
        QCOMPARE(form->Timer1->isActive(), timer1);
        form->Timer1->stop(); // the automatic sign-in is not this test's
        QCOMPARE(modals.seen.isEmpty(), !dialog);
        // The first dialog seen must be the sign-in one.
        if (dialog) QCOMPARE(modals.seen.first(), QString("Tfrmlogin"));
        if (code.isEmpty())
            QVERIFY(QRegularExpression("^[0-9]{12}$").match(form->clientcode).hasMatch());
        else
            QCOMPARE(form->clientcode, code);
        QCOMPARE(form->ui->Edit2->text(), QString("me@example.com"));
        QCOMPARE(form->savedusername, QString("zhang"));
        QCOMPARE(form->savedpassword, QString("A1B2"));

        // What the window holds just before closing is what close must write back, including a
        // code newly made at this start.
        const QString written = form->clientcode;
        const QString autologin = form->autologinflag;
        form->close();
        const auto stored = env->storedSettings();
        QCOMPARE(stored.value("rndcode"), written);
        QCOMPARE(stored.value("autologin"), autologin);
        QCOMPARE(stored.value("alipay"), QString("me@example.com"));
    }

    void closeWritesSixValuesInOrder()
    {
        auto log = std::make_shared<StoreLog>();
        // Preset so the reads return them: rndcode 555 is written back unchanged and alipay is
        // overwritten by the value set below.
        log->values = {{"rndcode", "555"}, {"alipay", "old"}};
        pemvaro::platform::setSettingsFactory([log] { return std::make_unique<FakeStore>(log); });
        auto form = makeForm();
        // Start-up opens the key once, reads the seven values in this order and closes it.
        QCOMPARE(log->calls,
            QStringList({"open \\Software\\zelkomint", "read autologin", "read loginsee", "read globalusername",
                "read globalPassword", "read alipay", "read rndcode", "read clipwatch", "close"}));
        log->calls.clear();
        form->alipayaccount = "new";
        form->loginseeflag = "1";
        form->close();
        // Close writes in a different order from the reads, alipay and rndcode first, and writes
        // clipwatch as 1 though the store never held it.
        QCOMPARE(log->calls,
            QStringList({"open \\Software\\zelkomint", "write alipay=new", "write rndcode=555", "write autologin=",
                "write loginsee=1", "write globalusername=", "write globalPassword=", "write clipwatch=1", "close"}));
        QVERIFY(env->messages.isEmpty());
    }

    void storeFailures_data()
    {
        QTest::addColumn<QString>("failOpen");
        QTest::addColumn<QString>("failClose");
        QTest::addColumn<QString>("message");
        // The message shown is the thrown text with a full stop added; failOpen makes every open
        // fail, at start and at close, while failClose is only set before the final close.
        QTest::newRow("open at start") << "Failed to create key \\Software\\zelkomint"
                                       << ""
                                       << "Failed to create key \\Software\\zelkomint.";
        QTest::newRow("write at close") << ""
                                        << "Failed to set data for '\\Software\\zelkomint'"
                                        << "Failed to set data for '\\Software\\zelkomint'.";
    }

    void storeFailures()
    {
        QFETCH(QString, failOpen);
        QFETCH(QString, failClose);
        QFETCH(QString, message);
        auto log = std::make_shared<StoreLog>();
        log->values = {{"autologin", "1"}, {"alipay", "acct"}};
        log->failOpen = failOpen;
        pemvaro::platform::setSettingsFactory([log] { return std::make_unique<FakeStore>(log); });
        auto form = makeForm();
        // With the open failing nothing is read: no code, no armed Timer1 despite autologin=1 in
        // the store, and an empty Edit2; closeKey is still called.
        if (!failOpen.isEmpty()) {
            QCOMPARE(env->messageTexts(), QStringList{message});
            QCOMPARE(env->messages.first().title, QString("Pemvaro"));
            QCOMPARE(env->messages.first().icon, MessageIcon::Error);
            QVERIFY(form->clientcode.isEmpty());
            QVERIFY(!form->Timer1->isActive());
            QVERIFY(form->ui->Edit2->text().isEmpty());
            QVERIFY(log->calls.contains("close"));
        }
        // In the row where start-up succeeds, autologin=1 has armed Timer1; stopping it keeps the
        // sign-in out of the test.
        form->Timer1->stop();
        form->show();
        QVERIFY(form->isVisible());
        env->messages.clear();
        log->failClose = failClose;
        // A failing store does not stop the window closing: close returns true and the failure
        // appears as one message.
        QVERIFY(form->close());
        QVERIFY(form->isClosed());
        QVERIFY(!form->isVisible());
        QCOMPARE(env->messageTexts(), QStringList{message});
    }

    void unreadableSettingsFile()
    {
        // Tests run as root, where permissions do not block access: a folder
        // standing in the file's place makes it unreadable.
        QVERIFY(QDir().mkpath(env->settingsFile()));
        auto form = makeForm();
        // The folder makes the start-up open fail with the same message a failed key creation
        // gives, and nothing is read.
        QCOMPARE(env->messageTexts(), QStringList{"Failed to create key \\Software\\zelkomint."});
        QVERIFY(form->clientcode.isEmpty());
        form->show();
        QVERIFY(form->isVisible());
        form->close();
        // Close tries the store again and fails again, adding a second copy of the message while
        // still closing.
        QCOMPARE(env->messageTexts().size(), 2);
        QCOMPARE(env->messageTexts().last(), QString("Failed to create key \\Software\\zelkomint."));
        QVERIFY(form->isClosed());
    }

    void invalidDataType()
    {
        // An unquoted list reads back as a list, not as text.
        writeTestFile(env->settingsFile(), "[General]\nautologin=1\nloginsee=1\nalipay=a, b\nrndcode=424242424242\n");
        auto form = makeForm();
        // QSettings reads the unquoted comma list back as a list, and the window stops reading at
        // alipay and shows this message.
        QCOMPARE(env->messageTexts(), QStringList{"Invalid data type for 'alipay'."});
        QCOMPARE(form->autologinflag, QString("1")); // read before the failure
        QVERIFY(form->clientcode.isEmpty()); // never read
        QVERIFY(!form->Timer1->isActive());
        QVERIFY(form->ui->Edit2->text().isEmpty());
        form->close();
        const auto stored = env->storedSettings();
        QCOMPARE(stored.value("alipay"), QString()); // the broken value is replaced
        QCOMPARE(stored.value("rndcode"), QString("424242424242")); // the unread code survives
        QCOMPARE(stored.value("autologin"), QString("1"));
    }
};

QTEST_MAIN(SettingsAtStartTest)
#include "SettingsAtStartTest.moc"
