// Pasting into the byte-limited edits of the sign-in and registration
// dialogs, driven through the real dialogs: a paste that does not fit keeps
// its longest beginning that fits, never half a character.
#include "GuiTestSupport.h"
#include "account/Tfrmlogin.h"
#include "account/Tfrmreg.h"
#include "app/TForm1.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

using pemvaro::test::GuiTestEnvironment;

namespace {

const QChar kZhang(0x5F20); // 张: two bytes in the code page

QString zhang(int count)
{
    return QString(count, kZhang);
}

} // namespace

class PasteLimitTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiTestEnvironment> env;
    // Made anew before each test function and used as the dialogs' parent.
    std::unique_ptr<TForm1> form;

    // Each limited edit of both dialogs, made anew for every use.
    template <typename F> void forEachLimitedEdit(F&& check)
    {
        for (const char* name : {"txtusername", "txtpassword"}) {
            {
                // Each dialog lives in its own block, so every check gets a freshly built dialog
                // and the previous one is destroyed first.
                Tfrmlogin dialog(form.get());
                dialog.show();
                check(QStringLiteral("login %1").arg(QLatin1String(name)),
                    dialog.findChild<QLineEdit*>(QLatin1String(name)));
            }
            {
                Tfrmreg dialog(form.get());
                dialog.show();
                check(QStringLiteral("reg %1").arg(QLatin1String(name)),
                    dialog.findChild<QLineEdit*>(QLatin1String(name)));
            }
        }
    }

    static void pasteWithKeys(QLineEdit* edit, const QString& clip)
    {
        // The paste goes through the clipboard and Ctrl+V, reaching the edit the way a user's
        // paste does.
        QGuiApplication::clipboard()->setText(clip);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    }

private slots:
    void init()
    {
        env = std::make_unique<GuiTestEnvironment>();
        form = std::make_unique<TForm1>();
        // Stopping both timers keeps their timeouts from running while a test drives the dialogs.
        form->Timer1->stop();
        form->Timer2->stop();
    }
    void cleanup()
    {
        // Torn down in the reverse order of init, so the form goes before the environment it was
        // made in.
        form.reset();
        env.reset();
    }

    void pasteKeepsWhatFits_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("selection"); // characters selected from the cursor on
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursorAfter");

        QTest::newRow("fits whole") << "ab" << 2 << 0 << "cd"
                                    << "abcd" << 4;
        // The limit is 30 bytes: 40 ASCII characters keep their first 30.
        QTest::newRow("ascii cut") << "" << 0 << 0 << QString(40, u'x') << QString(30, u'x') << 30;
        QTest::newRow("exactly full") << "" << 0 << 0 << zhang(15) << zhang(15) << 15;
        // 3 + 13 × 2 = 29 bytes: the 14th character would need two more.
        QTest::newRow("chinese not split") << "abc" << 3 << 0 << zhang(20) << "abc" + zhang(13) << 16;
        // "abcd" uses 4 bytes, leaving room for 26 x's, and the cursor ends at 2 + 26 = 28.
        QTest::newRow("into the middle") << "abcd" << 2 << 0 << QString(30, u'x') << "ab" + QString(26, u'x') + "cd"
                                         << 28;
        // The selected 30 bytes are freed first, so 30 of the pasted b's fit.
        QTest::newRow("over a selection")
            << QString(30, u'a') << 0 << 30 << QString(40, u'b') << QString(30, u'b') << 30;
        // Removing "bc" leaves "adef" at 4 bytes, so 13 characters of two bytes fit, and the
        // cursor lands at 1 + 13 = 14.
        QTest::newRow("part of a selection") << "abcdef" << 1 << 2 << zhang(20) << "a" + zhang(13) + "def" << 14;
        // 20 a's plus "x" use 21 bytes, leaving 9: four characters take 8 of them, and the cursor
        // lands at 20 + 1 + 4 = 25.
        QTest::newRow("mixed") << QString(20, u'a') << 20 << 0 << "x" + zhang(10) << QString(20, u'a') + "x" + zhang(4)
                               << 25;
        // With 29 bytes used, a two-byte character cannot fit, so the text and cursor stay as they
        // were.
        QTest::newRow("one byte left, chinese refused")
            << QString(29, u'a') << 29 << 0 << zhang(3) << QString(29, u'a') << 29;
    }

    void pasteKeepsWhatFits()
    {
        QFETCH(QString, before);
        QFETCH(int, cursor);
        QFETCH(int, selection);
        QFETCH(QString, clip);
        QFETCH(QString, after);
        QFETCH(int, cursorAfter);
        forEachLimitedEdit([&](const QString& which, QLineEdit* edit) {
            // A missing edit fails the row and names the dialog and edit.
            QVERIFY2(edit, qPrintable(which));
            edit->setText(before);
            // setSelection selects forward from the cursor, so the cursor column gives where the
            // selection starts.
            if (selection > 0)
                edit->setSelection(cursor, selection);
            else
                edit->setCursorPosition(cursor);
            pasteWithKeys(edit, clip);
            QVERIFY2(edit->text() == after, qPrintable(which + ": " + edit->text()));
            QVERIFY2(edit->cursorPosition() == cursorAfter, qPrintable(which));
        });
    }

    // Typing stays as it was: a character that does not fit is refused.
    void typingAtTheLimitIsRefused()
    {
        forEachLimitedEdit([&](const QString& which, QLineEdit* edit) {
            // 14 two-byte characters and "a" make 29 bytes. The next character needs 2 and is
            // refused, while "b" fills the 30th byte, after which "c" is refused.
            pemvaro::test::typeInto(edit, zhang(14) + "a");
            pemvaro::test::typeInto(edit, QString(kZhang) + "b");
            QVERIFY2(edit->text() == zhang(14) + "ab", qPrintable(which + ": " + edit->text()));
            pemvaro::test::typeInto(edit, "c");
            QVERIFY2(edit->text() == zhang(14) + "ab", qPrintable(which));
        });
    }
};

// Generates main for this test object. The moc include is needed because the Q_OBJECT class is
// declared in this source file.
QTEST_MAIN(PasteLimitTest)
#include "PasteLimitTest.moc"
