// The bytes of an answer as the channel receives them: the head framed by
// answerhead::Framer (LF or CR LF, line and head limits) and parsed by Beast,
// interim 100 answers skipped, then a 2xx body read by Beast the way the
// channel reads it. The same bytes are framed once whole and once in pieces
// of fuzzer-chosen sizes: how the service's bytes happen to be cut into reads
// must not change the outcome.
//
// Input: byte 0 picks the limits (the channel's own, or small ones so that
// they are reachable), byte 1 seeds the read sizes, the rest is the wire.
#include "FuzzCheck.h"
#include "service/AnswerHead.h"
#include "service/CookieJar.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http = boost::beast::http;
namespace answerhead = pemvaro::answerhead;

namespace {

struct Framed {
    answerhead::Framer::Step step = answerhead::Framer::Step::NeedMore;
    std::string head;
    std::size_t consumed = 0;
};

// Read sizes from 1 to 64 (or whole 4096-byte reads, as the channel asks
// for), from a small generator.
class Reads {
public:
    explicit Reads(std::uint8_t seed)
        : state_(seed * 2654435761u + 1)
        , big_(seed == 0)
    {}
    std::size_t next()
    {
        if (big_) return 4096;
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 16) % 64;
    }

private:
    std::uint32_t state_;
    bool big_;
};

Framed frameWhole(std::string_view wire, const answerhead::Limits& limits)
{
    answerhead::Framer framer(limits);
    Framed out;
    out.step = framer.next(wire);
    if (out.step == answerhead::Framer::Step::Done) {
        out.head = framer.head();
        out.consumed = framer.consumed();
    }
    return out;
}

Framed framePieces(std::string_view wire, const answerhead::Limits& limits, Reads& reads)
{
    answerhead::Framer framer(limits);
    Framed out;
    std::size_t have = 0;
    for (;;) {
        have = std::min(wire.size(), have + reads.next());
        out.step = framer.next(wire.substr(0, have));
        // While it waits for more, the channel holds what it was given: never
        // more than a head may be long (and a CR whose LF is still to come).
        if (out.step == answerhead::Framer::Step::NeedMore) FUZZ_CHECK(have <= limits.maxHeaderSize + 1);
        if (out.step != answerhead::Framer::Step::NeedMore || have == wire.size()) break;
    }
    if (out.step == answerhead::Framer::Step::Done) {
        out.head = framer.head();
        out.consumed = framer.consumed();
    }
    return out;
}

