#pragma once

#include "GuiTestSupport.h"
#include "ScriptedServer.h"
#include "app/TForm1.h"
#include "ui_TForm1.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

namespace pemvaro::test {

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

// A main window on a fresh settings folder, talking to a loopback service.
// The start-up notice timer is stopped so that only the test's requests reach
// the service.
struct AccountFixture {
    ScriptedServer server;
    GuiTestEnvironment env{QString::fromStdString(server.base())};
    std::unique_ptr<TForm1> form;
    std::shared_ptr<HeldAnswer> held;

    AccountFixture()
    {
        form = std::make_unique<TForm1>();
        form->Timer2->stop();
        form->Timer1->stop();
        form->clientcode = QStringLiteral("C0DE");
    }
    ~AccountFixture()
    {
        if (held) held->release();
        form.reset();
    }

    // The next request is answered only once held->release() is called.
    void holdNextAnswer(std::string body, int status = 200)
    {
        held = std::make_shared<HeldAnswer>();
        server.script(HeldAnswer::step(held, std::move(body), status));
    }

    QString base() const { return QString::fromStdString(server.base()); }

    // The request target of the i-th request the service received.
    QByteArray target(std::size_t i) const
    {
        const auto requests = server.requests();
        if (i >= requests.size()) return {};
        return QByteArray::fromStdString(ScriptedServer::targetOf(requests[i]));
    }
};

// Object names of the widgets the Tab key visits, from `first` round the chain.
inline QStringList tabOrder(QWidget* first)
{
    QStringList names;
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) names.append(w->objectName());
        w = w->nextInFocusChain();
    } while (w && w != first);
    return names;
}

} // namespace pemvaro::test
