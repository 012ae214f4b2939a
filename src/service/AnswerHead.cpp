#include "AnswerHead.h"

#include <boost/asio/buffer.hpp>

#include <limits>

namespace pemvaro::answerhead {

Framer::Step Framer::next(std::string_view received)
{
    for (;;) {
        const auto newline = received.find('\n', lineStart_);
        if (newline == std::string_view::npos) {
            std::size_t partial = received.size() - lineStart_;
            if (partial > limits_.maxLineLength + 1) return Step::Failed;
            // A CR at the very end may be the first half of the line's end,
            // which costs the head nothing; counting it would make the
            // outcome depend on where a read happened to stop.
            if (partial > 0 && received.back() == '\r') --partial;
            if (skipped_ + head_.size() + partial > limits_.maxHeaderSize) return Step::Failed;
            return Step::NeedMore;
        }
        std::string_view line = received.substr(lineStart_, newline - lineStart_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.size() > limits_.maxLineLength) return Step::Failed;
        lineStart_ = newline + 1;
        if (line.empty()) {
            if (head_.empty()) {
                // Stray empty lines before the status line stay in the
                // buffer until the head is done, so they count towards its
                // limit: endless blank lines must not grow it without end.
                skipped_ = lineStart_;
                if (skipped_ > limits_.maxHeaderSize) return Step::Failed;
                continue;
            }
            head_ += "\r\n";
            return Step::Done;
        }
        // "HTTP/1.1 200" without a reason phrase gets a blank for one.
        const bool bareStatus = head_.empty() && line.size() == 12 && line.starts_with("HTTP/");
        head_ += line;
        head_ += bareStatus ? " \r\n" : "\r\n";
        if (skipped_ + head_.size() > limits_.maxHeaderSize) return Step::Failed;
    }
}

bool parse(const std::string& head, HeadParser& parser)
{
    parser.header_limit(static_cast<std::uint32_t>(head.size() + 1));
    // The body's limit is the channel's to set once the head is read;
    // Beast's own default (8 MiB) would refuse a larger announced length
    // here. (No limit at all is no choice: this Beast takes any announced
    // length for one over "none".)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    parser.eager(false);
    boost::system::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(head), ec);
    return !ec && used == head.size() && parser.is_header_done();
}

} // namespace pemvaro::answerhead
