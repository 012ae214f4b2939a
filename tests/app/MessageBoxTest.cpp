// The real message boxes, driven through the main window: texts from the
// service show as typed (no markup, no links), and the one button reads
// "确定" also where Qt's own translation is not loaded.
#include "platform/MessageBox.h"
#include "GuiTestSupport.h"
#include "ScriptedServer.h"
#include "app/StandardMessages.h"
#include "app/TForm1.h"
#include "service/Addresses.h"
#include "service/RequestChannel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using pemvaro::test::GuiTestEnvironment;
using pemvaro::test::ScriptedServer;

namespace {

const QString kNotice = QStringLiteral("<b>ABC</b> <a href='file:///etc/passwd'>XYZ</a>");

// What a real box showed while it was open.
struct SeenBox {
    QString title;
    QString text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList labelTexts; // every label of the box, as drawn
    bool labelsPlain = true;
    bool linksReachable = false;
    bool labelsWideEnough = true; // each label is as wide as its text typed out (for short texts)
    QStringList buttons;
};

// Closes every real message box as it opens, noting what it showed. A box
// is looked for among all windows, not only as the active modal one, and
// closed again on every tick while it lives: a close that lands before its
// dialog loop has begun would otherwise leave that loop waiting for good.
class BoxWatcher {
public:
    BoxWatcher()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box) continue;
                const bool noted = std::any_of(
                    noted_.cbegin(), noted_.cend(), [box](const QPointer<QMessageBox>& p) { return p == box; });
                if (!noted) {
                    if (!box->isVisible()) continue;
                    boxes << look(*box);
                    noted_ << box;
                }
                box->accept();
            }
        });
        timer_.start();
    }
    QList<SeenBox> boxes;

private:
    static SeenBox look(QMessageBox& box)
    {
        SeenBox seen;
        seen.title = box.windowTitle();
        seen.text = box.text();
        seen.format = box.textFormat();
        for (QLabel* label : box.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue; // the icon
            seen.labelTexts << label->text();
            seen.labelsPlain = seen.labelsPlain && label->textFormat() == Qt::PlainText;
            seen.linksReachable = seen.linksReachable || label->openExternalLinks() ||
                (label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
            // Markup rendered as markup draws narrower than its typed-out text.
            const int typed = label->fontMetrics().horizontalAdvance(label->text());
            seen.labelsWideEnough = seen.labelsWideEnough && label->sizeHint().width() >= typed;
        }
        for (QAbstractButton* button : box.buttons()) seen.buttons << button->text();
        return seen;
    }

    QTimer timer_;
    QList<QPointer<QMessageBox>> noted_;
};

} // namespace

class MessageBoxTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<GuiTestEnvironment> env;

private slots:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        env = std::make_unique<GuiTestEnvironment>(QString::fromStdString(server->base()));
        // Real boxes, not the recorder: what is under test is how they show.
        pemvaro::platform::MessageBox::setHandler({});
    }
    void cleanup()
    {
        env.reset();
        server.reset();
    }

    // Nothing here loads Qt's translation: the button's word is the box's own.
    void noTranslationLoaded() { QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QString("OK")); }

    void noticeShowsAsTypedText_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("no link") << "" << QStringList();
        QTest::newRow("web link after the box")
            << "https://example.com/a?b=1" << QStringList{"https://example.com/a?b=1"};
        QTest::newRow("file link never") << "file:///etc/passwd" << QStringList();
    }

    void noticeShowsAsTypedText()
    {
        QFETCH(QString, link);
        QFETCH(QStringList, opened);
        server->replyBody((kNotice + "|" + link).toStdString());
        TForm1 form;
        form.Timer1->stop();
        form.show();
        BoxWatcher watcher;
        form.Timer2Timer();
        QTRY_COMPARE(watcher.boxes.size(), 1);
        const SeenBox& box = watcher.boxes.first();
        QCOMPARE(box.title, QString("提示信息"));
        QCOMPARE(box.text, kNotice);
        QCOMPARE(box.format, Qt::PlainText);
        QCOMPARE(box.labelTexts, QStringList{kNotice});
        QVERIFY(box.labelsPlain);
        QVERIFY(!box.linksReachable);
        QVERIFY(box.labelsWideEnough);
        QCOMPARE(box.buttons, QStringList{"确定"});
        // The answer is handled whole once the channel has nothing pending.
        QTRY_COMPARE(form.IdHTTP1->pending(), 0);
        QCOMPARE(env->opened, opened);
        form.close();
    }

    // Every kind of box: the owned ones, the application's modal one and the
    // standard error box.
    void everyBoxIsPlainWithOneChineseButton()
    {
        TForm1 form;
        form.Timer1->stop();
        form.Timer2->stop();
        form.show();
        BoxWatcher watcher;
        const QString rich = QStringLiteral("<i>a</i> <a href=\"http://example.com\">b</a> &amp;");
        pemvaro::platform::MessageBox::show(
            &form, rich, QStringLiteral("提示信息"), pemvaro::platform::MessageIcon::Warning);
        pemvaro::platform::MessageBox::show(
            nullptr, rich, QStringLiteral("该宝贝不支持返款"), pemvaro::platform::MessageIcon::Information);
        pemvaro::showStandardError(rich);
        pemvaro::showNetworkFailure(&form);
        QCOMPARE(watcher.boxes.size(), 4);
        const QStringList texts = {rich, rich, rich + ".", QStringLiteral("网络连接失败，请检查网络连接是否正常。")};
        for (int i = 0; i < 4; ++i) {
            const SeenBox& box = watcher.boxes.at(i);
            QCOMPARE(box.text, texts.at(i));
            QCOMPARE(box.format, Qt::PlainText);
            QCOMPARE(box.labelTexts, QStringList{texts.at(i)});
            QVERIFY(box.labelsPlain);
            QVERIFY(!box.linksReachable);
            QCOMPARE(box.buttons, QStringList{"确定"});
        }
        form.close();
    }
};

QTEST_MAIN(MessageBoxTest)
#include "MessageBoxTest.moc"
