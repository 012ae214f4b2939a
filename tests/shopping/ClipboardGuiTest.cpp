// An item link on the clipboard offered in the look-up edit when the main
// window comes to the front, and share texts pasted into it, driven through
// the real main window against a scripted loopback service.
#include "MainWindowFixture.h"

#include "account/Tfrmsetup.h"
#include "app/TForm1Ui.h"
#include "ui_Tfrmsetup.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace pemvaro::test;

namespace {

const QString kShareText =
    QStringLiteral("【淘宝】夏季纯棉短袖T恤 https://item.taobao.com/item.htm?id=520001 点击链接直接打开");
const QString kShareLink = QStringLiteral("https://item.taobao.com/item.htm?id=520001");
const QString kOtherLink = QStringLiteral("https://detail.tmall.com/item.htm?id=520002");
const QString kLookupCaption = QStringLiteral("看看能省多少钱");

void setClipboard(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

// The watch works on a shown window that can come to the front.
struct ShownWindow : MainWindowFixture {
    ShownWindow() { form->show(); }
};

} // namespace

class ClipboardGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ShownWindow> w;
    // Another window of the session that takes the activation away.
    std::unique_ptr<QWidget> elsewhere;

    QLineEdit* bburl() const { return w->form->ui->bburl; }

    // The shopper goes to another window and comes back.
    void leaveAndReturn(TForm1* form)
    {
        elsewhere->show();
        elsewhere->activateWindow();
        QTRY_VERIFY(!form->isActiveWindow());
        form->activateWindow();
        QTRY_VERIFY(form->isActiveWindow());
    }
    void leaveAndReturn() { leaveAndReturn(w->form.get()); }

    void expectOffered(const QString& link)
    {
        QCOMPARE(bburl()->text(), link);
        QCOMPARE(bburl()->selectedText(), link);
        QCOMPARE(w->form->ui->PageControl1->currentIndex(), 0);
    }

    // Opens the settings dialog, lets `inside` work on it, and confirms it.
    void withSettingsDialog(TForm1* form, const std::function<void(Tfrmsetup*)>& inside)
    {
        bool reached = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<Tfrmsetup*>(QApplication::activeModalWidget());
            if (!dialog) return;
            reached = true;
            inside(dialog);
            QTest::mouseClick(dialog->ui->Button1, Qt::LeftButton);
        });
        form->ui->BitBtn1->show();
        QTest::mouseClick(form->ui->BitBtn1, Qt::LeftButton);
        QVERIFY(reached);
    }

