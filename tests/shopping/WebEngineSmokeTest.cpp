// The real embedded browser: made offscreen, it fetches a directory page
// from a loopback service.
#include "ScriptedServer.h"

#include "platform/WebEngineBrowserView.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <memory>

using pemvaro::test::ScriptedServer;

class WebEngineSmokeTest : public QObject {
    Q_OBJECT

private slots:
    void loadsAPageFromTheService()
    {
        // With no script steps queued, every connection to this server is answered by the router,
        // which returns the same directory page whatever the target.
        ScriptedServer server;
        server.setRouter([](const std::string&) { return std::string("<html><body>directory</body></html>"); });

        pemvaro::platform::installWebEngineBrowser();
        std::unique_ptr<pemvaro::platform::BrowserView> view(pemvaro::platform::createBrowserView(nullptr));
        // The test relies on installWebEngineBrowser making createBrowserView return a
        // WebEngineBrowserView; if anything else comes back, the cast yields null and QVERIFY
        // stops the test.
        auto* real = dynamic_cast<pemvaro::platform::WebEngineBrowserView*>(view.get());
        QVERIFY(real);
        view->resize(400, 300);
        view->show();

        bool engineDied = false;
        // engineDied is captured by reference, so it is set from inside the event loop that
        // QTRY_VERIFY_WITH_TIMEOUT spins below.
        connect(real->view(), &QWebEngineView::renderProcessTerminated, this,
            [&](QWebEnginePage::RenderProcessTerminationStatus) { engineDied = true; });
        QSignalSpy finished(real->view(), &QWebEngineView::loadFinished);

        const QByteArray address = QByteArray(server.base().c_str()) + "/malllistsoft.aspx?kind=25&code=012345678901";
        view->navigate(address);

        // Waits up to 60 s for the first sign of progress: a dead render process, a request at the
        // service, or any finished load.
        QTRY_VERIFY_WITH_TIMEOUT(engineDied || server.requestCount() > 0 || !finished.isEmpty(), 60'000);
        // If the render process died, or a load failed before any request reached the service, the
        // engine is taken not to run here, and the test is skipped instead of failed.
        if (engineDied || (server.requestCount() == 0 && !finished.isEmpty() && !finished.first().first().toBool()))
            QSKIP("Qt WebEngine cannot run in this environment (its render process did not start)");
        QVERIFY(server.waitForRequests(1));
        const std::string request = server.requests().front();
        QCOMPARE(ScriptedServer::targetOf(request), std::string("/malllistsoft.aspx?kind=25&code=012345678901"));
        // rfind with position 0 only tests a prefix, so the recorded head must begin with "GET ".
        QVERIFY(request.rfind("GET ", 0) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30'000);
        QVERIFY(finished.first().first().toBool());
        // The encoded URL must equal the navigated bytes exactly, so any rewriting of the query
        // would fail here.
        QCOMPARE(real->view()->url().toEncoded(), address);
    }
};

int main(int argc, char** argv)
{
    // The web engine shares its GL contexts with the widgets; this must be
    // set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A QApplication rather than a QCoreApplication, because the browser view is a widget that is
    // shown.
    QApplication app(argc, argv);
    WebEngineSmokeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WebEngineSmokeTest.moc"
