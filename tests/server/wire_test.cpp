// What only the real binary shows: the HTTP framing of answers, requests
// that are not valid HTTP, pipelining, the access log and the way it stops.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <thread>

#include <string>
#include <string_view>
#include <vector>

#include "fixture.h"

namespace pemvaro::server::test {
namespace {

const std::string kCode = "123456789012";
const std::string kGbkPassword = "\xC3\xDC\xC2\xEB"; // 密码
const std::string kZhangSan = "%E5%BC%A0%E4%B8%89"; // 张三

using WireTest = ServerTest;

TEST_F(WireTest, AnswersCarryTypeLengthAndLocation)
{
    const struct {
        std::string target;
        int status;
        std::string type;
    } cases[] = {
        {"/softconn.aspx?action=checklog", 200, "text/plain; charset=utf-8"},
        {"/softconn.aspx?action=getlist&code=" + kCode + "&page=1", 200, "text/plain; charset=utf-8"},
        {"/", 200, "text/html; charset=utf-8"},
        {"/ly.aspx", 200, "text/html; charset=utf-8"},
        {"/jfgift.aspx", 200, "text/html; charset=utf-8"},
        {"/malllistsoft.aspx?kind=&code=" + kCode, 200, "text/html; charset=utf-8"},
        {"/softconn.aspx?action=nosuch", 400, "text/plain; charset=utf-8"},
        {"/nosuch.aspx", 404, "text/plain; charset=utf-8"},
    };
    for (const auto& c : cases) {
        const auto a = server->get(c.target);
        EXPECT_EQ(a.status, c.status) << c.target;
        EXPECT_EQ(a.headers.at("content-type"), c.type) << c.target;
        EXPECT_EQ(a.headers.at("content-length"), std::to_string(a.body.size())) << c.target;
        EXPECT_FALSE(a.body.empty()) << c.target;
    }
    const auto go = server->get("/go?item=520001&code=" + kCode);
    EXPECT_EQ(go.status, 302);
    EXPECT_EQ(go.headers.at("location").rfind("https://item.taobao.com/item.htm?id=520001", 0), 0u);
}

TEST_F(WireTest, RequestsThatAreNotValidHttpAreRefused)
{
    const std::string c = "&code=" + kCode;
    const std::string host = "Host: 127.0.0.1\r\n";
    const struct {
        std::string request;
        std::string status_line;
    } raw_cases[] = {
        {"POST /softconn.aspx?action=checklog HTTP/1.1\r\n" + host + "Connection: close\r\nContent-Length: 0\r\n\r\n",
            "HTTP/1.1 405"},
        // A blank inside an unencoded password breaks the request line.
        {"GET /softconn.aspx?action=reg" + c + "&username=eve&password=a b HTTP/1.1\r\n" + host + "\r\n",
            "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(10000, 'a') + "\r\n\r\n", "HTTP/1.1 431"},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 431"},
        {"POST / HTTP/1.1\r\n" + host + "Content-Length: 100000\r\n\r\n", "HTTP/1.1 400"},
        {"GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", "HTTP/1.1 400"},
        {"HELLO\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const auto& k : raw_cases)
        EXPECT_EQ(server->raw(k.request).substr(0, k.status_line.size()), k.status_line) << k.request.substr(0, 60);
}

TEST_F(WireTest, LogShowsActionsButNoValues)
{
    const std::string reg = "action=reg&code=" + kCode + "&username=" + kZhangSan + "&password=";
    EXPECT_EQ(body(reg + kGbkPassword), "0");
    EXPECT_EQ(body("action=login&code=555&username=" + kZhangSan + "&password=" + kGbkPassword).rfind("10|^", 0), 0u);
    // The log is written in batches, yet reaches the file while the service
    // runs on, without another request to push it out.
    std::string log;
    for (int i = 0; i < 100 && log.find("action=login") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        log = server->log();
    }
    EXPECT_NE(log.find("action=login"), std::string::npos);
    // When, from where, what, how it ended, how long it took, and the code
    // by its last four characters only. The last answers are in the log once
    // the service has stopped.
    EXPECT_EQ(body("action=gettxlist&code=" + kCode), "0");
    EXPECT_EQ(server->stop(), 0);
    log = server->log();
    server.reset();
    const auto lines = split(log, '\n');
    ASSERT_GE(lines.size(), 2u);
    const auto fields = split(lines[lines.size() - 2], ' ');
    ASSERT_EQ(fields.size(), 6u) << lines[lines.size() - 2];
    EXPECT_EQ(fields[0].size(), std::string("2026-01-02T03:04:05.678Z").size()) << fields[0];
    EXPECT_EQ(fields[0].back(), 'Z');
    EXPECT_EQ(fields[1], "127.0.0.1");
    EXPECT_EQ(fields[2], "action=gettxlist");
    EXPECT_EQ(fields[3], "200");
    EXPECT_EQ(fields[4].substr(fields[4].size() - 2), "ms");
    EXPECT_EQ(fields[5], "…9012");
    for (const auto& secret : {std::string("密码"), kGbkPassword, std::string("password"), kZhangSan, kCode})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// A peer that sends many requests at once and takes the answers slowly
// through a small window gets every answer whole and in order, whether an
// answer went out at once or had to wait for the peer.
TEST_F(WireTest, PipelinedRequestsReadSlowlyAllArriveInOrder)
{
    namespace net = boost::asio;
    constexpr int kRequests = 2000;
    std::string requests;
    for (int i = 0; i < kRequests; ++i)
        requests += std::string("GET /malllistsoft.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
            (i + 1 == kRequests ? "Connection: close\r\n" : "") + "\r\n";
    net::io_context ioc;
    net::ip::tcp::socket socket(ioc);
    socket.open(net::ip::tcp::v4());
    socket.set_option(net::socket_base::receive_buffer_size(4096));
    socket.connect({net::ip::make_address("127.0.0.1"), server->port()});
    // Everything is sent before a byte is read, and then read in small pieces.
    net::write(socket, net::buffer(requests));
    std::string answers;
    boost::system::error_code ec;
    char piece[256];
    for (std::size_t n; (n = socket.read_some(net::buffer(piece), ec)) > 0 || !ec;) answers.append(piece, n);
    EXPECT_EQ(ec, net::error::eof);

    const std::string one = server->get("/malllistsoft.aspx").body;
    ASSERT_FALSE(one.empty());
    int count = 0;
    for (std::size_t at = 0; (at = answers.find("HTTP/1.1 200 OK\r\n", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, kRequests);
    // All alike but the last, which says it closes.
    const auto close = answers.rfind("Connection: close\r\n");
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ((answers.size() - std::string_view("Connection: close\r\n").size()) % count, 0u);
    EXPECT_NE(answers.rfind(one), std::string::npos);
}

TEST_F(WireTest, StopsCleanlyWithIdleConnectionsOpen)
{
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket idle(ioc);
    idle.connect({boost::asio::ip::make_address("127.0.0.1"), server->port()});
    EXPECT_EQ(server->stop(), 0);
    server.reset();
}

// The affiliate settings given once to serve are kept with the database.
TEST_F(WireTest, AffiliateSettingsAreKeptWithTheDatabase)
{
    EXPECT_EQ(server->stop(), 0);
    server.emplace(dir,
        std::vector<std::string>{"--affiliate-id", "mm_9_8_7", "--item-template",
            "https://s.click.example/t?i={item}&a={affiliate}&s={click}"});
    EXPECT_EQ(server->get("/go?item=520001&code=" + kCode).headers.at("location"),
        "https://s.click.example/t?i=520001&a=mm_9_8_7&s=1");
    EXPECT_EQ(server->stop(), 0);
    server.emplace(dir);
    EXPECT_EQ(server->get("/go?item=520002&code=" + kCode).headers.at("location"),
        "https://s.click.example/t?i=520002&a=mm_9_8_7&s=2");
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--affiliate-id", "a&b"},
             std::vector<std::string>{"--item-template", "https://x.example/?no=item"}}) {
        std::vector<std::string> args{"serve", "--db", dir.db(), "--listen", "127.0.0.1:0"};
        args.insert(args.end(), bad.begin(), bad.end());
        EXPECT_EQ(cmd(args).exit_code, 2) << bad[0];
    }
}

} // namespace
} // namespace pemvaro::server::test
