#pragma once

// A main window on the offscreen platform, pointed at a scripted loopback
// service, with message boxes, the shell and the browser recorded.
#include "GuiTestSupport.h"
#include "ScriptedServer.h"

#include "app/TForm1.h"
#include "service/Config.h"
#include "service/RequestChannel.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace pemvaro::test {

inline constexpr auto testClientCode = "012345678901";

struct ShoppingWindow {
    ScriptedServer server;
    GuiTestEnvironment env{QString::fromStdString(server.base())};
    std::unique_ptr<TForm1> form;

    ShoppingWindow()
    {
        Config config = Config::current();
        config.searchbase = QStringLiteral("http://s.example.test");
        config.affiliateid = QStringLiteral("mm_123_0_0");
        Config::setCurrent(config);

        form = std::make_unique<TForm1>();
        // The start-up notice and automatic sign-in would add requests of their own.
        form->Timer1->stop();
        form->Timer2->stop();
        form->clientcode = QString::fromLatin1(testClientCode);
        form->show();
    }

    template <typename T> T* child(const char* name) const { return form->findChild<T*>(QString::fromLatin1(name)); }

    // Request targets the service received, in order.
    QStringList targets() const
    {
        QStringList out;
        for (const std::string& r : server.requests()) out.append(QString::fromStdString(ScriptedServer::targetOf(r)));
        return out;
    }
};

// A script step that holds its answer until released, so a test can act
// while the request waits.
class HeldAnswer {
public:
    explicit HeldAnswer(std::string body)
        : body_(std::move(body))
        , released_(promise_.get_future().share())
    {}
    ~HeldAnswer() { release(); }

    ScriptedServer::Step step()
    {
        return [body = body_, released = released_](ScriptedConnection& c) {
            if (c.readRequest().empty()) return;
            while (released.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                if (c.stopping()) return;
            }
            c.send(ScriptedServer::response(body));
            c.close();
        };
    }

    void release()
    {
        if (!done_) {
            done_ = true;
            promise_.set_value();
        }
    }

private:
    std::string body_;
    std::promise<void> promise_;
    std::shared_future<void> released_;
    bool done_ = false;
};

} // namespace pemvaro::test
