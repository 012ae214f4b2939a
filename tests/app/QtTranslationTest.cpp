// Qt's own texts in Simplified Chinese: where the translation is looked for,
// and, with it loaded as at start, the message box's button and the context
// menu of the look-up edit of the real main window.
#include "app/QtTranslation.h"
#include "GuiTestSupport.h"
#include "app/TForm1.h"
#include "platform/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using pemvaro::test::GuiTestEnvironment;

namespace {

// Creates a file at path with throwaway contents, enough for findQtTranslation to count it as
// present; a failed open returns from this helper only, not from the calling test.
void touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("stand-in");
}

// The texts of a menu's entries without their accelerator marks and shortcuts.
QStringList entries(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // Keeps the text before the tab that carries a shortcut, then drops accelerator marks in
        // either form: for example "撤消(&U)\tCtrl+Z" becomes "撤消" and "&Copy" becomes "Copy".
        texts << action->text().section(u'\t', 0, 0).remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    }
    return texts;
}

} // namespace

class QtTranslationTest : public QObject {
    Q_OBJECT

private slots:
    void lookedForBesideTheProgramFirst()
    {
        QTemporaryDir beside;
        QTemporaryDir qtOwn;
        QTemporaryDir empty;
        const QString name = QString::fromLatin1(pemvaro::app::kQtTranslationFile);
        touch(beside.filePath(name));
        touch(qtOwn.filePath(name));
        // The folders are tried in the order given and the first that holds the file wins: with
        // both holding it the one beside the program is returned, with the first empty the second
        // is, and with none holding it, an empty folder path included, the result is an empty
        // string.
        QCOMPARE(pemvaro::app::findQtTranslation({beside.path(), qtOwn.path()}), beside.filePath(name));
        QCOMPARE(pemvaro::app::findQtTranslation({empty.path(), qtOwn.path()}), qtOwn.filePath(name));
        QCOMPARE(pemvaro::app::findQtTranslation({empty.path(), QString()}), QString());

        // The real search list starts with the program's own folder and ends with Qt's
        // translations folder, both compared in cleaned form.
        const QStringList folders = pemvaro::app::qtTranslationFolders();
        QCOMPARE(folders.value(0), QDir::cleanPath(QCoreApplication::applicationDirPath()));
        QCOMPARE(folders.last(), QDir::cleanPath(QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    }

    // The installed package provides the file; the program loads it at start.
    void loadedAtStart()
    {
        QVERIFY2(!pemvaro::app::findQtTranslation().isEmpty(),
            "qtbase_zh_CN.qm not found: install qt6-translations-l10n (scripts/install-deps)");
        // Installing must succeed, after which a text from Qt's platform theme comes back in
        // Chinese.
        QVERIFY(pemvaro::app::installQtTranslation(*qApp));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QString("确定"));
    }

    void messageBoxButton()
    {
        GuiTestEnvironment env;
        pemvaro::platform::MessageBox::setHandler({});
        QStringList buttons;
        QTimer watcher;
        watcher.setInterval(5);
        // MessageBox::show blocks in the box's modal loop, so this timer, polling every 5 ms, is
        // what reads the button captions and accepts the box to let show return.
        connect(&watcher, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                for (QAbstractButton* b : box->buttons()) buttons << b->text();
                box->accept();
            }
        });
        watcher.start();
        pemvaro::platform::MessageBox::show(nullptr, QStringLiteral("注册成功！"), QStringLiteral("提示信息"),
            pemvaro::platform::MessageIcon::Information);
        QCOMPARE(buttons, QStringList{"确定"});
    }

    // A right click into bburl opens the edit's own menu, in Chinese.
    void lookupEditContextMenu()
    {
        GuiTestEnvironment env;
        TForm1 form;
        form.Timer1->stop();
        form.Timer2->stop();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* bburl = form.findChild<QLineEdit*>(QStringLiteral("bburl"));
        QVERIFY(bburl);
        bburl->setText(QStringLiteral("http://item.taobao.com/item.htm?id=5"));

        QStringList shown;
        QTimer watcher;
        watcher.setInterval(5);
        connect(&watcher, &QTimer::timeout, [&] {
            // The edit's context menu runs its own loop inside sendEvent, so the timer reads the
            // popup's entries and closes it, which lets sendEvent return.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shown = entries(menu);
                menu->close();
            }
        });
        watcher.start();
        const QPoint at(10, bburl->height() / 2);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, bburl->mapToGlobal(at));
        QApplication::sendEvent(bburl, &click);
        QTRY_VERIFY(!shown.isEmpty());

        // The entries in the order the edit lists them: undo, redo, cut, copy, paste, delete,
        // select all.
        QCOMPARE(shown, QStringList({"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"}));
        form.close();
    }
};

QTEST_MAIN(QtTranslationTest)
#include "QtTranslationTest.moc"
