/*
 * Drives RequestChannel end to end against ScriptedServer and TlsScriptedServer, which record the
 * raw request bytes they receive and answer with scripted bytes. The Channel fixture creates the
 * channel lazily from ChannelLimits, so a test adjusts limits first and resets channel_ to apply
 * new ones. fetch spins a nested event loop until the result callback fires or a deadline passes.
 * The sections cover the exact request bytes, answer framing and decoding, redirections, cookies,
 * host lookup, strict one-at-a-time ordering, parsing on the network thread, teardown while
 * requests are under way, and https.
 */
#include "service/RequestChannel.h"

#include "ScriptedServer.h"
#include "TlsScriptedServer.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <thread>

namespace pemvaro {
namespace {

using test::ScriptedConnection;
using test::ScriptedServer;
using test::TlsScriptedServer;

// Upper bound for waiting on any single result, so a channel that never answers fails the test
// instead of hanging it.
constexpr auto kResultDeadline = std::chrono::seconds(10);

QByteArray bytes(const std::string& s)
{
    // Uses the explicit size so every byte is copied verbatim, including high bytes and any
    // embedded zero.
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// Runs the caller's event loop until the result arrives.
RequestResult fetch(RequestChannel& channel, const std::string& address)
{
    // Receiver for the delivery; results are dropped once it is destroyed, which
    // DropsTheResultWhenTheContextIsGone relies on.
    QObject context;
    std::optional<RequestResult> got;
    QEventLoop loop;
    channel.RequestText(bytes(address), &context, [&](const RequestResult& r) {
        got = r;
        loop.quit();
    });
    QTimer::singleShot(kResultDeadline, &loop, &QEventLoop::quit);
    // Skips the loop if the callback already ran synchronously; its quit would otherwise be lost
    // and exec would wait for the full deadline.
    if (!got) loop.exec();
    EXPECT_TRUE(got.has_value()) << "no result for " << address;
    // On timeout, a default result is returned so the caller's own expectations still run and
    // report.
    return got.value_or(RequestResult{});
}

// Lets queued deliveries (if any were wrongly made) run.
void drainEvents()
{
    // Five rounds of up to 20 ms each give any queued cross-thread callbacks a chance to run
    // before a test asserts that none did.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string head(const std::string& target, const std::string& host, const std::string& cookie = {})
{
    // The complete expected request head, compared byte for byte, so the fixed headers must appear
    // in exactly this order and spelling.
    std::string h = "GET " + target +
        " HTTP/1.1\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n"
        "Host: " +
        host +
        "\r\n"
        "Accept: text/html, */*\r\n"
        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // A Cookie header is added after the fixed headers, and only when there is something to send.
    if (!cookie.empty()) h += "Cookie: " + cookie + "\r\n";
    return h + "\r\n";
}

std::string redirectTo(const std::string& location, int status = 302, const std::string& extra = {})
{
    // A redirection answer with the body "moved"; extra headers such as Set-Cookie follow the
    // Location line.
    return ScriptedServer::response("moved", status, "Location: " + location + "\r\n" + extra);
}

class Channel : public ::testing::Test {
protected:
    // Limits must be set before the first channel() call, because the channel copies them when it
    // is created.
    Channel() { limits.idleTimeout = std::chrono::seconds(5); }

    RequestChannel& channel()
    {
        // Lazy creation lets each test change limits after the fixture is constructed.
        if (!channel_) channel_ = std::make_unique<RequestChannel>(limits);
        return *channel_;
    }
    RequestResult get(const std::string& path) { return fetch(channel(), server.base() + path); }
    // The Host value expected on the wire, with the port, since the test server never listens on
    // the default port.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

    ScriptedServer server;
    ChannelLimits limits;
    std::unique_ptr<RequestChannel> channel_;
};

// ---- What goes on the wire -------------------------------------------------

struct WireCase {
    const char* name;
    // Raw request path, possibly with backslashes, controls or a fragment, as the caller passes
    // it.
    std::string path; // appended to the service base
    // The request target as it must appear after the channel has normalized it.
    std::string target; // the request target that must arrive
};

// Makes gtest print only the case name instead of dumping the raw bytes.
void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestOnTheWire : public Channel, public ::testing::WithParamInterface<WireCase> {};

TEST_P(RequestOnTheWire, SendsExactlyTheRequestLineAndFixedHeaders)
{
    server.replyBody("0");
    const RequestResult r = get(GetParam().path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "0");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], head(GetParam().target, host()));
}

// Traces: each leading or inner backslash becomes a slash except one that directly follows a high
// byte; everything from the first '#' is cut; an empty path becomes "/"; a space, CR and LF are
// percent-encoded, so an injected line stays inside the target.
INSTANTIATE_TEST_SUITE_P(Addresses, RequestOnTheWire,
    ::testing::Values(WireCase{"Plain", "/softconn.aspx?action=checklog", "/softconn.aspx?action=checklog"},
        WireCase{
            "HighBytesUnchanged", "/softconn.aspx?urlstr=\xD5\xC5&code=1", "/softconn.aspx?urlstr=\xD5\xC5&code=1"},
        // 0xD5 0x5C is one GBK character whose second byte is "\".
        WireCase{"BackslashBecomesSlashButNotInsideGbk", "\\softconn.aspx?mail=a\\b&x=\xD5\\",
            "/softconn.aspx?mail=a/b&x=\xD5\\"},
        WireCase{
            "FragmentCut", "/softconn.aspx?urlstr=item.htm?id=1#detail&code=7", "/softconn.aspx?urlstr=item.htm?id=1"},
        WireCase{"NoPath", "", "/"},
        WireCase{"ControlsCannotSplitTheRequest", "/s?p=a b\r\nX-Evil: 1", "/s?p=a%20b%0D%0AX-Evil:%201"}),
    [](const auto& info) { return std::string(info.param.name); });

// On the default port, the Host header carries the bare host with no ":80". Binding port 80 needs
// privileges or a free port, so the test is skipped when the server cannot start.
TEST(RequestOnDefaultPort, HostCarriesNoPort)
{
    std::unique_ptr<ScriptedServer> server;
    try {
        server = std::make_unique<ScriptedServer>(80);
    } catch (const std::exception&) {
        GTEST_SKIP() << "port 80 is not free here";
    }
    server->replyBody("ok");
    RequestChannel channel;
    EXPECT_TRUE(fetch(channel, "http://127.0.0.1/a?b=1").ok);
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0], head("/a?b=1", "127.0.0.1"));
}

