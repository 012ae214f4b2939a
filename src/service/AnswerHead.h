#pragma once

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The head of an answer as the channel receives it: status and header lines
// framed by the channel itself, then parsed by Beast. No sockets here, so
// the same code can be driven by tests and the fuzzer with plain bytes.
namespace pemvaro::answerhead {

struct Limits {
    std::size_t maxLineLength = 16'384;
    // All status and header lines of one answer together.
    std::size_t maxHeaderSize = 1024 * 1024;
};

// Collects one status line and its header lines through the empty line out
// of the bytes read so far. Lines may end in LF or CR LF; the head it gives
// ends every line in CR LF, the form the parser wants. Feed it the whole
// unconsumed input each time more has arrived.
class Framer {
public:
    enum class Step { NeedMore, Done, Failed };

    explicit Framer(const Limits& limits)
        : limits_(limits)
    {}

    // `received` starts where the previous head ended and holds everything
    // read since; it only ever grows between calls.
    Step next(std::string_view received);

    // Once Done: the head, and how many bytes of the input it took (the body
    // starts after them).
    const std::string& head() const { return head_; }
    std::size_t consumed() const { return lineStart_; }

private:
    Limits limits_;
    std::string head_;
    std::size_t lineStart_ = 0;
    std::size_t skipped_ = 0; // empty lines before the status line
};

using HeadParser = boost::beast::http::response_parser<boost::beast::http::empty_body>;

// Parses a framed head into `parser` (freshly made); false when Beast
// refuses it or it is not exactly one head. The length a head announces is
// not judged here: the parser is left without a body limit.
bool parse(const std::string& head, HeadParser& parser);

} // namespace pemvaro::answerhead