// The head as it should come out of the framer, worked out line by line.
void checkHead(std::string_view wire, const Framed& framed, const answerhead::Limits& limits)
{
    FUZZ_CHECK(framed.consumed > 0 && framed.consumed <= wire.size());
    FUZZ_CHECK(wire[framed.consumed - 1] == '\n');
    std::string expected;
    std::size_t start = 0;
    while (start < framed.consumed) {
        const std::size_t end = wire.find('\n', start);
        std::string_view line = wire.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        FUZZ_CHECK(line.size() <= limits.maxLineLength);
        start = end + 1;
        if (line.empty() && expected.empty()) continue;
        FUZZ_CHECK(!line.empty() || start == framed.consumed);
        expected += line;
        if (expected.size() == line.size() && line.size() == 12 && line.starts_with("HTTP/")) expected += ' ';
        expected += "\r\n";
    }
    FUZZ_CHECK(framed.head == expected);
    FUZZ_CHECK(framed.head.ends_with("\r\n\r\n"));
    FUZZ_CHECK(framed.head.size() <= limits.maxHeaderSize + 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    answerhead::Limits limits;
    std::size_t maxBody = 64 * 1024 * 1024;
    if (data[0] != 0) {
        limits.maxLineLength = 4 + data[0] % 61;
        limits.maxHeaderSize = 16 + data[0] * 2u;
        maxBody = data[0];
    }
    Reads reads(data[1]);
    std::string_view wire(reinterpret_cast<const char*>(data + 2), size - 2);

    // Interim answers first; a handful is plenty.
    for (int round = 0; round < 8; ++round) {
        const Framed whole = frameWhole(wire, limits);
        const Framed pieces = framePieces(wire, limits, reads);
        FUZZ_CHECK(whole.step == pieces.step);
        FUZZ_CHECK(whole.head == pieces.head && whole.consumed == pieces.consumed);
        if (whole.step != answerhead::Framer::Step::Done) return 0;
        checkHead(wire, whole, limits);

        answerhead::HeadParser header;
        if (!answerhead::parse(whole.head, header)) return 0;
        wire.remove_prefix(whole.consumed);
        const unsigned status = header.get().result_int();
        // Three digits; "020" passes Beast and then fails as not 2xx.
        FUZZ_CHECK(status <= 999);
        // Every field value, Set-Cookie included, later lands in a request
        // line or the jar: no line breaks or NULs may come through.
        pemvaro::CookieJar jar;
        for (const auto& field : header.get()) {
            const auto value = field.value();
            FUZZ_CHECK(std::string_view(value.data(), value.size()).find_first_of(std::string_view("\r\n\0", 3)) ==
                std::string_view::npos);
            if (boost::beast::iequals(field.name_string(), "Set-Cookie"))
                jar.store(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())), "example.com", "/");
        }
        const QByteArray cookies = jar.headerFor("example.com", "/", false);
        FUZZ_CHECK(!cookies.contains('\r') && !cookies.contains('\n') && !cookies.contains('\0'));
        if (status == 100) continue;
        if (status / 100 != 2) return 0;

        // How the body is framed is the parser's reading of the head (with
        // several Transfer-Encoding fields the message's own chunked() looks
        // at the first, the parser at the last); the channel's use of the
        // message's view only matters with a Content-Length, which Beast
        // never lets come with chunked.
        const bool chunked = header.chunked();
        FUZZ_CHECK(!(chunked && header.content_length()));
        const bool hasLength = header.get().has_content_length();
        const boost::optional<std::uint64_t> length = header.content_length();
        if (hasLength && header.content_length() && *header.content_length() > maxBody) return 0;
        http::response_parser<http::string_body> body(std::move(header));
        body.body_limit(maxBody);
        std::string buffer;
        std::size_t fed = 0;
        bool failed = false;
        bool cutShort = false;
        while (!body.is_done()) {
            boost::system::error_code ec;
            const std::size_t used = body.put(boost::asio::buffer(buffer), ec);
            FUZZ_CHECK(used <= buffer.size());
            buffer.erase(0, used);
            if (ec == http::error::need_more || (!ec && used == 0)) {
                if (fed < wire.size()) {
                    const std::size_t n = std::min(wire.size() - fed, reads.next());
                    buffer.append(wire.substr(fed, n));
                    fed += n;
                    continue;
                }
                // The service closed the connection.
                ec = {};
                body.put_eof(ec);
                if (ec == http::error::partial_message && hasLength && !chunked)
                    cutShort = true;
                else if (ec)
                    failed = true;
                break;
            }
            if (ec) {
                failed = true;
                break;
            }
        }
        if (failed) return 0;
        const std::string& text = body.get().body();
        FUZZ_CHECK(text.size() <= maxBody);
        if (status == 204) {
            // No body whatever the head announces.
            FUZZ_CHECK(text.empty());
        } else if (hasLength && !chunked && length) {
            // Exactly the announced length, or less when the service closed early.
            FUZZ_CHECK(cutShort ? text.size() < *length : text.size() == *length);
            FUZZ_CHECK(text == std::string(wire.substr(0, text.size())));
        }
        if (!chunked && !hasLength && status != 204) {
            // Until the connection closes: everything after the head.
            FUZZ_CHECK(text == std::string(wire));
        }
        return 0;
    }
    return 0;
}
