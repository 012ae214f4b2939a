// Attacks on the request channel from a hostile service on loopback: answers
// that never end their head, cookies meant to break another service on the
// same host, an answer trickled in just fast enough to beat the idle limit.
// Each must fail safely: the exchange fails for the right reason, the memory
// it took stays bounded, and the request queued behind it goes through.
#include "service/CookieJar.h"
#include "service/RequestChannel.h"

#include "ScriptedServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pemvaro {
namespace {

using namespace std::chrono_literals;
using test::ScriptedConnection;
using test::ScriptedServer;

// Resets the peak resident size of this process, where the system allows it.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

// Peak resident size of this process, in MiB; -1 where it cannot be read.
long peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

// Sends `head`, then one byte of `filler` every `every`, for as long as the
// client listens (at most a minute).
ScriptedServer::Step trickle(std::string head, std::chrono::milliseconds every)
{
    return [=](ScriptedConnection& c) {
        if (c.readRequest().empty()) return;
        c.send(head);
        for (int i = 0; i < 60'000 / every.count(); ++i) {
            if (c.waitForPeerClose(every)) return;
            c.send("x");
        }
    };
}

struct Outcome {
    RequestResult attack;
    RequestResult behind; // asked for right after the attack
    long peakGrowthMiB = 0;
};

class ChannelAttack : public ::testing::Test {
protected:
    // Sends the attack and a request behind it at once, and waits for both.
    Outcome attackThenGood(const std::string& attackPath = "/attack")
    {
        good.replyBody("fine");
        RequestChannel channel(limits);
        QObject context;
        std::optional<RequestResult> attack;
        std::optional<RequestResult> behind;
        QEventLoop loop;
        resetPeakMemory();
        const long before = peakMemoryMiB();
        channel.RequestText(QByteArray::fromStdString(hostile.base() + attackPath), &context,
            [&](const RequestResult& r) { attack = r; });
        channel.RequestText(QByteArray::fromStdString(good.base() + "/behind"), &context, [&](const RequestResult& r) {
            behind = r;
            loop.quit();
        });
        QTimer::singleShot(60s, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_TRUE(attack.has_value());
        EXPECT_TRUE(behind.has_value()) << "the queue did not move";
        return {attack.value_or(RequestResult{}), behind.value_or(RequestResult{}), peakMemoryMiB() - before};
    }

    void expectFailedSafely(const Outcome& o, FailureReason reason)
    {
        EXPECT_FALSE(o.attack.ok);
        EXPECT_EQ(o.attack.reason, reason) << int(o.attack.reason);
        EXPECT_TRUE(o.behind.ok);
        EXPECT_EQ(o.behind.text, "fine");
        // The attacks send far more than this; what the channel keeps of an
        // answer is bounded by its limits (1 MiB of head here).
        EXPECT_LT(o.peakGrowthMiB, 48);
    }

    ScriptedServer hostile;
    ScriptedServer good;
    ChannelLimits limits;
};

const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// 256 MiB in all when nothing stops it.
constexpr std::size_t kFloodBlocks = 65'536;

TEST_F(ChannelAttack, EndlessChunkExtensionFails)
{
    hostile.script(ScriptedServer::flood(kChunkedHead + "5;ext=", std::string(4096, 'x'), kFloodBlocks));
    expectFailedSafely(attackThenGood(), FailureReason::TooLarge);
}

TEST_F(ChannelAttack, ChunkExtensionsAddingUpFail)
{
    // Each chunk line is whole and small, and the answer ends well within
    // the body's limit; the extensions together pass the head's limit.
    hostile.script(
        ScriptedServer::flood(kChunkedHead, "1;ext=" + std::string(8000, 'x') + "\r\na\r\n", 200, "0\r\n\r\n"));
    expectFailedSafely(attackThenGood(), FailureReason::TooLarge);
}

TEST_F(ChannelAttack, EndlessTrailersFail)
{
    hostile.script(ScriptedServer::flood(
        kChunkedHead + "2\r\nok\r\n0\r\n", "X-Trailer: " + std::string(4000, 't') + "\r\n", kFloodBlocks));
    expectFailedSafely(attackThenGood(), FailureReason::TooLarge);
}

TEST_F(ChannelAttack, TrailersWithinTheLimitAreRead)
{
    hostile.reply(kChunkedHead + "2;a=b\r\nok\r\n0\r\nX-Trailer: t\r\n\r\n");
    const Outcome o = attackThenGood();
    EXPECT_TRUE(o.attack.ok);
    EXPECT_EQ(o.attack.text, "ok");
    EXPECT_TRUE(o.behind.ok);
}

TEST_F(ChannelAttack, WholeAnswerIsBoundedByHeadAndBodyLimitsTogether)
{
    // 4000 bytes of body within a body limit of 4 KiB, in chunks of one
    // byte: six bytes on the wire for each byte of body.
    limits.maxHeaderSize = 1024;
    limits.maxBodySize = 4096;
    std::string chunks;
    for (int i = 0; i < 4000; ++i) chunks += "1\r\na\r\n";
    hostile.reply(kChunkedHead + chunks + "0\r\n\r\n");
    expectFailedSafely(attackThenGood(), FailureReason::TooLarge);
}

TEST_F(ChannelAttack, HeadTrickledWithinTheIdleLimitEndsAtTheOverallDeadline)
{
    // One header byte every 100 ms keeps well inside an idle limit of a
    // second; only the overall deadline ends it.
    limits.idleTimeout = 1s;
    limits.exchangeDeadline = 2s;
    hostile.script(trickle("HTTP/1.1 200 OK\r\nX-Slow: ", 100ms));
    expectFailedSafely(attackThenGood(), FailureReason::TimedOut);
}

TEST_F(ChannelAttack, OverallDeadlineCoversRedirections)
{
    // Each answer is quick, but the service sends the client round and round
    // with a pause before each: every hop keeps within the idle limit.
    limits.idleTimeout = 1s;
    limits.exchangeDeadline = 1500ms;
    for (int i = 0; i < 14; ++i) {
        hostile.script([](ScriptedConnection& c) {
            if (c.readRequest().empty()) return;
            c.pause(300ms);
            c.send(ScriptedServer::response("", 302, "Location: /again\r\n"));
            c.close();
            c.waitForPeerClose(5s);
        });
    }
    expectFailedSafely(attackThenGood(), FailureReason::TimedOut);
    EXPECT_LT(hostile.requestCount(), 14u);
}

TEST_F(ChannelAttack, CookieFloodFromOneServiceDoesNotBreakAnotherOnTheSameHost)
{
    // The other service refuses request heads over 8 KiB, as common servers do.
    good.setRouter({});
    const auto strict = [](ScriptedConnection& c) {
        const std::string request = c.readRequest();
        if (request.empty()) return;
        c.send(request.size() > 8192 ? ScriptedServer::response("too large", 431) : ScriptedServer::response("fine"));
        c.close();
        c.waitForPeerClose(5s);
    };
    // Three answers of twenty cookies of 4000 bytes each, host-only on 127.0.0.1.
    for (int answer = 0; answer < 3; ++answer) {
        std::string cookies;
        for (int i = 0; i < 20; ++i)
            cookies +=
                "Set-Cookie: c" + std::to_string(answer * 20 + i) + "=" + std::string(3990, 'v') + "; Path=/\r\n";
        hostile.replyBody("set", 200, cookies);
    }
    RequestChannel channel(limits);
    QObject context;
    std::vector<RequestResult> results;
    QEventLoop loop;
    const auto collect = [&](const RequestResult& r) {
        results.push_back(r);
        if (results.size() == 6) loop.quit();
    };
    for (int i = 0; i < 3; ++i)
        channel.RequestText(QByteArray::fromStdString(hostile.base() + "/set"), &context, collect);
    for (int i = 0; i < 3; ++i) {
        good.script(strict);
        channel.RequestText(QByteArray::fromStdString(good.base() + "/other"), &context, collect);
    }
    QTimer::singleShot(30s, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(results.size(), 6u);
    for (const RequestResult& r : results) EXPECT_TRUE(r.ok) << int(r.reason);
    const auto requests = good.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const std::string& request : requests) {
        const auto start = request.find("\r\nCookie: ");
        ASSERT_NE(start, std::string::npos);
        const auto end = request.find("\r\n", start + 2);
        EXPECT_LE(end - start - 10, std::size_t(CookieJar::kMaxHeaderSize));
        // The newest cookie is among those sent, the oldest is not.
        EXPECT_NE(request.find("c59="), std::string::npos);
        EXPECT_EQ(request.find("c0="), std::string::npos);
    }
}

} // namespace
} // namespace pemvaro

// Results come back through the event loop of the caller's thread.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
