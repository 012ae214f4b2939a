// Misbehaving services against the real main window, offscreen. Every case
// scripts one broken answer (or a short run of them), drives one feature of
// the window, and checks three things: the feature shows exactly what it
// shows for such an answer, the user-interface thread kept running (a
// heartbeat timer), and closing the window leaves the settings file as it
// was at start.
#include "HostileWindow.h"

#include <QTest>

using namespace pemvaro::test;
using namespace pemvaro::test::hostile;
using namespace std::chrono_literals;
using pemvaro::platform::MessageIcon;

class HostileServiceTest : public QObject {
    Q_OBJECT

    std::unique_ptr<HostileWindow> w;

    // The checks every case ends with: the window still answers, and the
    // settings survive its close.
    void checkLiveAndSettingsKept(const Heartbeat& heartbeat)
    {
        // A blocked user-interface thread shows as a long gap between ticks.
        // The bound is far above any scheduling delay and far below the
        // idle limit times the number of steps a stuck loop would take. A
        // case may end within one tick's interval; the tick must still come.
        QVERIFY(QTest::qWaitFor([&] { return heartbeat.ticks() > 0; }, 1000));
        QVERIFY2(heartbeat.longestGapMs() < 3000, qPrintable(QString::number(heartbeat.longestGapMs())));
        QCOMPARE(w->closeAndReadSettings(), w->seeded);
    }

private slots:
    void initTestCase() { pemvaro::RequestChannel::setDefaultLimits(testLimits()); }
    void cleanupTestCase() { pemvaro::RequestChannel::setDefaultLimits({}); }
    void init() { w = std::make_unique<HostileWindow>(); }
    void cleanup() { w.reset(); }

    void misbehavingService_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<Script>("script");
        QTest::addColumn<Outcome>("outcome");
        // Lookup: the five look-up fields afterwards. Records: the row count,
        // "1" when the records count as loaded, the page text. Payouts: the
        // row count and the withdrawable caption. Error box: its text last.
        // Notice: the boxes' texts.
        QTest::addColumn<QStringList>("detail");
        QTest::addColumn<int>("requests"); // requests the service must see; -1: not checked

        const QStringList untouched{"", "", "", "", ""};
        const QStringList good{"A", "B", "9.9元", "5%", "0.5元"};
        const std::string goodBody = "A,B,9.9,5,0.5";
        auto row = [](const char* name, Action a, std::vector<Step> steps, Outcome o, QStringList detail,
                       int requests = 1) {
            QTest::newRow(name) << a << Script{std::move(steps)} << o << detail << requests;
        };
        using A = Action;
        using O = Outcome;

