// The rebate look-up page driven through the real main window against a
// scripted loopback service.
#include "MainWindowFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace pemvaro::test;
using pemvaro::platform::MessageIcon;

namespace {

// Captions and messages are compared literally, so any change to the wording shown must be made
// here too.
const QString kLookupCaption = QStringLiteral("看看能省多少钱");
const QString kWaitCaption = QStringLiteral("正在取宝贝详细，请稍等…");
const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
const QString kNoRebate = QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝");

// One snapshot of what the page shows after a look-up: the five fields and whether the buy button
// can be used.
struct Shown {
    QString name, link, price, ratio, saving;
    bool buyEnabled;
};

} // namespace

class LookupGuiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindowFixture> w;

    // Only starts the look-up; callers wait with waitForLookupEnd when an answer is expected.
    void lookUp(const QString& text)
    {
        auto* edit = w->ui()->bburl;
        edit->setText(text);
        QTest::mouseClick(w->ui()->Button1, Qt::LeftButton);
    }

    // The link is read from the form's rebatelink field, the address Button3 opens, not from a
    // label.
    Shown shown() const
    {
        return {w->ui()->lblname->text(), w->form->rebatelink, w->ui()->lblprice->text(), w->ui()->lblf->text(),
            w->ui()->lbls->text(), w->ui()->Button3->isEnabled()};
    }

    // The look-up has ended when Button1 is enabled again and shows its look-up caption instead of
    // the waiting one.
    void waitForLookupEnd()
    {
        auto* button = w->ui()->Button1;
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(button->text(), kLookupCaption);
    }

