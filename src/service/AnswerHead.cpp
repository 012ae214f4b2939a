#include "AnswerHead.h"

#include <boost/asio/buffer.hpp>

namespace pemvaro::answerhead {

Framer::Step Framer::next(std::string_view received)
{
    for (;;) {
        const auto newline = received.find('\n', lineStart_);
        if (newline == std::string_view::npos) {
            const std::size_t partial = received.size() - lineStart_;
            if (partial > limits_.maxLineLength + 1 || head_.size() + partial > limits_.maxHeaderSize)
                return Step::Failed;
            return Step::NeedMore;
        }
        std::string_view line = received.substr(lineStart_, newline - lineStart_);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > limits_.maxLineLength)
            return Step::Failed;
        lineStart_ = newline + 1;
        if (line.empty()) {
            if (head_.empty())
                continue; // stray empty lines before the status line
            head_ += "\r\n";
            return Step::Done;
        }
        if (head_.empty() && line.size() == 12 && line.starts_with("HTTP/")) {
            // "HTTP/1.1 200" without a reason phrase.
            head_ += line;
            head_ += " \r\n";
            continue;
        }
        head_ += line;
        head_ += "\r\n";
        if (head_.size() > limits_.maxHeaderSize)
            return Step::Failed;
    }
}

bool parse(const std::string& head, HeadParser& parser)
{
    parser.header_limit(static_cast<std::uint32_t>(head.size() + 1));
    parser.eager(false);
    boost::system::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(head), ec);
    return !ec && used == head.size() && parser.is_header_done();
}

} // namespace pemvaro::answerhead