// ---- Answers ---------------------------------------------------------------

struct AnswerCase {
    const char* name;
    // Raw bytes sent after the request is read; closing the connection afterwards marks the end
    // for until-close bodies.
    std::string raw; // everything the service sends before closing
    bool ok;
    QString text;
    // Only checked against the result's reason; left as None for the successful cases.
    FailureReason reason = FailureReason::None;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Indexes by the enumerator's integer value, so it assumes FailureReason counts up from 0 in
// exactly this order; a new or reordered enumerator must be mirrored here.
const char* reasonName(FailureReason reason)
{
    static const char* const names[] = {"None", "BadAddress", "LookupFailed", "Refused", "TimedOut", "ConnectionLost",
        "TooLarge", "BadAnswer", "HttpStatus", "Tls", "Redirect", "RedirectLoop"};
    return names[static_cast<int>(reason)];
}

} // namespace

// Declared outside the anonymous namespace, in FailureReason's own namespace, so gtest finds it by
// argument-dependent lookup and failure messages show names instead of numbers.
void PrintTo(FailureReason reason, std::ostream* os)
{
    *os << reasonName(reason);
}

namespace {

class AnswerForms : public Channel, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerForms, GivesTextOrFailure)
{
    server.reply(GetParam().raw);
    const RequestResult r = get("/softconn.aspx?action=checklog");
    EXPECT_EQ(r.ok, GetParam().ok);
    EXPECT_EQ(r.text, GetParam().text);
    EXPECT_EQ(r.reason, GetParam().reason);
}

