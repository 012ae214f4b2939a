// The request channel in a program that does not link OpenSSL: plain http
// never loads it, and https that cannot load it fails like any refused
// handshake while plain http goes on working.
#include "service/OpenSslOnDemand.h"
#include "service/RequestChannel.h"

#include "ScriptedServer.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <link.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pemvaro {
namespace {

using test::ScriptedServer;

RequestResult fetch(RequestChannel& channel, const std::string& address)
{
    QObject context;
    std::optional<RequestResult> got;
    QEventLoop loop;
    channel.RequestText(QByteArray::fromStdString(address), &context, [&](const RequestResult& r) {
        got = r;
        loop.quit();
    });
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    if (!got) loop.exec();
    EXPECT_TRUE(got.has_value()) << "no result for " << address;
    return got.value_or(RequestResult{});
}

// The file names of the libraries mapped into this process.
std::vector<std::string> mappedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

bool openSslMapped()
{
    for (const std::string& name : mappedLibraries()) {
        if (name.find("/libssl.so") != std::string::npos || name.find("/libcrypto.so") != std::string::npos)
            return true;
    }
    return false;
}

// Collects the warnings logged on any thread while it lives.
class Warnings {
public:
    Warnings() { previous_ = qInstallMessageHandler(&Warnings::handle); }
    ~Warnings() { qInstallMessageHandler(previous_); }
    std::vector<std::string> all() const
    {
        std::lock_guard lock(mutex());
        std::vector<std::string> texts;
        for (const QString& text : store()) texts.push_back(text.toStdString());
        return texts;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtWarningMsg) return;
        std::lock_guard lock(mutex());
        store().push_back(text);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<QString>& store()
    {
        static std::vector<QString> s;
        return s;
    }
    QtMessageHandler previous_;
};

TEST(OpenSslOnDemand, PlainHttpNeverLoadsItTheFirstHttpsExchangeDoes)
{
    ScriptedServer server;
    server.replyBody("plain");
    // A peer that speaks no TLS: the handshake fails once the libraries are in.
    server.script([](test::ScriptedConnection& connection) { connection.close(); });
    RequestChannel channel;
    const RequestResult r = fetch(channel, server.base() + "/p");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "plain");
    EXPECT_FALSE(openSslLoaded());
    EXPECT_FALSE(openSslMapped());

    EXPECT_EQ(fetch(channel, "https://127.0.0.1:" + std::to_string(server.port()) + "/s").reason, FailureReason::Tls);
    EXPECT_EQ(server.connectionCount(), 2u);
    EXPECT_TRUE(openSslLoaded());
    EXPECT_TRUE(openSslMapped());
}

TEST(OpenSslOnDemand, HttpsFailsCleanlyWhenItCannotBeLoadedAndHttpGoesOn)
{
    // Which library to load is settled by the first attempt: ctest runs each
    // test in a process of its own.
    if (openSslLoaded()) GTEST_SKIP() << "OpenSSL was loaded by an earlier test of this process";
    const std::string missing = "libpemvaro-missing-ssl.so.0";
    setOpenSslLibrary(missing);
    ASSERT_EQ(openSslLibrary(), missing);

    ScriptedServer server;
    server.replyBody("still plain");
    Warnings warnings;
    RequestChannel channel;
    // The service behind the address is plain: nothing may reach it, as the
    // libraries are looked for before any connection is made.
    const std::string secure = "https://127.0.0.1:" + std::to_string(server.port());
    for (const char* path : {"/first", "/again"}) {
        const RequestResult r = fetch(channel, secure + path);
        EXPECT_FALSE(r.ok) << path;
        EXPECT_EQ(r.reason, FailureReason::Tls) << path;
    }
    EXPECT_EQ(server.connectionCount(), 0u);

    std::string error;
    EXPECT_FALSE(loadOpenSsl(&error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    // Said once, with the library it could not load.
    const std::vector<std::string> logged = warnings.all();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(missing), std::string::npos) << logged[0];
    EXPECT_FALSE(openSslLoaded());

    const RequestResult plain = fetch(channel, server.base() + "/p");
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.text, "still plain");
}

} // namespace
} // namespace pemvaro
