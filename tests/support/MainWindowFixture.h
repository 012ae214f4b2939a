#pragma once

// The real main window on the offscreen platform, pointed at a scripted
// loopback service, with message boxes, the shell and the browser recorded.
// Controls are reached through the window's typed ui.
#include "GuiTestSupport.h"
#include "ScriptedServer.h"

#include "app/TForm1.h"
#include "app/TForm1Ui.h"
#include "platform/SettingsStore.h"
#include "service/Config.h"
#include "service/RequestChannel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pemvaro::test {

inline constexpr auto kTestClientCode = "012345678901";

// Whether the automatic sign-in timer keeps what the window's creation made of it.
enum class AutoSignIn { Stopped, AsStored };

// A new main window whose start-up notice timer (and, unless kept, the
// automatic sign-in timer) is stopped, so that only a test's own requests go out.
inline std::unique_ptr<TForm1> makeMainWindow(AutoSignIn autoSignIn = AutoSignIn::Stopped)
{
    auto form = std::make_unique<TForm1>();
    form->Timer2->stop();
    if (autoSignIn == AutoSignIn::Stopped) form->Timer1->stop();
    return form;
}

// A scripted service and a fresh test environment pointed at it, made anew
// for each test (start() in init, stop() in cleanup), for test classes that
// make their windows from the settings a test has written.
struct FreshServiceAndSettings {
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<GuiTestEnvironment> env;

    void start()
    {
        server = std::make_unique<ScriptedServer>();
        env = std::make_unique<GuiTestEnvironment>(QString::fromStdString(server->base()));
    }
    void stop()
    {
        platform::setSettingsFactory({});
        env.reset();
        server.reset();
    }
    // A window as the settings make it; the start-up notice is tested on its own.
    static std::unique_ptr<TForm1> makeForm() { return makeMainWindow(AutoSignIn::AsStored); }
};

// An answer the scripted service keeps back until the test releases it, so
// that the test can act while a request waits.
class HeldAnswer {
public:
    void release() { released_ = true; }
    bool released() const { return released_; }

    // A script step: read the request, wait for the release, answer `body`.
    static ScriptedServer::Step step(std::shared_ptr<HeldAnswer> held, std::string body, int status = 200)
    {
        return [held, body, status](ScriptedConnection& c) {
            if (c.readRequest().empty()) return;
            while (!held->released() && !c.stopping()) c.pause(std::chrono::milliseconds(10));
            c.send(ScriptedServer::response(body, status));
            c.close();
            c.waitForPeerClose(std::chrono::seconds(5));
        };
    }

private:
    std::atomic<bool> released_{false};
};

// A main window on a fresh settings folder talking to a scripted loopback
// service, with the client code `kTestClientCode` and quiet timers. It is
// not shown: tests that need it visible show it.
struct MainWindowFixture {
    ScriptedServer server;
    GuiTestEnvironment env{QString::fromStdString(server.base())};
    std::unique_ptr<TForm1> form;

    MainWindowFixture()
    {
        Config config = Config::current();
        config.searchbase = QStringLiteral("http://s.example.test");
        config.affiliateid = QStringLiteral("mm_123_0_0");
        Config::setCurrent(config);

        form = makeMainWindow();
        form->clientcode = QString::fromLatin1(kTestClientCode);
    }
    ~MainWindowFixture()
    {
        for (const auto& held : held_) held->release();
        form.reset();
    }
    MainWindowFixture(const MainWindowFixture&) = delete;
    MainWindowFixture& operator=(const MainWindowFixture&) = delete;

    Ui::TForm1* ui() const { return form->ui.get(); }

    // The next connection's answer waits until the returned handle is released.
    std::shared_ptr<HeldAnswer> holdNextAnswer(std::string body, int status = 200)
    {
        auto held = std::make_shared<HeldAnswer>();
        held_.push_back(held);
        server.script(HeldAnswer::step(held, std::move(body), status));
        return held;
    }

    QString base() const { return QString::fromStdString(server.base()); }

    // Request targets the service received, in order.
    QStringList targets() const
    {
        QStringList out;
        for (const std::string& r : server.requests()) out.append(QString::fromStdString(ScriptedServer::targetOf(r)));
        return out;
    }

    // The request target of the i-th request the service received.
    QByteArray target(std::size_t i) const
    {
        const auto requests = server.requests();
        if (i >= requests.size()) return {};
        return QByteArray::fromStdString(ScriptedServer::targetOf(requests[i]));
    }

private:
    std::vector<std::shared_ptr<HeldAnswer>> held_;
};

} // namespace pemvaro::test
