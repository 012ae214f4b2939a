/*
 * Checks how the channel's address code reads, writes back and resolves addresses. show turns each
 * optional result into its text or "(none)", so every table row compares as one string.
 * parseAddress is fed raw inputs: scheme case, default and empty ports, fragments, blanks, CR LF
 * and backslashes are normalised, while other schemes, bad ports, unclosed or non-IPv6 brackets
 * and user info are refused. resolveLocation is checked against a base that parseAbsolute must
 * accept first. hostHeader and bareHost are checked for when the port and the brackets are kept.
 */
#include "service/WireAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pemvaro::wire {
namespace {

std::string show(const std::optional<WireAddress>& a)
{
    // "(none)" is the marker the tables use for a refused address; a written-out address always
    // begins with its scheme, so it cannot collide with it.
    return a ? a->text() : "(none)";
}

struct ParseCase {
    std::string in;
    std::string out; // the address written out again, or "(none)"
};

TEST(WireAddress, ParsesWhatTheChannelIsHanded)
{
    const ParseCase cases[] = {
        {"http://127.0.0.1:8080/softconn.aspx?action=checklog", "http://127.0.0.1:8080/softconn.aspx?action=checklog"},
        {"HTTP://Host.example", "http://Host.example/"},
        {"http://h:80/a", "http://h/a"},
        {"https://h:443/a", "https://h/a"},
        {"https://h:8443?q=1", "https://h:8443/?q=1"},
        {"http://h:/a", "http://h/a"},
        {"http://[::1]:81/x", "http://[::1]:81/x"},
        {"http://h/a#frag?x", "http://h/a"},
        {"http://h/a b\r\nX: 1", "http://h/a%20b%0D%0AX:%201"},
        {"http://h/\x7F\xD5\xC5", "http://h/%7F\xD5\xC5"},
        {"http:\\\\h\\a\\b", "http://h/a/b"},
        {"ftp://h/x", "(none)"},
        {"h/x", "(none)"},
        {"http://", "(none)"},
        {"http://a b/", "(none)"},
        {"http://h:0/", "(none)"},
        {"http://h:65536/", "(none)"},
        {"http://h:123456/", "(none)"},
        {"http://h:8a/", "(none)"},
        {"http://[::1/", "(none)"},
        {"http://[127.0.0.1]/", "(none)"},
        {"http://user@h/", "(none)"},
    };
    // Streaming c.in into the expectation names the failing input, so a broken row can be found in
    // the table.
    for (const auto& c : cases) EXPECT_EQ(show(parseAddress(c.in, true)), c.out) << c.in;
}

TEST(WireAddress, LeavesTheSecondByteOfAGbkCharacterAlone)
{
    // 0xD5 0x5C is one GBK character; its second byte is "\".
    EXPECT_EQ(replaceBackslashes("a\\b\xD5\\c", true), "a/b\xD5\\c");
    // With false, every backslash becomes "/", including the one that follows the 0xD5 lead byte.
    EXPECT_EQ(replaceBackslashes("a\\b\xD5\\c", false), "a/b\xD5/c");
    // A lead byte at the very end has no second byte to protect.
    EXPECT_EQ(replaceBackslashes("\\\xD5", true), "/\xD5");
}

struct LocationCase {
    std::string from;
    std::string location;
    std::string to; // or "(none)"
};

TEST(WireAddress, ResolvesALocationAgainstTheCurrentAddress)
{
    // A relative path replaces the part after the last "/", "../" is kept as given, "//host" keeps
    // the base's scheme, padding is trimmed, and an empty, blank or non-web location gives none.
    const LocationCase cases[] = {
        {"http://h:81/dir/page?a=1", "next?b=2", "http://h:81/dir/next?b=2"},
        {"http://h:81/dir/page", "/other?x=1", "http://h:81/other?x=1"},
        {"http://h:81/dir/page?a=1", "?b=2", "http://h:81/dir/page?b=2"},
        {"http://h:81/dir/page", "  /padded\t", "http://h:81/padded"},
        {"http://h:81/dir/page", "../up", "http://h:81/dir/../up"},
        {"http://h:81/dir/page", "//other:82/p", "http://other:82/p"},
        {"https://h/dir/page", "//other/p", "https://other/p"},
        {"http://h/a", "https://s/x#f", "https://s/x"},
        {"https://h/a", "http://p/x", "http://p/x"}, // the channel refuses it
        {"http://h/a", "/with space", "http://h/with%20space"},
        {"http://h/a", "", "(none)"},
        {"http://h/a", " \t", "(none)"},
        {"http://h/a", "ftp://h/x", "(none)"},
        {"http://h/a", "file:///etc/passwd", "(none)"},
        {"http://h/a", "file:/etc/passwd", "(none)"},
        {"http://h/a", "javascript:alert(1)", "(none)"},
        {"http://h/a", "mailto:x@y", "(none)"},
        {"http://h/a", "//", "(none)"},
    };
    for (const auto& c : cases) {
        const auto from = parseAbsolute(c.from);
        // ASSERT rather than EXPECT: a refused base would make *from read an empty optional.
        ASSERT_TRUE(from) << c.from;
        EXPECT_EQ(show(resolveLocation(*from, c.location)), c.to) << c.from << " + " << c.location;
    }
}

TEST(WireAddress, HostHeaderCarriesOnlyAPortOtherThanTheSchemes)
{
    // The port is left out only when it equals the scheme's default, so http with 443 and https
    // with 80 keep it.
    EXPECT_EQ(parseAbsolute("http://h/")->hostHeader(), "h");
    EXPECT_EQ(parseAbsolute("http://h:443/")->hostHeader(), "h:443");
    EXPECT_EQ(parseAbsolute("https://h:80/")->hostHeader(), "h:80");
    EXPECT_EQ(parseAbsolute("http://[::1]:8080/")->hostHeader(), "[::1]:8080");
    // bareHost drops the IPv6 brackets that hostHeader keeps.
    EXPECT_EQ(parseAbsolute("http://[::1]:8080/")->bareHost(), "::1");
}

} // namespace
} // namespace pemvaro::wire