private slots:
    void init()
    {
        w = std::make_unique<MainWindowFixture>();
        w->form->show();
    }
    void cleanup() { w.reset(); }

    // The body is comma separated: with five or more fields, price and saving get "元" and the
    // ratio "%", and fields past the fifth are ignored. Fewer fields fill what they carry, disable
    // buying and warn of a network failure; an empty body gives the no-rebate message; status 500
    // fills nothing.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("fields"); // name, link, price, ratio, saving
        QTest::addColumn<bool>("buyEnabled");
        QTest::addColumn<QString>("message");

        const QStringList full{"宝贝A", "http://buy.example/?a=1&b=2", "9.9元", "5%", "0.5元"};
        QTest::newRow("five fields") << QByteArray("宝贝A,http://buy.example/?a=1&b=2,9.9,5,0.5") << 200 << full << true
                                     << QString();
        QTest::newRow("extra fields ignored")
            << QByteArray("宝贝A,http://buy.example/?a=1&b=2,9.9,5,0.5,X,Y") << 200 << full << true << QString();
        QTest::newRow("three fields") << QByteArray("A,B,9.9") << 200 << QStringList{"A", "B", "9.9元", "", ""} << false
                                      << kNetworkFailure;
        QTest::newRow("no comma") << QByteArray("X") << 200 << QStringList{"X", "", "", "", ""} << false
                                  << kNetworkFailure;
        QTest::newRow("empty answer") << QByteArray() << 200 << QStringList{"", "", "", "", ""} << false << kNoRebate;
        QTest::newRow("service error") << QByteArray("A,B,9.9,5,0.5") << 500 << QStringList{"", "", "", "", ""} << false
                                       << kNetworkFailure;
    }

    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QStringList, fields);
        QFETCH(bool, buyEnabled);
        QFETCH(QString, message);

        w->server.replyBody(body.toStdString(), status);
        // "ITEM.HTM?ID=5" is lower-cased to "item.htm?id=5" and sent inside urlstr with "?" as %3F
        // and "=" as %3D.
        lookUp(QStringLiteral("ITEM.HTM?ID=5"));
        // The link is lower-cased in the edit and the button waits.
        QCOMPARE(w->ui()->bburl->text(), QStringLiteral("item.htm?id=5"));
        QVERIFY(!w->ui()->Button1->isEnabled());
        QCOMPARE(w->ui()->Button1->text(), kWaitCaption);

        waitForLookupEnd();
        QCOMPARE(
            w->targets(), QStringList{"/softconn.aspx?action=getshopinfo&urlstr=item.htm%3Fid%3D5&code=012345678901"});
        const Shown s = shown();
        QCOMPARE((QStringList{s.name, s.link, s.price, s.ratio, s.saving}), fields);
        QCOMPARE(s.buyEnabled, buyEnabled);

        // Rows with no expected message require that none was shown at all.
        if (message.isEmpty()) {
            QVERIFY(w->env.messages.isEmpty());
            return;
        }
        QCOMPARE(w->env.messageTexts(), QStringList{message});
        const auto& box = w->env.messages.first();
        // The no-rebate answer is an information box with no owner; every other failure is a
        // warning owned by the main window.
        if (message == kNoRebate) {
            QCOMPARE(box.title, QStringLiteral("该宝贝不支持返款"));
            QCOMPARE(box.icon, MessageIcon::Information);
            QVERIFY(box.owner.isNull()); // the application's modal box
        } else {
            QCOMPARE(box.title, QStringLiteral("提示信息"));
            QCOMPARE(box.icon, MessageIcon::Warning);
            QCOMPARE(box.owner.data(), w->form.get());
        }
    }

    void laterLookupsKeepTheLastGoodResult()
    {
        w->server.replyBody("A,http://buy.example/a,9.9,5,0.5");
        lookUp(QStringLiteral("item.htm?itemid=7"));
        waitForLookupEnd();

        // The message comes while the look-up is still under way.
        bool waitingWhileShown = false;
        // onMessage runs while the message is being shown, so it records whether Button1 is still
        // disabled at that moment.
        w->env.onMessage = [&](const pemvaro::platform::ShownMessage&) {
            waitingWhileShown = !w->ui()->Button1->isEnabled();
        };
        w->server.replyBody("");
        lookUp(QStringLiteral("item.htm?id=8"));
        waitForLookupEnd();
        QCOMPARE(w->env.messageTexts(), QStringList{kNoRebate});
        QVERIFY(waitingWhileShown);

        // A cut-short answer overwrites only the fields it carries.
        w->server.replyBody("B,http://buy.example/b");
        lookUp(QStringLiteral("item.htm?id=9"));
        waitForLookupEnd();
        const Shown s = shown();
        QCOMPARE((QStringList{s.name, s.link, s.price, s.ratio, s.saving}),
            (QStringList{"B", "http://buy.example/b", "9.9元", "5%", "0.5元"}));
        QVERIFY(s.buyEnabled);

        QCOMPARE(w->targets(),
            (QStringList{"/softconn.aspx?action=getshopinfo&urlstr=item.htm%3Fitemid%3D7&code=012345678901",
                "/softconn.aspx?action=getshopinfo&urlstr=item.htm%3Fid%3D8&code=012345678901",
                "/softconn.aspx?action=getshopinfo&urlstr=item.htm%3Fid%3D9&code=012345678901"}));

        // Button3 opens the link of the last answer, not that of the first.
        QTest::mouseClick(w->ui()->Button3, Qt::LeftButton);
        QCOMPARE(w->env.opened, QStringList{"http://buy.example/b"});
    }

    // "&", "#" and blanks in a pasted link stay inside urlstr.
    void linkTravelsAsOneValue()
    {
        // Expected target: lower-cased, "/" as %2F, "&" as %26, the blank as "+" and "#" as %23,
        // all inside urlstr.
        w->server.replyBody("A,B,1,2,3");
        // Without a scheme: an address with one is cut out at the blank.
        lookUp(QStringLiteral("item.taobao.com/item.htm?ID=5&spm=a b#detail"));
        waitForLookupEnd();
        QCOMPARE(w->targets(),
            QStringList{"/softconn.aspx?action=getshopinfo&urlstr=item.taobao.com%2F"
                        "item.htm%3Fid%3D5%26spm%3Da+b%23detail&code=012345678901"});
    }

    // One text with no "id=" and one empty text; both must be refused before anything is sent.
    void wrongLinkSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no id=") << QStringLiteral("ITEM.HTM?X=5");
        QTest::newRow("empty") << QString();
    }

    void wrongLinkSendsNothing()
    {
        QFETCH(QString, text);
        lookUp(text);
        // The edit is lower-cased even when the link is then refused.
        QCOMPARE(w->ui()->bburl->text(), text.toLower());
        QCOMPARE(w->env.messageTexts(), QStringList{QStringLiteral("您粘贴的淘宝宝贝地址不正确！")});
        const auto& box = w->env.messages.first();
        QCOMPARE(box.title, QStringLiteral("宝贝地址错误"));
        QCOMPARE(box.icon, MessageIcon::Warning);
        QCOMPARE(box.owner.data(), w->form.get());
        QVERIFY(w->ui()->Button1->isEnabled());
        QCOMPARE(w->ui()->Button1->text(), kLookupCaption);
        QCOMPARE(w->form->IdHTTP1->pending(), 0);
        QCOMPARE(w->server.requestCount(), std::size_t{0});
    }

    // Only ASCII capitals are lowered: "Ä" and the full-width "Ｘ" stay as typed, while "BC"
    // becomes "bc".
    void lowerCasingTouchesOnlyAsciiCapitals()
    {
        lookUp(QStringLiteral("ÄBC宝贝Ｘ"));
        QCOMPARE(w->ui()->bburl->text(), QStringLiteral("Äbc宝贝Ｘ"));
    }

    // The answer's link has a file scheme: Button3 is enabled, yet clicking it opens nothing and
    // shows no message.
    void buyButtonOpensOnlyWebLinks()
    {
        w->server.replyBody("A,file:///etc/passwd,1,2,3");
        lookUp(QStringLiteral("item.htm?id=1"));
        waitForLookupEnd();
        QVERIFY(w->ui()->Button3->isEnabled());
        QTest::mouseClick(w->ui()->Button3, Qt::LeftButton);
        QVERIFY(w->env.opened.isEmpty());
        QVERIFY(w->env.messages.isEmpty());
    }

    // Clicked twice, so a second click is shown to select the whole text again rather than
    // clearing the selection.
    void everyClickSelectsTheWholeLink()
    {
        auto* edit = w->ui()->bburl;
        edit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=5"));
        for (int i = 0; i < 2; ++i) {
            edit->deselect();
            // The click lands 20 pixels in, at half the edit's height, inside the text rather than
            // at an end.
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, edit->height() / 2));
            QCOMPARE(edit->selectedText(), edit->text());
        }
    }
};

QTEST_MAIN(LookupGuiTest)
#include "LookupGuiTest.moc"