// Sized so that "X-Long: " plus this line is exactly 16384 bytes: 16384 minus 8 gives 16376 'x's.
// One extra 'x' crosses the header line limit.
const std::string longLine(16'384 - std::string("X-Long: ").size(), 'x');

// Notable outcomes: a body cut short under Content-Length still succeeds with what arrived, while
// a cut chunked body fails; a 100 interim answer is skipped but other 1xx codes fail; a 302
// without Location fails as a status. Incomplete or non-UTF-8 bodies yield empty text, and a
// 4-byte UTF-8 character becomes "?".
INSTANTIATE_TEST_SUITE_P(Bodies, AnswerForms,
    ::testing::Values(AnswerCase{"ContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true, "hello"},
        AnswerCase{"ContentLengthClosedEarly", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nhel", true, "hel"},
        AnswerCase{"Chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", true,
            "hello world"},
        AnswerCase{"ChunkedBroken", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false, "",
            FailureReason::ConnectionLost},
        AnswerCase{"UntilClose", "HTTP/1.1 200 OK\r\n\r\nall of it", true, "all of it"},
        AnswerCase{"NoContent", "HTTP/1.1 204 No Content\r\n\r\n", true, ""},
        AnswerCase{"LengthZero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, ""},
        AnswerCase{"ContinueThenOk", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
            true, "ok"},
        AnswerCase{"BareLineFeeds", "HTTP/1.1 200 OK\nContent-Length: 2\nX-A: b\n\nok", true, "ok"},
        AnswerCase{"NoReasonPhrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", true, "ok"},
        AnswerCase{"Utf8Decoded", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\xE5\xBC\xA0\xE4\xB8\x89", true,
            QString::fromUtf8("\xE5\xBC\xA0\xE4\xB8\x89")},
        AnswerCase{
            "Utf8CutOffGivesEmptyText", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n\xE5\xBC\xA0\xE4\xB8", true, ""},
        AnswerCase{
            "Utf8OutsideTheCodePage", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\na\xF0\x9F\x98\x80", true, "a?"},
        AnswerCase{"NotUtf8GivesEmptyText", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\xD5\xC5\xC8\xFD", true, ""},
        AnswerCase{
            "LineAtTheLimit", "HTTP/1.1 200 OK\r\nX-Long: " + longLine + "\r\nContent-Length: 2\r\n\r\nok", true, "ok"},
        AnswerCase{"LineOverTheLimit", "HTTP/1.1 200 OK\r\nX-Long: " + longLine + "x\r\nContent-Length: 2\r\n\r\nok",
            false, "", FailureReason::TooLarge},
        AnswerCase{
            "NotFound", "HTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nok", false, "", FailureReason::HttpStatus},
        AnswerCase{
            "ServerError", "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nok", false, "", FailureReason::HttpStatus},
        AnswerCase{"NotModified", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "", FailureReason::HttpStatus},
        AnswerCase{"RedirectWithoutLocation", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n", false, "",
            FailureReason::HttpStatus},
        AnswerCase{"OtherInterim", "HTTP/1.1 101 Switching\r\n\r\n", false, "", FailureReason::HttpStatus},
        AnswerCase{"NotHttp", "SSH-2.0-OpenSSH\r\n\r\n", false, "", FailureReason::BadAnswer},
        AnswerCase{"ClosedBeforeHeaders", "HTTP/1.1 200 OK\r\nContent-Le", false, "", FailureReason::ConnectionLost},
        AnswerCase{"ClosedAtOnce", "", false, "", FailureReason::ConnectionLost}),
    [](const auto& info) { return std::string(info.param.name); });

// With a limit of 8, a declared length of 9 fails, 9 bytes read until close fail, and exactly 8
// bytes succeed, so the limit is inclusive.
TEST_F(Channel, BodyOverTheLimitFails)
{
    limits.maxBodySize = 8;
    server.reply("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n123456789");
    server.reply("HTTP/1.1 200 OK\r\n\r\n123456789");
    server.reply("HTTP/1.1 200 OK\r\n\r\n12345678");
    EXPECT_EQ(get("/").reason, FailureReason::TooLarge);
    EXPECT_EQ(get("/").reason, FailureReason::TooLarge);
    EXPECT_EQ(get("/").text, "12345678");
}

// Three framings of the same 9 MiB body: replyBody's own, read until close, and a single chunk
// whose hex size 900000 is 9 × 1048576 = 9437184 bytes.
TEST_F(Channel, AnswersOverEightMegabytesArriveWhole)
{
    // About 157,000 purchase records: over Beast's default body limit of
    // 8 MiB, well within the channel's own.
    const std::string body(9 * 1024 * 1024, 'r');
    server.replyBody(body);
    server.reply("HTTP/1.1 200 OK\r\n\r\n" + body);
    server.reply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n900000\r\n" + body + "\r\n0\r\n\r\n");
    for (int i = 0; i < 3; ++i) {
        const RequestResult r = get("/softconn.aspx?action=getlist");
        EXPECT_TRUE(r.ok) << i;
        EXPECT_EQ(r.text.size(), qsizetype(body.size())) << i;
    }
    // One byte below the body size; resetting channel_ makes the next channel() call build a
    // channel with this limit.
    limits.maxBodySize = body.size() - 1;
    channel_.reset();
    server.replyBody(body);
    EXPECT_EQ(get("/").reason, FailureReason::TooLarge);
}

TEST_F(Channel, EndlessBlankLinesBeforeTheStatusFail)
{
    // Blank lines before the status line count toward the header limit: 100 of them exceed 64
    // bytes and fail, while 10 fit. The second get receives the second scripted reply.
    limits.maxHeaderSize = 64;
    server.reply(std::string(100, '\n') + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    server.reply(std::string(10, '\n') + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    const RequestResult r = get("/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, FailureReason::TooLarge);
    EXPECT_EQ(get("/").text, "ok");
}

TEST_F(Channel, ConnectionRefusedFails)
{
    // Obtains a free loopback port by binding to port 0 and reading back the assigned number;
    // since nothing listens there afterwards, a connect is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd); // bound, never listened: nobody accepts there
    const RequestResult r = fetch(channel(), "http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, FailureReason::Refused);
}

TEST_F(Channel, OtherSchemesAndBadAddressesFail)
{
    // Each address is rejected before any connection is made: wrong scheme, no scheme, empty host,
    // space in the host, port above 65535.
    for (const char* address : {"ftp://127.0.0.1/x", "127.0.0.1/x", "http://", "http://a b/", "http://h:99999/"})
        EXPECT_EQ(fetch(channel(), address).reason, FailureReason::BadAddress) << address;
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(Channel, SilentServiceFailsAfterTheIdleLimit)
{
    // The first script stalls after 3 of 10 promised body bytes, and the second stalls before any
    // answer. Both time out after 300 ms, so the idle limit applies while waiting for headers and
    // while reading the body.
    limits.idleTimeout = std::chrono::milliseconds(300);
    server.script([](ScriptedConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.pause(std::chrono::seconds(20));
    });
    server.script([](ScriptedConnection& c) {
        c.readRequest();
        c.pause(std::chrono::seconds(20));
    });
    for (int i = 0; i < 2; ++i) {
        const RequestResult r = get("/");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, FailureReason::TimedOut);
    }
}

// ---- Redirections ----------------------------------------------------------

struct RedirectCase {
    const char* name;
    std::string from; // path of the first request
    std::string location; // "{base}" stands for the service base
    std::string target; // where the second request must go
};

void PrintTo(const RedirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class Redirects : public Channel, public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(Redirects, AreFollowedWithGet)
{
    std::string location = GetParam().location;
    // "{base}" is 6 characters long, hence the replaced length.
    if (const auto at = location.find("{base}"); at != std::string::npos) location.replace(at, 6, server.base());
    server.reply(redirectTo(location));
    server.replyBody("done");
    const RequestResult r = get(GetParam().from);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "done");
    ASSERT_EQ(server.requests().size(), 2u);
    // The follow-up is a plain GET with the same fixed headers. A relative Location is resolved
    // against the first request's directory, and a fragment is dropped.
    EXPECT_EQ(server.requests()[1], head(GetParam().target, host()));
}

INSTANTIATE_TEST_SUITE_P(Locations, Redirects,
    ::testing::Values(RedirectCase{"Relative", "/dir/page.aspx?a=1", "next.aspx?b=2", "/dir/next.aspx?b=2"},
        RedirectCase{"AbsolutePath", "/dir/page.aspx", "/other.aspx?x=1", "/other.aspx?x=1"},
        RedirectCase{"QueryOnly", "/dir/page.aspx?a=1", "?b=2", "/dir/page.aspx?b=2"},
        RedirectCase{"AbsoluteAddress", "/a", "{base}/b#frag", "/b"},
        RedirectCase{"LocationOnASuccess", "/a", "/c", "/c"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fourteen redirections are followed, giving 15 requests in total. In the second run, the answer
// to /s14 redirects a fifteenth time and is not followed: the result is ok with empty text and
// reason RedirectLoop, after another 15 requests, 30 in all.
TEST_F(Channel, FollowsFourteenRedirectionsAndGivesUpEmptyOnTheFifteenth)
{
    for (int i = 1; i <= 14; ++i) server.reply(redirectTo("/r" + std::to_string(i)));
    server.replyBody("end");
    EXPECT_EQ(get("/r0").text, "end");
    EXPECT_EQ(server.requestCount(), 15u);

    for (int i = 1; i <= 15; ++i) server.reply(redirectTo("/s" + std::to_string(i)));
    const RequestResult r = get("/s0");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.reason, FailureReason::RedirectLoop);
    EXPECT_EQ(server.requestCount(), 30u);
    EXPECT_EQ(ScriptedServer::targetOf(server.requests().back()), "/s14");
}

TEST_F(Channel, AbandonsASlowRedirectionBody)
{
    // The redirection promises a 100-byte body but sends 3 bytes and stalls. After 200 ms the
    // channel stops waiting for the body and follows Location.
    limits.redirectBodyWait = std::chrono::milliseconds(200);
    server.script([](ScriptedConnection& c) {
        c.readRequest();
        c.send("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 100\r\n\r\nabc");
        c.pause(std::chrono::seconds(20));
    });
    server.replyBody("next");
    EXPECT_EQ(get("/").text, "next");
}

TEST_F(Channel, RedirectionToAnotherSchemeFails)
{
    // A Location with an unsupported scheme ends in a Redirect failure rather than being followed.
    server.reply(redirectTo("ftp://127.0.0.1/x"));
    const RequestResult r = get("/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, FailureReason::Redirect);
}

// ---- Cookies ---------------------------------------------------------------

TEST_F(Channel, CookiesComeFromEveryAnswerAndGoBackWhereTheyBelong)
{
    // Cookies are taken from redirection answers too. The foreign-Domain cookie and the Secure
    // cookie received over http are never sent back, while the Set-Cookie2 one is accepted.
    server.reply(redirectTo("/soft/b.aspx", 302,
        "Set-Cookie: a=1; Path=/\r\n"
        "Set-Cookie: deep=2; Path=/soft\r\n"
        "Set-Cookie: foreign=3; Domain=example.com; Path=/\r\n"
        "Set-Cookie: sec=4; Secure; Path=/\r\n"
        "Set-Cookie2: old=5; Path=/\r\n"));
    server.replyBody("x", 200, "Set-Cookie: gone=6; Path=/\r\n");
    // Same cookie name and path with an expiry in the past, so gone=6 is deleted after request 2
    // carried it.
    server.replyBody("y", 200, "Set-Cookie: gone=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n");
    server.replyBody("z");
    server.replyBody("w");
    EXPECT_TRUE(get("/a.aspx").ok);
    EXPECT_TRUE(get("/soft/c.aspx").ok);
    EXPECT_TRUE(get("/softer").ok);
    EXPECT_TRUE(fetch(channel(), "http://localhost:" + std::to_string(server.port()) + "/").ok);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0], head("/a.aspx", host()));
    // The cookie with the longer path, deep=2, is listed first.
    EXPECT_EQ(requests[1], head("/soft/b.aspx", host(), "deep=2; a=1; old=5"));
    EXPECT_EQ(requests[2], head("/soft/c.aspx", host(), "deep=2; a=1; old=5; gone=6"));
    // "/soft" does not path-match "/softer", so deep=2 is left out, and gone has already expired.
    EXPECT_EQ(requests[3], head("/softer", host(), "a=1; old=5"));
    // Cookies of 127.0.0.1 are not handed to another host name.
    EXPECT_EQ(requests[4], head("/", "localhost:" + std::to_string(server.port())));
}

// ---- Host names ------------------------------------------------------------

TEST_F(Channel, NamedHostIsLookedUpAndItsAddressesUsedAgain)
{
    // Runs once with caching and once with a zero time to live, which disables it; both runs must
    // resolve the host name and reach the server twice.
    for (const auto ttl : {std::chrono::milliseconds(60'000), std::chrono::milliseconds(0)}) {
        limits.hostCacheTtl = ttl;
        channel_ = std::make_unique<RequestChannel>(limits);
        server.replyBody("one");
        server.replyBody("two");
        const std::string base = "http://localhost:" + std::to_string(server.port());
        EXPECT_EQ(fetch(channel(), base + "/1").text, "one");
        EXPECT_EQ(fetch(channel(), base + "/2").text, "two");
    }
}

// ---- One at a time ---------------------------------------------------------

TEST_F(Channel, RunsRequestsOneAfterTheOtherInOrder)
{
    // Atomic because the script runs on the server's thread while the test reads the value.
    std::atomic<std::size_t> connectionsWhileFirstWaited{0};
    server.script([&](ScriptedConnection& c) {
        c.readRequest();
        // A channel that did not wait would connect again meanwhile.
        c.pause(std::chrono::milliseconds(150));
        connectionsWhileFirstWaited = server.connectionCount();
        c.send(ScriptedServer::response("first"));
        c.close();
    });
    server.replyBody("second");
    server.replyBody("third");

    QObject context;
    std::vector<std::string> results;
    QEventLoop loop;
    for (const char* path : {"/1", "/2", "/3"}) {
        channel().RequestText(bytes(server.base() + path), &context, [&](const RequestResult& r) {
            results.push_back(r.text.toStdString());
            if (results.size() == 3) loop.quit();
        });
    }
    // Counts requests queued or under way, including those not yet started.
    EXPECT_EQ(channel().pending(), 3);
    QTimer::singleShot(kResultDeadline, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(results, (std::vector<std::string>{"first", "second", "third"}));
    // While the first answer was held back for 150 ms, no second connection appeared, so the
    // requests ran one after another.
    EXPECT_EQ(connectionsWhileFirstWaited.load(), 1u);
    ASSERT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(ScriptedServer::targetOf(server.requests()[1]), "/2");
    EXPECT_EQ(ScriptedServer::targetOf(server.requests()[2]), "/3");
    EXPECT_EQ(channel().pending(), 0);
}

// A parse step runs off the caller's thread on the decoded answer only; what
// it throws comes back to the caller's thread, and a failure skips it.
TEST_F(Channel, ParsesAnswersOnTheNetworkThread)
{
    // The three answers exercise a normal parse, a parse step that throws, and a failing status
    // that skips parsing.
    server.replyBody("a|b|c");
    server.replyBody("throw");
    server.reply("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1\r\n\r\nx");

    struct Got {
        RequestResult result;
        std::optional<qsizetype> parts;
        std::string thrown;
    };
    QObject context;
    std::vector<Got> got;
    std::vector<bool> parsedOnCallerThread;
    int parseCalls = 0;
    QEventLoop loop;
    for (const char* path : {"/1", "/2", "/3"}) {
        channel().RequestParsed<qsizetype>(
            bytes(server.base() + path), &context,
            [&](const QString& text) {
                // Runs on the network thread while the caller waits in its loop.
                ++parseCalls;
                // Recorded rather than asserted here, because a failed assertion on the network
                // thread would be reported out of context.
                parsedOnCallerThread.push_back(QThread::currentThread() == context.thread());
                if (text == u"throw") throw std::runtime_error("bad answer");
                return text.split(u'|').size();
            },
            [&](const RequestResult& r, ParsedAnswer<qsizetype>& answer) {
                // The result callback, by contrast, runs on the context's thread.
                EXPECT_EQ(QThread::currentThread(), context.thread());
                Got g{r, {}, {}};
                try {
                    // take() hands over the parsed value or rethrows on this thread what the parse
                    // step threw.
                    if (r.ok) g.parts = answer.take();
                } catch (const std::runtime_error& e) {
                    g.thrown = e.what();
                }
                got.push_back(std::move(g));
                if (got.size() == 3) loop.quit();
            });
    }
    QTimer::singleShot(kResultDeadline, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(parseCalls, 2);
    EXPECT_EQ(parsedOnCallerThread, (std::vector<bool>{false, false}));
    EXPECT_TRUE(got[0].result.ok);
    EXPECT_EQ(got[0].parts, qsizetype(3));
    // When a parse step is given, the decoded text is not also delivered in the result.
    EXPECT_TRUE(got[0].result.text.isEmpty());
    EXPECT_TRUE(got[1].result.ok);
    EXPECT_EQ(got[1].thrown, "bad answer");
    EXPECT_FALSE(got[2].result.ok);
    EXPECT_EQ(got[2].result.reason, FailureReason::HttpStatus);
    EXPECT_FALSE(got[2].parts.has_value());
}

TEST_F(Channel, DropsTheResultWhenTheContextIsGone)
{
    server.replyBody("late");
    server.replyBody("on time");
    bool called = false;
    {
        // The context is destroyed right after queuing; the following get ensures the first
        // request has completed before checking that its callback never ran.
        QObject context;
        channel().RequestText(bytes(server.base() + "/1"), &context, [&](const RequestResult&) { called = true; });
    }
    EXPECT_EQ(get("/2").text, "on time");
    drainEvents();
    EXPECT_FALSE(called);
}

TEST_F(Channel, DestroyingWithRequestsUnderWayEndsCleanly)
{
    // Holds the first request unanswered, so one request is in flight and two are queued when the
    // channel is destroyed; no callback runs and the queued requests are never sent.
    server.script([](ScriptedConnection& c) {
        c.readRequest();
        c.pause(std::chrono::seconds(20));
    });
    QObject context;
    int calls = 0;
    for (int i = 0; i < 3; ++i)
        channel().RequestText(bytes(server.base() + "/wait"), &context, [&](const RequestResult&) { ++calls; });
    ASSERT_TRUE(server.waitForRequests(1));
    channel_.reset();
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(server.requestCount(), 1u);

    // Also while results are already on their way to the caller.
    server.replyBody("a");
    channel().RequestText(bytes(server.base() + "/a"), &context, [&](const RequestResult&) { ++calls; });
    // Without running the event loop, so the result is still queued for us.
    const auto deadline = std::chrono::steady_clock::now() + kResultDeadline;
    // Polls without running the event loop until the channel has finished, leaving the result
    // queued for the caller's thread; destroying the channel must discard it.
    while (channel().pending() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(channel().pending(), 0);
    channel_.reset();
    drainEvents();
    EXPECT_EQ(calls, 0);
}

// ---- https -----------------------------------------------------------------

class Https : public Channel {
protected:
    TlsScriptedServer tls;
    std::string tlsHost() const { return "127.0.0.1:" + std::to_string(tls.port()); }
    // Adds the test authority's certificate to the channel's trust, in addition to its defaults;
    // it must be called before channel().
    void trustTestAuthority() { limits.extraCaFile = QString::fromStdString(tls.caFile()); }
};

// The connection is made, but the handshake fails before any request bytes are sent.
TEST_F(Https, RefusesACertificateItDoesNotTrust)
{
    tls.reply(ScriptedServer::response("secret"));
    EXPECT_EQ(fetch(channel(), tls.base() + "/").reason, FailureReason::Tls);
    EXPECT_EQ(tls.connectionCount(), 1u);
    EXPECT_TRUE(tls.requests().empty());
}

TEST_F(Https, RefusesATrustedCertificateForAnotherName)
{
    // A certificate from a trusted authority whose name does not match the host connected to is
    // still refused.
    TlsScriptedServer elsewhere("DNS:service.example");
    limits.extraCaFile = QString::fromStdString(elsewhere.caFile());
    elsewhere.reply(ScriptedServer::response("secret"));
    EXPECT_EQ(fetch(channel(), elsewhere.base() + "/").reason, FailureReason::Tls);
    EXPECT_EQ(elsewhere.connectionCount(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
}

// Upgrading from http to https is followed. The Secure cookie set over TLS goes back only over
// TLS, and a host-only cookie applies to every port of the same host.
TEST_F(Https, FollowsUpFromHttpAndKeepsSecureCookiesThere)
{
    trustTestAuthority();
    server.reply(redirectTo(tls.base() + "/s?x=1"));
    tls.reply(ScriptedServer::response(
        "over tls", 200, "Set-Cookie: sec=1; Secure; Path=/\r\nSet-Cookie: plain=2; Path=/\r\n"));
    tls.reply(ScriptedServer::response("again"));
    server.replyBody("plain");

    const RequestResult r = get("/start");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "over tls");
    EXPECT_EQ(fetch(channel(), tls.base() + "/t").text, "again");
    EXPECT_TRUE(get("/p").ok);

    const auto secure = tls.requests();
    ASSERT_EQ(secure.size(), 2u);
    EXPECT_EQ(secure[0], head("/s?x=1", tlsHost()));
    EXPECT_EQ(secure[1], head("/t", tlsHost(), "sec=1; plain=2"));
    // Host-only cookies of 127.0.0.1 go to any port of it, but the secure one not over http.
    EXPECT_EQ(server.requests().back(), head("/p", host(), "plain=2"));
}

// A redirection from https to http is refused without ever contacting the plain server.
TEST_F(Https, NeverFollowsDownToHttp)
{
    trustTestAuthority();
    tls.reply(redirectTo(server.base() + "/plain"));
    EXPECT_EQ(fetch(channel(), tls.base() + "/").reason, FailureReason::Redirect);
    EXPECT_EQ(server.connectionCount(), 0u);
}

} // namespace
} // namespace pemvaro