private slots:
    void init()
    {
        setClipboard(QString());
        elsewhere = std::make_unique<QWidget>();
        elsewhere->resize(50, 50);
    }
    void cleanup()
    {
        w.reset();
        elsewhere.reset();
        setClipboard(QString());
    }

    void linkCopiedBeforeTheStartIsOffered()
    {
        setClipboard(kShareText);
        w = std::make_unique<ShownWindow>();
        expectOffered(kShareLink);
        QVERIFY(w->env.messages.isEmpty());
        QCOMPARE(w->server.requestCount(), std::size_t{0});
    }

    void shareTextOnActivationFillsTheLinkAlone()
    {
        w = std::make_unique<ShownWindow>();
        QVERIFY(bburl()->text().isEmpty());
        // The shopper is on another page when they copy the link elsewhere.
        w->form->ui->PageControl1->setCurrentIndex(3);
        setClipboard(kShareText);
        leaveAndReturn();
        expectOffered(kShareLink);
        QVERIFY(bburl()->hasFocus());
        // Nothing is sent until the shopper presses Button1.
        QVERIFY(w->env.messages.isEmpty());
        QCOMPARE(w->form->IdHTTP1->pending(), 0);
        QCOMPARE(w->server.requestCount(), std::size_t{0});

        // The same clipboard again changes nothing, whatever the shopper did meanwhile.
        bburl()->setText(QStringLiteral("typed by hand"));
        w->form->ui->PageControl1->setCurrentIndex(3);
        leaveAndReturn();
        QCOMPARE(bburl()->text(), QStringLiteral("typed by hand"));
        QCOMPARE(w->form->ui->PageControl1->currentIndex(), 3);

        // A new link is offered; texts without an item link are not.
        setClipboard(QStringLiteral("https://m.tb.cn/h.5abc?tk=xyz 点击链接直接打开"));
        leaveAndReturn();
        QCOMPARE(bburl()->text(), QStringLiteral("typed by hand"));
        setClipboard(kOtherLink);
        leaveAndReturn();
        expectOffered(kOtherLink);
        QCOMPARE(w->server.requestCount(), std::size_t{0});
    }

    // A look-up that waits keeps its link in bburl; the clipboard's link is
    // offered at the first activation after it has ended.
    void waitingLookupKeepsItsLink()
    {
        w = std::make_unique<ShownWindow>();
        auto held = w->holdNextAnswer("A,http://buy.example/a,9.9,5,0.5");
        bburl()->setText(kShareLink);
        QTest::mouseClick(w->form->ui->Button1, Qt::LeftButton);
        QVERIFY(!w->form->ui->Button1->isEnabled());

        setClipboard(kOtherLink);
        leaveAndReturn();
        QCOMPARE(bburl()->text(), kShareLink);

        held->release();
        QTRY_VERIFY(w->form->ui->Button1->isEnabled());
        QCOMPARE(w->form->ui->lblname->text(), QStringLiteral("A"));
        leaveAndReturn();
        expectOffered(kOtherLink);
        QCOMPARE(w->targets(),
            QStringList{"/softconn.aspx?action=getshopinfo&urlstr=https%3A%2F%2Fitem.taobao.com%2Fitem.htm%3Fid%"
                        "3D520001&code=012345678901"});
    }

    // A link copied while a dialog is open waits until the dialog has closed.
    void openDialogHoldsTheOffer()
    {
        w = std::make_unique<ShownWindow>();
        QString whileOpen = QStringLiteral("unset");
        withSettingsDialog(w->form.get(), [&](Tfrmsetup*) {
            setClipboard(kShareText);
            w->form->OfferClipboardLink();
            whileOpen = bburl()->text();
        });
        QVERIFY(whileOpen.isEmpty());
        QTRY_COMPARE(bburl()->text(), kShareLink);
        expectOffered(kShareLink);
    }

    void pastedShareTextSendsTheLinkAlone()
    {
        w = std::make_unique<ShownWindow>();
        w->server.replyBody("A,http://buy.example/a,9.9,5,0.5");
        bburl()->setText(
            QStringLiteral("【天猫】保温杯 HTTPS://DETAIL.TMALL.COM/item.htm?ID=77&spm=a1 点击链接直接打开"));
        QTest::mouseClick(w->form->ui->Button1, Qt::LeftButton);
        QCOMPARE(bburl()->text(), QStringLiteral("https://detail.tmall.com/item.htm?id=77&spm=a1"));
        QTRY_VERIFY(w->form->ui->Button1->isEnabled());
        QCOMPARE(w->targets(),
            QStringList{"/softconn.aspx?action=getshopinfo&urlstr=https%3A%2F%2Fdetail.tmall.com%2Fitem.htm%3Fid%"
                        "3D77%26spm%3Da1&code=012345678901"});
        QVERIFY(w->env.messages.isEmpty());

        // A text without an item link keeps the old rule and message.
        bburl()->setText(QStringLiteral("【淘宝】https://m.tb.cn/h.5abc 点击链接直接打开"));
        QTest::mouseClick(w->form->ui->Button1, Qt::LeftButton);
        QCOMPARE(bburl()->text(), QStringLiteral("【淘宝】https://m.tb.cn/h.5abc 点击链接直接打开"));
        QCOMPARE(w->env.messageTexts(), QStringList{QStringLiteral("您粘贴的淘宝宝贝地址不正确！")});
        QCOMPARE(w->server.requestCount(), std::size_t{1});
    }

    void settingTurnsTheWatchOffAndIsStored()
    {
        w = std::make_unique<ShownWindow>();
        // On by default: no stored value.
        QCOMPARE(w->form->clipwatchflag, QStringLiteral("1"));
        bool shownTicked = false;
        withSettingsDialog(w->form.get(), [&](Tfrmsetup* dialog) {
            shownTicked = dialog->ui->chkclipwatch->isChecked();
            QCOMPARE(dialog->ui->chkclipwatch->text(), QStringLiteral("自动识别剪贴板中的宝贝地址"));
            dialog->ui->chkclipwatch->setChecked(false);
        });
        QVERIFY(shownTicked);
        QVERIFY(w->form->clipwatchflag.isEmpty());
        QVERIFY(w->form->loginseeflag.isEmpty()); // the other box is left as it was

        setClipboard(kShareText);
        leaveAndReturn();
        QVERIFY(bburl()->text().isEmpty());

        // Written at close as the seventh value, and read at the next start.
        w->form->close();
        QVERIFY(w->env.storedSettings().contains(QStringLiteral("clipwatch")));
        QCOMPARE(w->env.storedSettings().value(QStringLiteral("clipwatch")), QString());
        auto next = std::make_unique<TForm1>();
        next->Timer2->stop();
        next->show();
        leaveAndReturn(next.get());
        QVERIFY(next->clipwatchflag.isEmpty());
        QVERIFY(next->ui->bburl->text().isEmpty());

        // Ticked again, the link is offered at once on the next activation.
        withSettingsDialog(next.get(), [&](Tfrmsetup* dialog) {
            QVERIFY(!dialog->ui->chkclipwatch->isChecked());
            dialog->ui->chkclipwatch->setChecked(true);
        });
        QCOMPARE(next->clipwatchflag, QStringLiteral("1"));
        leaveAndReturn(next.get());
        QCOMPARE(next->ui->bburl->text(), kShareLink);
        next->close();
        QCOMPARE(w->env.storedSettings().value(QStringLiteral("clipwatch")), QStringLiteral("1"));
    }

    // The dialog grows by the one box, which shows its whole caption.
    void settingsDialogFitsTheNewBox()
    {
        w = std::make_unique<ShownWindow>();
        QSize size;
        QRect box, other, button;
        int needed = 0;
        withSettingsDialog(w->form.get(), [&](Tfrmsetup* dialog) {
            size = dialog->size();
            box = dialog->ui->chkclipwatch->geometry();
            other = dialog->ui->chkloginsee->geometry();
            button = dialog->ui->Button1->geometry();
            needed = dialog->ui->chkclipwatch->sizeHint().width();
        });
        qInfo("new box needs %d pixels of %d", needed, box.width());
        QVERIFY(needed <= box.width());
        QVERIFY(box.right() < size.width());
        QCOMPARE(box.left(), other.left());
        QVERIFY(box.top() >= other.bottom());
        QVERIFY(button.top() >= box.bottom());
        QVERIFY(button.bottom() < size.height());
        // As wide as before (210 × 89), higher by the one row the box takes.
        QCOMPARE(size, QSize(210, 89 + box.top() - other.top()));
    }
};

QTEST_MAIN(ClipboardGuiTest)
#include "ClipboardGuiTest.moc"