        // Heads cut short or malformed.
        row("status line cut off", A::Lookup, {answer("HTTP/1.1 2")}, O::NetworkFailure, untouched);
        row("headers cut off", A::Lookup, {answer("HTTP/1.1 200 OK\r\nContent-Len")}, O::NetworkFailure, untouched);
        row("no empty line after headers", A::Lookup, {answer("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n")},
            O::NetworkFailure, untouched);
        row("only empty lines", A::Lookup, {answer("\n\n")}, O::NetworkFailure, untouched);
        row("not HTTP at all", A::Lookup, {answer("SSH-2.0-OpenSSH_9.2\r\n\r\n")}, O::NetworkFailure, untouched);
        row("binary garbage", A::Lookup, {answer(std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11))},
            O::NetworkFailure, untouched);
        const std::string nul(1, '\0');
        row("NUL bytes in a header", A::Lookup, {answer(ok(goodBody, "X-Junk: a" + nul + "b\r\n"))}, O::NetworkFailure,
            untouched);
        row("NUL bytes in the status line", A::Lookup,
            {answer("HTTP/1.1 200 O" + nul + "K\r\nContent-Length: 13\r\n\r\n" + goodBody)}, O::NetworkFailure,
            untouched);

        // Line and header limits: a line of 16384 bytes passes, one byte more fails.
        const std::string name = "X-Long: ";
        row("header line of 16384 bytes", A::Lookup,
            {answer(ok(goodBody, name + std::string(16384 - name.size(), 'a') + "\r\n"))}, O::Shown, good);
        row("header line over 16 KiB", A::Lookup,
            {answer(ok(goodBody, name + std::string(16385 - name.size(), 'a') + "\r\n"))}, O::NetworkFailure,
            untouched);
        row("status line over 16 KiB", A::Lookup,
            {answer("HTTP/1.1 200 " + std::string(16400, 'O') + "\r\nContent-Length: 13\r\n\r\n" + goodBody)},
            O::NetworkFailure, untouched);
        row("endless header line", A::Lookup,
            {ScriptedServer::flood("HTTP/1.1 200 OK\r\nX-Endless: ", std::string(4096, 'z'), 1024)}, O::NetworkFailure,
            untouched);
        std::string manyHeaders;
        for (int i = 0; i < 3000; ++i) manyHeaders += "X-Filler-" + std::to_string(i) + ": v\r\n";
        row("3000 headers", A::Lookup, {answer(ok(goodBody, manyHeaders))}, O::Shown, good);
        row("headers beyond 1 MiB", A::Lookup,
            {ScriptedServer::flood("HTTP/1.1 200 OK\r\n", repeat("X-Filler: some value\r\n", 1000), 100,
                "Content-Length: 13\r\n\r\n" + goodBody)},
            O::NetworkFailure, untouched);

        // Bodies.
        row("Content-Length beyond the body, early close", A::Lookup,
            {answer("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + goodBody)}, O::Shown, good);
        row("body until close", A::Lookup, {answer("HTTP/1.1 200 OK\r\n\r\n" + goodBody)}, O::Shown, good);
        row("chunked body", A::Lookup,
            {answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nA,B,9\r\n8\r\n.9,5,0.5\r\n0\r\n\r\n")},
            O::Shown, good);
        row("broken chunk size", A::Lookup,
            {answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nA,B\r\n0\r\n\r\n")}, O::NetworkFailure,
            untouched);
        row("chunked body cut off", A::Lookup,
            {answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\nA,B,9.9")}, O::NetworkFailure,
            untouched);
        // 64 KiB chunks without end: the 64 MiB body limit ends it.
        row("endless chunked body", A::Lookup,
            {ScriptedServer::flood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                "10000\r\n" + std::string(65536, 'x') + "\r\n", 2048)},
            O::NetworkFailure, untouched);
        // A chunk line or a trailer section that never ends: the 1 MiB
        // limit on everything of an answer that is not body ends it.
        row("endless chunk extension", A::Lookup,
            {ScriptedServer::flood(
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=", std::string(65536, 'x'), 2048)},
            O::NetworkFailure, untouched);
        row("endless trailer section", A::Lookup,
            {ScriptedServer::flood("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nA,B,9\r\n0\r\n",
                repeat("X-Trailer: " + std::string(100, 't') + "\r\n", 500), 2048)},
            O::NetworkFailure, untouched);
        row("100 MB announced", A::Lookup,
            {ScriptedServer::flood(
                "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", std::string(1 << 20, 'x'), 100)},
            O::NetworkFailure, untouched);
        row("100 MB until close", A::Lookup,
            {ScriptedServer::flood("HTTP/1.1 200 OK\r\n\r\n", std::string(1 << 20, 'x'), 100)}, O::NetworkFailure,
            untouched);
        row("reset mid-body", A::Lookup, {resetAfter("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nA,B,9")},
            O::NetworkFailure, untouched);
        // A trickle that keeps coming within the idle limit is a slow but valid
        // answer; one that stops fails by the idle limit.
        row("trickle within the idle limit", A::Lookup,
            {trickle("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n", goodBody, 50ms)}, O::Shown, good);
        row("trickle that stops", A::Lookup,
            {trickle("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n", goodBody, 50ms, 4)}, O::NetworkFailure,
            untouched);
        row("accepts, reads, never answers", A::Lookup, {silent()}, O::NetworkFailure, untouched);
        row("accepts, never reads", A::Lookup, {deaf()}, O::NetworkFailure, untouched, 0);

        // Statuses.
        row("1000 interim 100s", A::Lookup, {answer(repeat("HTTP/1.1 100 Continue\r\n\r\n", 1000) + ok(goodBody))},
            O::Shown, good);
        // Ten megabytes of interim answers before a good one: the client must
        // have given up long before the good one comes.
        row("endless 100 storm", A::Lookup,
            {ScriptedServer::flood({}, repeat("HTTP/1.1 100 Continue\r\n\r\n", 4000), 100, ok(goodBody))},
            O::NetworkFailure, untouched);
        row("102 Processing", A::Lookup, {answer("HTTP/1.1 102 Processing\r\n\r\n" + ok(goodBody))}, O::NetworkFailure,
            untouched);
        row("304", A::Lookup, {answer("HTTP/1.1 304 Not Modified\r\n\r\n")}, O::NetworkFailure, untouched);
        row("401", A::Lookup,
            {answer("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 13\r\n\r\n" +
                goodBody)},
            O::NetworkFailure, untouched);
        row("407", A::Lookup,
            {answer("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                    "Content-Length: 13\r\n\r\n" +
                goodBody)},
            O::NetworkFailure, untouched);

        // Redirections.
        std::vector<Step> loop;
        for (int i = 0; i < 15; ++i) loop.push_back(answer(redirect("/loop")));
        row("redirect loop", A::Lookup, std::move(loop), O::NoRebate, untouched, 15);
        row("Location on a 200", A::Lookup, {answer(ok("first", "Location: /elsewhere\r\n")), answer(ok(goodBody))},
            O::Shown, good, 2);
        row("redirect to ftp", A::Lookup, {answer(redirect("ftp://127.0.0.1/x"))}, O::NetworkFailure, untouched);
        row("redirect to file URL", A::Lookup, {answer(redirect("file:///etc/passwd"))}, O::NetworkFailure, untouched);
        row("redirect to file: without slashes", A::Lookup, {answer(redirect("file:/etc/passwd"))}, O::NetworkFailure,
            untouched);
        row("redirect to javascript:", A::Lookup, {answer(redirect("javascript:alert(1)"))}, O::NetworkFailure,
            untouched);
        row("3xx without a location", A::Lookup, {answer("HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n")},
            O::NetworkFailure, untouched);

        // Texts.
        row("invalid UTF-8", A::Lookup, {answer(ok("A,B,\xC3\x28,5,0.5"))}, O::NoRebate, untouched);
        row("UTF-8 cut off at the end", A::Lookup, {answer(ok(goodBody + "\xE4\xB8"))}, O::NoRebate, untouched);
        row("fewer than five fields", A::Lookup, {answer(ok("A,B,9.9"))}, O::NetworkFailure,
            {"A", "B", "9.9元", "", ""});
        row("thousands of commas", A::Lookup, {answer(ok(goodBody + std::string(20000, ',')))}, O::Shown, good);
        row("thousands of bars", A::Lookup, {answer(ok(std::string(20000, '|')))}, O::NetworkFailure,
            {QString(20000, u'|'), "", "", "", ""});

        row("records: 5000 rows", A::Records, {answer(ok(repeat("A,5%,1.2,1|", 5000) + "5000"))}, O::Shown,
            {"5000", "1", QStringLiteral("共5000条记录，第1页，共250页")});
        row("records: thousands of bars", A::Records, {answer(ok(std::string(5000, '|') + "0"))}, O::ErrorBox,
            {"0", "", QStringLiteral("List index out of bounds (1).")});
        row("records: commas only, no total", A::Records, {answer(ok(repeat(",,,,|", 3000) + ","))}, O::ErrorBox,
            {"3000", "1", QStringLiteral("',' is not a valid integer value.")});
        row("records: garbage", A::Records, {answer("garbage\r\n\r\n")}, O::NetworkFailure, {"0", "", ""});

        row("payouts: 5000 rows", A::Payouts, {answer(ok(repeat("T,1,1|", 5000) + "3.5"))}, O::Shown,
            {"5000", QStringLiteral("您当前可提款：3.5元，请输入您的支付宝帐号：")});
        row("payouts: bars only", A::Payouts, {answer(ok(std::string(8000, '|')))}, O::Shown,
            {"8000", QStringLiteral("您当前可提款：元，请输入您的支付宝帐号：")});
        row("payouts: never answers", A::Payouts, {silent()}, O::NetworkFailure, {"0", ""});

        // Links from the service are opened only when they are web links.
        row("notice with a javascript: link", A::Notice, {answer(ok("Hi|javascript:alert(1)"))}, O::Notice, {"Hi"});
        row("notice with a file: link", A::Notice, {answer(ok("Hi|file:///etc/passwd"))}, O::Notice, {"Hi"});
        row("notice from garbage", A::Notice, {answer("\n\n")}, O::Silent, {});

        // A sign-in answer with "|" but no "^" carries no code: rejected.
        row("sign-in without ^", A::AutoSignIn, {answer(ok("12|abc"))}, O::Silent, {});
        row("sign-in answer cut off", A::AutoSignIn, {answer("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n12|a")},
            O::Silent, {});
    }

    void misbehavingService()
    {
        QFETCH(Action, action);
        QFETCH(Script, script);
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, detail);
        QFETCH(int, requests);

        for (Step& step : script.steps) w->server.script(std::move(step));
        const long memoryBefore = peakMemoryMiB();
        Heartbeat heartbeat;

        w->act(action);
        QVERIFY(w->drain());

        if (requests >= 0) QCOMPARE(w->server.requestCount(), std::size_t(requests));
        // No answer may cost more than a few copies of the 64 MiB body limit.
        QVERIFY2(peakMemoryMiB() - memoryBefore < 400, qPrintable(QString::number(peakMemoryMiB() - memoryBefore)));

        switch (outcome) {
        case Outcome::NetworkFailure: {
            QCOMPARE(w->env.messageTexts(), QStringList{kNetworkFailure});
            const auto& box = w->env.messages.first();
            QCOMPARE(box.title, QStringLiteral("提示信息"));
            QCOMPARE(box.icon, MessageIcon::Warning);
            QCOMPARE(box.owner.data(), w->form.get());
            break;
        }
        case Outcome::NoRebate:
            QCOMPARE(w->env.messageTexts(), QStringList{kNoRebate});
            QVERIFY(w->env.messages.first().owner.isNull());
            break;
        case Outcome::ErrorBox:
            QCOMPARE(w->env.messageTexts(), QStringList{detail.last()});
            QCOMPARE(w->env.messages.first().title, QStringLiteral("Pemvaro"));
            QCOMPARE(w->env.messages.first().icon, MessageIcon::Error);
            break;
        case Outcome::Notice:
            QCOMPARE(w->env.messageTexts(), detail);
            break;
        case Outcome::Shown:
        case Outcome::Silent:
            QCOMPARE(w->env.messageTexts(), QStringList{});
            break;
        }
        // Nothing from a misbehaving service ever reaches the desktop shell.
        QCOMPARE(w->env.opened, QStringList{});

        switch (action) {
        case Action::Lookup: {
            QCOMPARE(w->lookupFields(), detail);
            auto* button = w->form->ui->Button1;
            QVERIFY(button->isEnabled());
            QCOMPARE(button->text(), kLookupCaption);
            QCOMPARE(w->form->ui->Button3->isEnabled(), outcome == Outcome::Shown);
            break;
        }
        case Action::Records:
            QCOMPARE(w->form->buyListModel->rowCount(), detail.first().toInt());
            QVERIFY(w->form->ui->Panel1->isHidden());
            QCOMPARE(w->form->recordsloaded, detail.at(1) == QLatin1String("1"));
            if (outcome == Outcome::Shown)
                QCOMPARE(w->form->ui->lblpageinfo->text(), detail.last());
            else
                QCOMPARE(w->form->ui->lblpageinfo->text(), QStringLiteral("共0条记录，第1页，共1页"));
            break;
        case Action::Payouts:
            QCOMPARE(w->form->payoutListModel->rowCount(), detail.first().toInt());
            QVERIFY(w->form->ui->Panel2->isHidden());
            QCOMPARE(w->form->payoutsloaded, outcome == Outcome::Shown);
            if (outcome == Outcome::Shown) QCOMPARE(w->form->ui->Label2->text(), detail.last());
            break;
        case Action::Notice:
            break;
        case Action::AutoSignIn:
            QVERIFY(!w->form->loggedin);
            QCOMPARE(w->form->clientcode, kSeededCode);
            QCOMPARE(w->form->ui->Edit2->text(), kSeededAlipay);
            QVERIFY(w->form->ui->BitBtn1->isHidden());
            QVERIFY(!w->form->Timer1->isActive());
            break;
        }

        // The window still works after the case: a good look-up goes through.
        w->server.script(answer(ok("Z,Y,1,2,3")));
        w->act(Action::Lookup);
        QVERIFY(w->drain());
        QCOMPARE(w->form->rebatelink, QStringLiteral("Y"));

        checkLiveAndSettingsKept(heartbeat);
    }

    // A cookie set for another domain is kept away from this one; the
    // service's own cookie comes back.
    void cookieForAnotherDomainIsNotSentBack()
    {
        Heartbeat heartbeat;
        w->server.script(answer(ok("A,B,9.9,5,0.5",
            "Set-Cookie: foreign=1; domain=evil.example; path=/\r\n"
            "Set-Cookie: own=2; path=/\r\n")));
        w->server.script(answer(ok("A,B,9.9,5,0.5")));
        w->act(Action::Lookup);
        QVERIFY(w->drain());
        w->act(Action::Lookup);
        QVERIFY(w->drain());
        const auto requests = w->server.requests();
        QCOMPARE(requests.size(), std::size_t(2));
        QVERIFY(requests[0].find("Cookie:") == std::string::npos);
        QVERIFY2(requests[1].find("\r\nCookie: own=2\r\n") != std::string::npos, requests[1].c_str());
        QVERIFY(requests[1].find("foreign") == std::string::npos);
        QCOMPARE(w->env.messageTexts(), QStringList{});
        checkLiveAndSettingsKept(heartbeat);
    }

    // An encrypted service that sends the client down to plain http: refused,
    // and the plain address never hears from the client.
    void httpsDowngradeIsRefused()
    {
        w.reset();
        TlsScriptedServer tls;
        pemvaro::ChannelLimits limits = testLimits();
        limits.extraCaFile = QString::fromStdString(tls.caFile());
        pemvaro::RequestChannel::setDefaultLimits(limits);
        w = std::make_unique<HostileWindow>();
        pemvaro::RequestChannel::setDefaultLimits(testLimits());
        w->env.setServiceBase(QString::fromStdString(tls.base()));
        tls.reply(redirect(w->server.base() + "/softconn.aspx?action=getshopinfo"));

        Heartbeat heartbeat;
        w->act(Action::Lookup);
        QVERIFY(w->drain());
        QCOMPARE(tls.requests().size(), std::size_t(1));
        QCOMPARE(w->server.requestCount(), std::size_t(0));
        QCOMPARE(w->env.messageTexts(), QStringList{kNetworkFailure});
        QCOMPARE(w->form->rebatelink, QString());
        w->env.setServiceBase(QString::fromStdString(w->server.base()));
        checkLiveAndSettingsKept(heartbeat);
    }
};

QTEST_MAIN(HostileServiceTest)
#include "HostileServiceTest.moc"
