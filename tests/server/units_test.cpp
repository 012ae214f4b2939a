// The parsing and formatting units, without a network or a database.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "money.h"
#include "order_report.h"
#include "password.h"
#include "query.h"
#include "rate_limits.h"
#include "text.h"

namespace pemvaro::server {
namespace {

// A '+' becomes a blank and hex digits of either case decode. Any '%' without two hex digits after
// it refuses the whole value instead of decoding part of it. Bytes above 0x7F pass through
// unchanged, and empty input gives empty output.
TEST(PercentDecode, DecodesOrRefusesWholeValue)
{
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"abc", "abc"}, {"a+b", "a b"}, {"%E5%bc%A0", "\xE5\xBC\xA0"}, {"%2B%26%3D", "+&="}, {"", ""},
        {"%", std::nullopt}, {"%4", std::nullopt}, {"ab%4", std::nullopt}, {"%G1", std::nullopt},
        {"%%41", std::nullopt}, {"\xD5\xC5", "\xD5\xC5"}, // raw code-page bytes pass through
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

// Empty input converts to empty output. A lone lead byte, 0xFF in lead position, or a trail byte
// of 0x20 after a lead each refuse the whole input.
TEST(GbkToUtf8, ConvertsValidAndRefusesInvalid)
{
    const struct {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"abc@x.com", "abc@x.com"}, {"\xD5\xC5\xC8\xFD", "张三"}, {"\xD6\xA7\xB8\xB6\xB1\xA6", "支付宝"}, {"", ""},
        {"\xD5", std::nullopt}, // cut-off double-byte character
        {"a\xFF\xFF", std::nullopt}, // 0xFF is no lead byte
        {"\x81\x20", std::nullopt}, // bad trail byte
    };
    for (const auto& c : cases) EXPECT_EQ(gbk_to_utf8(c.in), c.out) << c.in;
}

TEST(Utf8, StrictValidation)
{
    EXPECT_TRUE(valid_utf8("张三 abc"));
    EXPECT_TRUE(valid_utf8("\xF0\x9F\x98\x80"));
    // Each case must be rejected: a bad continuation byte, overlong forms, a surrogate, a lead
    // above F4 and a cut-off sequence.
    for (const std::string bad :
        {"\xC3\x28", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\xE5\xBC"})
        EXPECT_FALSE(valid_utf8(bad)) << bad;
}

TEST(AnswerField, SeparatorsCannotLeakIntoAnswers)
{
    EXPECT_EQ(answer_field("a,b|c^d"), "a，b｜c＾d");
    EXPECT_EQ(answer_field("x\ny\tz"), "x y z");
    EXPECT_EQ(answer_field("张三"), "张三");
}

// Each byte that cannot stand in a field, at every place of a text (its
// first and last byte, next to another one, among multi-byte characters),
// and appended after what the answer already holds.
TEST(AnswerField, EveryByteThatCannotStandIsReplacedWherever)
{
    const struct {
        char byte;
        std::string replaced;
    } specials[] = {
        {',', "，"}, {'|', "｜"}, {'^', "＾"}, {'\0', " "}, {'\x01', " "}, {'\x1F', " "}, {'\x7F', " "}, {'\r', " "}};
    // Insertion points step by byte, so the special byte also lands inside multi-byte characters.
    // The bytes around it must still come back unchanged, which means the replacement works byte
    // by byte without checking UTF-8.
    const std::string plain = "张三 abc 连衣裙 00099";
    for (const auto& s : specials) {
        // The bound is inclusive so the byte is also appended after the last byte. A count of 2
        // puts two specials side by side, and each must be replaced rather than merged.
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            for (std::size_t count : {1u, 2u}) {
                const std::string in = plain.substr(0, at) + std::string(count, s.byte) + plain.substr(at);
                // Both expectation and output start with "p|" to prove the function appends to
                // what the answer already holds.
                std::string want = "p|" + plain.substr(0, at);
                for (std::size_t i = 0; i < count; ++i) want += s.replaced;
                want += plain.substr(at);
                std::string out = "p|";
                append_answer_field(out, in);
                EXPECT_EQ(out, want) << "byte " << int(s.byte) << " at " << at;
            }
        }
    }
    // Bytes that may stand: all the rest of ASCII and every byte of UTF-8.
    for (int b = 0x20; b < 0x100; ++b) {
        const char c = static_cast<char>(b);
        // The separators and DEL are compared by b, because for b above 0x7F the char c may be
        // negative.
        if (c == ',' || c == '|' || c == '^' || b == 0x7F) continue;
        EXPECT_EQ(answer_field(std::string(3, c)), std::string(3, c)) << b;
        EXPECT_EQ(answer_field(std::string(17, c)), std::string(17, c)) << b;
    }
}

TEST(HtmlEscape, EscapesMarkup)
{
    EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
}

TEST(FindItemId, TakesIdOnlyAtParameterStart)
{
    // Only "id" or "itemid" at the start of a parameter counts, matched without regard to case. So
    // in "item.htm?uid=9&id=3" the result is 3, not 9. Empty, non-digit, zero and beyond-int64
    // values give no id.
    const struct {
        std::string link;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"http://item.taobao.com/item.htm?id=520001", 520001},
        {"https://detail.tmall.com/item.htm?spm=a.b&id=42&skuid=7", 42},
        {"http://item.taobao.com/item.htm?itemid=77", 77},
        {"ITEM.HTM?ID=5", 5},
        {"item.htm?uid=9&id=3", 3},
        {"item.htm?uid=9", std::nullopt},
        {"item.htm?id=", std::nullopt},
        {"item.htm?id=abc", std::nullopt},
        {"item.htm?id=0", std::nullopt},
        {"item.htm?id=99999999999999999999", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(find_item_id(c.link), c.id) << c.link;
}

TEST(ClientCode, LettersAndDigitsOnly)
{
    EXPECT_TRUE(valid_code("123456789012"));
    EXPECT_TRUE(valid_code("Ab9"));
    // Only ASCII letters and digits are accepted. A 33-character code fails, while 32 passes, as
    // the strong-code test shows.
    for (const auto& bad : {std::string(), std::string("12 3"), std::string("1'2"), std::string("1;2"),
             std::string("%31"), std::string(33, '1'), std::string("张")})
        EXPECT_FALSE(valid_code(bad)) << bad;
}

TEST(Money, ParsesAndFormats)
{
    EXPECT_EQ(parse_hundredths("12"), 1200);
    EXPECT_EQ(parse_hundredths("12.5"), 1250);
    EXPECT_EQ(parse_hundredths("0.05"), 5);
    // A whole part is required, at most two decimals are allowed, and there is no sign, exponent,
    // separator or blank. A thirteen-digit whole part is refused.
    for (const std::string bad : {"", ".5", "1.", "1.234", "-1", "1e3", "1,5", " 1", "9999999999999"})
        EXPECT_FALSE(parse_hundredths(bad)) << bad;

    // Compact form drops trailing zeros and a bare point, so 2550 gives "25.5", while the fixed
    // form always keeps two decimals. Both are checked at the int64 extremes.
    const struct {
        std::int64_t v;
        const char* compact;
        const char* fixed;
    } cases[] = {{0, "0", "0.00"}, {350, "3.5", "3.50"}, {1200, "12", "12.00"}, {1234, "12.34", "12.34"},
        {5, "0.05", "0.05"}, {2550, "25.5", "25.50"}, {101, "1.01", "1.01"}, {1'000'000, "10000", "10000.00"},
        {-100, "-1", "-1.00"}, {-1234, "-12.34", "-12.34"},
        {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08", "-92233720368547758.08"},
        {std::numeric_limits<std::int64_t>::max(), "92233720368547758.07", "92233720368547758.07"}};
    for (const auto& c : cases) {
        EXPECT_EQ(format_compact(c.v), c.compact);
        EXPECT_EQ(format_fixed2(c.v), c.fixed);
        // Written after what the answer holds already.
        std::string answer = "x|";
        append_compact(answer, c.v);
        EXPECT_EQ(answer, std::string("x|") + c.compact);
    }
    // Price is in hundredths and rate in hundredths of a percent, rounded half up: 7990 × 550 /
    // 10000 = 439.45, giving 439, and 10 × 500 / 10000 = 0.5, giving 1.
    EXPECT_EQ(rebate_of(7990, 550), 439); // 79.90 at 5.5% = 4.3945
    EXPECT_EQ(rebate_of(1000, 1250), 125); // 10.00 at 12.5%
    EXPECT_EQ(rebate_of(10, 500), 1); // 0.005 rounds up
}

TEST(Query, SplitsTargetAndFindsParameters)
{
    // The path ends at the first '?' and the query at '#'. A later '?' stays inside the query.
    const Target t = split_target("/softconn.aspx?action=getshopinfo&urlstr=item.htm?id=5#top&code=1");
    EXPECT_EQ(t.path, "/softconn.aspx");
    EXPECT_EQ(t.query, "action=getshopinfo&urlstr=item.htm?id=5");

    // Pairs split at the first '=' and empty pairs are skipped. A name without '=' has an empty
    // value, a "code=" inside urlstr's value is not a parameter, and name lookup ignores case, so
    // last("code") finds CODE=3.
    const Query q = Query::parse("action=x&urlstr=a?code=1&&flag&code=2&CODE=3");
    EXPECT_EQ(q.first("action"), "x");
    EXPECT_EQ(q.first("urlstr"), "a?code=1");
    EXPECT_EQ(q.first("code"), "2");
    EXPECT_EQ(q.last("code"), "3");
    EXPECT_EQ(q.first("flag"), "");
    EXPECT_FALSE(q.first("missing"));
}

TEST(WindowLimiter, CountsDistinctEventsThenBlocksForAWhile)
{
    // The key may send three distinct codes; repeats of a seen code do not count. A fourth
    // distinct code at 1000 is refused and blocks the key for everything until 601,000, 600,000 ms
    // later, while other keys stay unaffected.
    WindowLimiter l(3, 60'000, 600'000);
    for (const char* code : {"a", "b", "a", "c", "c"}) EXPECT_TRUE(l.hit("1.2.3.4", code, 0)) << code;
    EXPECT_FALSE(l.hit("1.2.3.4", "d", 1000));
    EXPECT_TRUE(l.blocked("1.2.3.4", 1000));
    EXPECT_FALSE(l.hit("1.2.3.4", "a", 2000)) << "blocked for everything";
    EXPECT_TRUE(l.hit("5.6.7.8", "d", 1000)) << "another key";
    EXPECT_FALSE(l.blocked("1.2.3.4", 601'000));
    EXPECT_TRUE(l.hit("1.2.3.4", "e", 601'000));
}

TEST(BackoffLimiter, LocksAfterTheAllowanceForDoublingTimes)
{
    // The first two failures leave the key open. The third locks it for 1000 ms, and each failure
    // after doubles the lock up to the 8000 cap. The lock ends exactly at now plus its length, and
    // success clears the count.
    BackoffLimiter l(3, 1000, 8000);
    std::int64_t now = 0;
    l.failure("bob", now);
    l.failure("bob", now);
    EXPECT_FALSE(l.locked("bob", now));
    const struct {
        std::int64_t lock_ms;
    } expected[] = {{1000}, {2000}, {4000}, {8000}, {8000}};
    for (const auto& e : expected) {
        l.failure("bob", now);
        EXPECT_TRUE(l.locked("bob", now + e.lock_ms - 1)) << e.lock_ms;
        EXPECT_FALSE(l.locked("bob", now + e.lock_ms)) << e.lock_ms;
        now += e.lock_ms;
    }
    l.success("bob");
    l.failure("bob", now);
    EXPECT_FALSE(l.locked("bob", now));
}

TEST(AddressKey, Ipv6ByItsNetwork)
{
    // IPv4 stays as it is and IPv4-mapped IPv6 reduces to IPv4. IPv6 addresses sharing their first
    // four groups map to one key, while a difference in the fourth group keeps them apart.
    EXPECT_EQ(address_key("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(address_key("::ffff:10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(address_key("2001:db8:1:2:aaaa::1"), address_key("2001:db8:1:2:bbbb::9"));
    EXPECT_NE(address_key("2001:db8:1:2::1"), address_key("2001:db8:1:3::1"));
}

TEST(StrongCode, ThirtyTwoLettersAndDigitsNeverRepeated)
{
    const std::string a = strong_code();
    const std::string b = strong_code();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_TRUE(valid_code(a));
    EXPECT_NE(a, b);
}

TEST(Csv, QuotedFieldsLineBreaksAndBlankLines)
{
    // A doubled quote inside quotes is one quote, CRLF ends a record, a blank line yields no
    // record, and a quoted field may span lines. Each record keeps the line it starts on: 3 after
    // the blank line, 5 after the two-line field.
    const auto records = parse_csv("a,\"b,\"\"c\"\"\"\r\n\n\"multi\nline\",\nlast");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].fields, (std::vector<std::string>{"a", "b,\"c\""}));
    EXPECT_EQ(records[1].line, 3);
    EXPECT_EQ(records[1].fields, (std::vector<std::string>{"multi\nline", ""}));
    EXPECT_EQ(records[2].line, 5);
    EXPECT_EQ(records[2].fields, (std::vector<std::string>{"last"}));
    EXPECT_THROW(parse_csv("a,\"open"), ReportError);
    // Fields written by csv_field must parse back to the same text, including empty ones, commas,
    // quotes, line breaks and a carriage return.
    for (const std::string v : {"", "plain", "a,b", "say \"hi\"", "two\nlines", "cr\r"})
        EXPECT_EQ(parse_csv("x," + csv_field(v) + ",y\n").at(0).fields.at(1), v) << v;
}

} // namespace
} // namespace pemvaro::server
