// The request head and answer head of every exchange, held against what
// Boost.Beast's own parser and serializer make of the same bytes: peers
// must not see a difference.
#include <gtest/gtest.h>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "http_wire.h"

namespace pemvaro::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// The answer as Beast writes it from a response message.
std::string beast_answer(const Response& r, unsigned version, bool keep_alive)
{
    // Builds the reference answer from the same fields append_head uses: Server, Content-Type,
    // Cache-Control: no-store, an optional Location, then the extra headers.
    http::response<http::string_body> res;
    res.version(version);
    res.result(static_cast<http::status>(r.status));
    res.set(http::field::server, "pemvaro-server");
    res.set(http::field::content_type, std::string(r.content_type));
    res.set(http::field::cache_control, "no-store");
    if (!r.location.empty()) res.set(http::field::location, r.location);
    for (const auto& [name, value] : r.headers) res.set(name, value);
    res.body() = r.body;
    // keep_alive comes before prepare_payload, so Beast adds a Connection header where the
    // version's default differs and sets Content-Length from the body.
    res.keep_alive(keep_alive);
    res.prepare_payload();
    std::ostringstream out;
    out << res;
    return out.str();
}

TEST(AnswerHead, IsWhatBeastWritesForTheSameAnswer)
{
    std::vector<Response> answers;
    // A default Response, for the plain 200 case.
    answers.emplace_back(); // 200, no body
    Response list;
    // The non-ASCII body checks that Content-Length counts bytes, not characters.
    list.body = "韩版连衣裙,5%,3.5,1|1";
    answers.push_back(list);
    Response page;
    page.content_type = "text/html; charset=utf-8";
    page.body = "<p>x</p>";
    page.headers = {{"Referrer-Policy", "no-referrer"}, {"Content-Security-Policy", "default-src 'none'"}};
    answers.push_back(page);
    Response go;
    go.status = 302;
    go.location = "https://item.taobao.com/item.htm?id=1&pid=&sub=2";
    go.body = "Found";
    answers.push_back(go);
    for (int status : {400, 404, 405, 429, 431, 500, 503}) {
        Response refused;
        refused.status = status;
        refused.body = "refused\n";
        answers.push_back(refused);
    }
    for (const auto& r : answers) {
        // Eleven answers, two versions and two connection modes give 44 comparisons.
        for (unsigned version : {10u, 11u}) {
            for (bool keep_alive : {false, true}) {
                std::string ours;
                // append_head writes only the head, so the body is appended to compare the whole
                // answer byte for byte.
                append_head(ours, r, version, keep_alive);
                ours += r.body;
                EXPECT_EQ(ours, beast_answer(r, version, keep_alive))
                    << r.status << " HTTP " << version << (keep_alive ? " keep-alive" : " close");
            }
        }
    }
}

// What a server reads from a request head, by either parser.
struct Read {
    beast::error_code ec;
    bool done = false;
    std::string method;
    std::string target;
    unsigned version = 0;
    bool keep_alive = false;
    bool transfer_encoding = false;
};

// Feeds the bytes as the server's read does, until the head is complete.
template <class Parser> beast::error_code feed(Parser& p, std::string_view bytes)
{
    // Both parsers get the same 8 KiB head limit, so the 10000-byte header and the 9000-byte
    // target must fail the same way.
    p.header_limit(8 * 1024);
    beast::error_code ec;
    // Feeding stops once the head is done, so a body such as "hello" is never passed in; done then
    // reports whether the parser also counts the message complete.
    while (!ec && !p.is_header_done() && !bytes.empty()) {
        const std::size_t used = p.put(boost::asio::buffer(bytes.data(), bytes.size()), ec);
        // A call that takes no bytes and reports no error cannot progress, so the loop stops
        // instead of spinning.
        if (used == 0 && !ec) break;
        bytes.remove_prefix(used);
    }
    return ec;
}

Read ours(std::string_view bytes)
{
    Read r;
    std::string method;
    std::string target;
    // RequestHead writes the method and target it reads into these two strings.
    RequestHead head(method, target);
    r.ec = feed(head, bytes);
    // A request in error is answered without them.
    if (r.ec) return r;
    r.method = method;
    r.target = target;
    r.done = head.is_done();
    r.version = head.version();
    r.keep_alive = head.keeps_alive();
    r.transfer_encoding = head.has_transfer_encoding();
    return r;
}

Read beasts(std::string_view bytes)
{
    Read r;
    http::request_parser<http::empty_body> parser;
    r.ec = feed(parser, bytes);
    if (r.ec) return r;
    const auto& req = parser.get();
    r.done = parser.is_done();
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    r.version = req.version();
    r.keep_alive = req.keep_alive();
    // Counts any Transfer-Encoding field, whatever its value, so both chunked and identity set the
    // flag.
    r.transfer_encoding = req.find(http::field::transfer_encoding) != req.end();
    return r;
}

TEST(RequestHead, ReadsWhatBeastsParserReads)
{
    const std::string host = "Host: 127.0.0.1:8080\r\n";
    const std::string list = "GET /softconn.aspx?action=getlist&code=123456789012&page=1 ";
    // The cases cover the keep-alive default of each version, Connection tokens in any case or
    // alongside others, repeated Connection headers, heads just under and over the limit, request
    // bodies, an unknown method, a malformed start line and a header with no colon.
    const std::string requests[] = {
        list + "HTTP/1.1\r\n" + host + "\r\n",
        list + "HTTP/1.0\r\n\r\n",
        list + "HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
        list + "HTTP/1.0\r\nConnection: Keep-Alive, Upgrade\r\n\r\n",
        list + "HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n",
        list + "HTTP/1.1\r\n" + host + "connection: CLOSE\r\n\r\n",
        list + "HTTP/1.1\r\n" + host + "Connection: keep-alive\r\nConnection: close\r\n\r\n",
        list + "HTTP/1.0\r\nConnection: close\r\nConnection: keep-alive\r\n\r\n",
        list + "HTTP/1.1\r\n" + host + "Accept: */*\r\nUser-Agent: x\r\nX-Long: " + std::string(4000, 'v') + "\r\n\r\n",
        "GET /softconn.aspx?action=getlist HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
        "GET / HTTP/1.1\r\n" + host + "transfer-encoding: identity\r\n\r\n",
        "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello",
        "GET / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
        "POST /softconn.aspx?action=checklog HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
        "BREW /pot HTTP/1.1\r\n" + host + "\r\n",
        "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(10000, 'a') + "\r\n\r\n",
        "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
        "HELLO\r\n\r\n",
        "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
    };
    for (const auto& bytes : requests) {
        const Read a = ours(bytes);
        const Read b = beasts(bytes);
        // Failure messages show at most 80 bytes of the request, so the long cases stay readable.
        const std::string shown = bytes.substr(0, 80);
        EXPECT_EQ(a.ec, b.ec) << shown;
        EXPECT_EQ(a.done, b.done) << shown;
        EXPECT_EQ(a.method, b.method) << shown;
        EXPECT_EQ(a.target, b.target) << shown;
        EXPECT_EQ(a.version, b.version) << shown;
        EXPECT_EQ(a.keep_alive, b.keep_alive) << shown;
        EXPECT_EQ(a.transfer_encoding, b.transfer_encoding) << shown;
    }
}

} // namespace
} // namespace pemvaro::server
