// Framing of an answer head as the channel receives it, one read at a time.
#include "service/AnswerHead.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using pemvaro::answerhead::Framer;
using pemvaro::answerhead::Limits;
using Step = Framer::Step;

namespace {

struct Outcome {
    Step step;
    std::string head;
    std::size_t consumed;
};

// Feeds `wire` cut at the given offsets, the way reads hand it over.
Outcome frame(std::string_view wire, const Limits& limits, std::vector<std::size_t> cuts = {})
{
    cuts.push_back(wire.size());
    Framer framer(limits);
    Step step = Step::NeedMore;
    for (const std::size_t cut : cuts) {
        step = framer.next(wire.substr(0, cut));
        if (step != Step::NeedMore) break;
    }
    return {step, step == Step::Done ? framer.head() : std::string(), step == Step::Done ? framer.consumed() : 0};
}

} // namespace

TEST(AnswerHead, LineFeedsAndCrLfGiveTheSameHead)
{
    const Outcome lf = frame("HTTP/1.1 200 OK\nA: b\n\nbody", {});
    const Outcome crlf = frame("HTTP/1.1 200 OK\r\nA: b\r\n\r\nbody", {});
    ASSERT_EQ(lf.step, Step::Done);
    EXPECT_EQ(lf.head, "HTTP/1.1 200 OK\r\nA: b\r\n\r\n");
    EXPECT_EQ(crlf.head, lf.head);
    EXPECT_EQ(lf.consumed, 22u);
    EXPECT_EQ(crlf.consumed, 25u);
}

TEST(AnswerHead, StatusWithoutReasonGetsABlank)
{
    EXPECT_EQ(frame("\r\nHTTP/1.1 200\r\n\r\n", {}).head, "HTTP/1.1 200 \r\n\r\n");
}

TEST(AnswerHead, LineOverTheLimitFails)
{
    const Limits limits{8, 1024};
    EXPECT_EQ(frame("HTTP/1.1\r\n12345678\r\n\r\n", limits).step, Step::Done);
    EXPECT_EQ(frame("HTTP/1.1\r\n123456789\r\n\r\n", limits).step, Step::Failed);
    EXPECT_EQ(frame("HTTP/1.1\r\n1234567890", limits).step, Step::Failed);
}

// A head exactly at the limit whose closing CR and LF arrive in two reads
// used to fail: the lone CR was counted as a byte of the head.
TEST(AnswerHead, HeadAtTheLimitDoesNotDependOnWhereAReadEnds)
{
    const Limits limits{14, 36};
    const std::string wire = "HTTP/1.1 200\nA:bcdefghijklm\nB:c\n\r\nbody";
    const Outcome whole = frame(wire, limits);
    ASSERT_EQ(whole.step, Step::Done);
    EXPECT_EQ(whole.head.size(), 38u);
    for (std::size_t cut = 1; cut < wire.size(); ++cut) {
        const Outcome pieces = frame(wire, limits, {cut});
        EXPECT_EQ(pieces.step, Step::Done) << "cut after " << cut << " bytes";
        EXPECT_EQ(pieces.head, whole.head);
        EXPECT_EQ(pieces.consumed, whole.consumed);
    }
}

// Blank lines before the status line stay in the channel's buffer until the
// head is done; an endless run of them used to be read without end.
TEST(AnswerHead, BlankLinesBeforeTheStatusCountTowardsTheLimit)
{
    const Limits limits{16, 64};
    EXPECT_EQ(frame(std::string(10, '\n') + "HTTP/1.1 200 OK\r\n\r\n", limits).step, Step::Done);
    EXPECT_EQ(frame(std::string(65, '\n'), limits).step, Step::Failed);
    EXPECT_EQ(frame(std::string(40, '\n') + "HTTP/1.1 200 OK\r\nX-Filler: 1234\r\n\r\n", limits).step, Step::Failed);
}

// The length a head announces is judged by the channel against its own
// limit; the parser's default of 8 MiB once refused every larger answer.
TEST(AnswerHead, ParsesAHeadAnnouncingAnyLength)
{
    for (const char* length : {"0", "8388608", "8388609", "67108864", "18446744073709551615"}) {
        pemvaro::answerhead::HeadParser parser;
        EXPECT_TRUE(pemvaro::answerhead::parse(
            std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + length + "\r\n\r\n", parser))
            << length;
        EXPECT_EQ(std::to_string(*parser.content_length()), length);
    }
}
