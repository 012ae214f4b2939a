// The machinery of the hostile-service cases: scripted broken answers, the
// window under test with its heartbeat, and the features each case drives.
#pragma once

#include "GuiTestSupport.h"
#include "MainWindowFixture.h"
#include "ScriptedServer.h"
#include "TlsScriptedServer.h"
#include "account/AccountStrip.h"
#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "app/TextTableModel.h"
#include "service/Des.h"
#include "service/Encodings.h"
#include "service/RequestChannel.h"
#include "shopping/ShoppingState.h"
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pemvaro::test::hostile {

using namespace std::chrono_literals;

using Step = ScriptedServer::Step;

// The steps of one case, one per connection, in order.
struct Script {
    std::vector<Step> steps;
};

enum class Action {
    Lookup, // the rebate look-up of an item link
    Records, // first visit of the purchase-records page
    Payouts, // first visit of the payouts page
    Notice, // the start-up notice
    AutoSignIn, // the automatic sign-in with the remembered account
};

enum class Outcome {
    NetworkFailure, // the standard network-failure message, owned by the window
    NoRebate, // the look-up's "no rebate" box
    Shown, // the answer's result, and no box
    Silent, // no box of any kind
    ErrorBox, // the application's standard error box
    Notice, // the notice box, with the text in `detail`
};

} // namespace pemvaro::test::hostile

Q_DECLARE_METATYPE(pemvaro::test::hostile::Script)
Q_DECLARE_METATYPE(pemvaro::test::hostile::Action)
Q_DECLARE_METATYPE(pemvaro::test::hostile::Outcome)

namespace pemvaro::test::hostile {

inline const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
inline const QString kNoRebate = QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝");
inline const QString kLookupCaption = QStringLiteral("看看能省多少钱");
inline const QString kSeededCode = QStringLiteral("C0DE00000001");
inline const QString kSeededAlipay = QStringLiteral("pay@example.com");

// Short limits, so that silence fails in half a second. The line, header and
// body limits stay the real ones: those are what the cases probe.
inline pemvaro::ChannelLimits testLimits()
{
    pemvaro::ChannelLimits limits;
    limits.connectTimeout = 2s;
    limits.idleTimeout = 500ms;
    limits.redirectBodyWait = 300ms;
    limits.errorBodyWait = 300ms;
    return limits;
}

// --- Script steps ---------------------------------------------------------

// Reads the request, sends `bytes`, ends the connection in order.
inline Step answer(std::string bytes)
{
    return [bytes = std::move(bytes)](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(bytes);
        c.close();
        c.waitForPeerClose(5s);
    };
}

inline std::string ok(std::string_view body, std::string_view extraHeaders = {})
{
    std::string out = "HTTP/1.1 200 OK\r\n";
    out += extraHeaders;
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return out;
}

inline std::string redirect(std::string_view location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + std::string(location) + "\r\nContent-Length: 0\r\n\r\n";
}

// Reads the request and then says nothing until the client gives up.
inline Step silent()
{
    return [](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.waitForPeerClose(10s);
    };
}

// Accepts and never even reads the request.
inline Step deaf()
{
    return [](ScriptedConnection& c) { c.waitForPeerClose(10s); };
}

// Sends `head`, then the body one byte at a time, `every` apart; after
// `stopAfter` bytes it falls silent and waits for the client to give up.
inline Step trickle(
    std::string head, std::string body, std::chrono::milliseconds every, std::size_t stopAfter = std::string::npos)
{
    return [=](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(head);
        for (std::size_t i = 0; i < body.size() && !c.stopping(); ++i) {
            if (i == stopAfter) {
                c.waitForPeerClose(10s);
                return;
            }
            c.pause(every);
            c.send(std::string_view(body).substr(i, 1));
        }
        c.close();
        c.waitForPeerClose(5s);
    };
}

// Sends `bytes`, then breaks the connection off with a reset.
inline Step resetAfter(std::string bytes)
{
    return [bytes = std::move(bytes)](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(bytes);
        c.reset();
    };
}

inline std::string repeat(std::string_view unit, std::size_t count)
{
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// Peak resident memory of this process, in MiB.
inline long peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    }
    return -1;
}

// Counts timer ticks and the longest gap between two of them.
class Heartbeat {
public:
    Heartbeat()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            longestGap_ = std::max(longestGap_, now - last_);
            last_ = now;
            ++ticks_;
        });
        clock_.start();
        timer_.start();
    }
    int ticks() const { return ticks_; }
    qint64 longestGapMs() const { return longestGap_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longestGap_ = 0;
    int ticks_ = 0;
};

// A main window on a seeded settings file, pointed at a scripted service.
struct HostileWindow {
    ScriptedServer server;
    GuiTestEnvironment env{QString::fromStdString(server.base())};
    QMap<QString, QString> seeded;
    std::unique_ptr<TForm1> form;

    HostileWindow()
    {
        const QByteArray password = pemvaro::des::EncryptToHex("secret", pemvaro::account::cipherKeyBytes());
        seeded = {
            {QStringLiteral("autologin"), QStringLiteral("1")},
            {QStringLiteral("loginsee"), QString()},
            {QStringLiteral("globalusername"), QStringLiteral("alice")},
            {QStringLiteral("globalPassword"), QString::fromLatin1(password)},
            {QStringLiteral("alipay"), kSeededAlipay},
            {QStringLiteral("rndcode"), kSeededCode},
            {QStringLiteral("clipwatch"), QStringLiteral("1")},
        };
        {
            QSettings settings(env.settingsFile(), QSettings::IniFormat);
            for (auto it = seeded.cbegin(); it != seeded.cend(); ++it) settings.setValue(it.key(), it.value());
        }
        // Only the case's own requests reach the service.
        form = makeMainWindow();
        form->show();
    }

    ~HostileWindow() { form.reset(); }

    // Waits until every request asked for so far has been answered and its
    // callback has run: the channel is first in, first out, so a request to
    // a closed loopback port, asked for last, ends last.
    bool drain()
    {
        bool done = false;
        form->IdHTTP1->RequestText(
            "http://127.0.0.1:1/", form.get(), [&done](const pemvaro::RequestResult&) { done = true; });
        // A large records page goes on filling a batch per event-loop turn
        // after its exchange has ended.
        return QTest::qWaitFor([&] { return done && form->shoppingState->pendingListLoads == 0; }, 30'000);
    }

    QStringList lookupFields() const
    {
        return {form->ui->lblname->text(), form->rebatelink, form->ui->lblprice->text(), form->ui->lblf->text(),
            form->ui->lbls->text()};
    }

    void act(Action action)
    {
        switch (action) {
        case Action::Lookup:
            form->ui->bburl->setText(QStringLiteral("item.htm?id=5"));
            QTest::mouseClick(form->ui->Button1, Qt::LeftButton);
            break;
        case Action::Records:
            form->ui->PageControl1->setCurrentIndex(1);
            break;
        case Action::Payouts:
            form->ui->PageControl1->setCurrentIndex(2);
            break;
        case Action::Notice:
            form->Timer2Timer();
            break;
        case Action::AutoSignIn:
            form->Timer1Timer();
            break;
        }
    }

    // Closes the window (which writes the settings) and returns what the file holds.
    QMap<QString, QString> closeAndReadSettings()
    {
        form->close();
        return env.storedSettings();
    }
};

} // namespace pemvaro::test::hostile
