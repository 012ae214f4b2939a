#include "service/CookieJar.h"

#include <gtest/gtest.h>

namespace pemvaro {
namespace {

const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

struct Match {
    const char* name;
    const char* setCookie; // stored from an answer of http://www.shop.example/dir/page
    const char* host; // then asked for by a request to this host,
    const char* path; // path
    bool secure; // and scheme
    const char* expected; // Cookie header value
};

void PrintTo(const Match& m, std::ostream* os)
{
    *os << m.name;
}

class CookieMatching : public ::testing::TestWithParam<Match> {};

TEST_P(CookieMatching, SendsOnlyWhereTheCookieBelongs)
{
    const Match& m = GetParam();
    CookieJar jar;
    jar.store(m.setCookie, "www.shop.example", "/dir/page", kNow);
    EXPECT_EQ(jar.headerFor(m.host, m.path, m.secure, kNow), QByteArray(m.expected));
}

INSTANTIATE_TEST_SUITE_P(Rfc6265, CookieMatching,
    ::testing::Values(Match{"HostOnlySameHost", "a=1", "www.shop.example", "/dir/x", false, "a=1"},
        Match{"HostOnlyIgnoresCase", "a=1", "WWW.Shop.Example", "/dir/x", false, "a=1"},
        Match{"HostOnlyNotToSubdomain", "a=1", "x.www.shop.example", "/dir/x", false, ""},
        Match{"HostOnlyNotToParent", "a=1", "shop.example", "/dir/x", false, ""},
        Match{"DomainToSubdomain", "a=1; Domain=shop.example; Path=/", "img.shop.example", "/", false, "a=1"},
        Match{"DomainNotToLookalike", "a=1; Domain=shop.example; Path=/", "evilshop.example", "/", false, ""},
        Match{"ForeignDomainRejected", "a=1; Domain=other.example; Path=/", "other.example", "/", false, ""},
        Match{"TopLevelDomainRejected", "a=1; Domain=example; Path=/", "other.example", "/", false, ""},
        Match{"DefaultPathIsDirectory", "a=1", "www.shop.example", "/other", false, ""},
        Match{"PathPrefixAtSlash", "a=1; Path=/dir", "www.shop.example", "/dir/sub/x", false, "a=1"},
        Match{"PathPrefixNotMidSegment", "a=1; Path=/dir", "www.shop.example", "/directory", false, ""},
        Match{"PathExact", "a=1; Path=/dir", "www.shop.example", "/dir", false, "a=1"},
        Match{"SecureNotOverHttp", "a=1; Secure; Path=/", "www.shop.example", "/", false, ""},
        Match{"SecureOverHttps", "a=1; Secure; Path=/", "www.shop.example", "/", true, "a=1"},
        Match{"EmptyValueNeverSent", "a=; Path=/", "www.shop.example", "/", false, ""},
        Match{"ExpiredOnArrival", "a=1; Path=/; Expires=Wed, 01 Jan 2020 00:00:00 GMT", "www.shop.example", "/", false,
            ""},
        Match{"LongestPathFirst", "a=1; Path=/\nb=2; Path=/dir/page\nc=3; Path=/dir", "www.shop.example", "/dir/page",
            false, "b=2; c=3; a=1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CookieJar, IpHostIsNeverASubdomain)
{
    EXPECT_TRUE(CookieJar::domainMatches("127.0.0.1", "127.0.0.1"));
    EXPECT_FALSE(CookieJar::domainMatches("10.0.0.1", "0.0.1"));
    EXPECT_FALSE(CookieJar::domainMatches("a.example", ".example"));
}

TEST(CookieJar, ReplacesUpdatesAndDeletes)
{
    CookieJar jar;
    jar.store("a=1; Path=/", "h.example", "/", kNow);
    jar.store("b=2; Path=/", "h.example", "/", kNow);
    jar.store("a=3; Path=/", "h.example", "/", kNow);
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "b=2; a=3");
    jar.store("b=; Path=/", "h.example", "/", kNow); // empty value: gone
    jar.store("a=1; Path=/; Max-Age=0", "h.example", "/", kNow); // expired: gone
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "");
    EXPECT_TRUE(jar.cookies().empty());
}

TEST(CookieJar, DropsExpiredCookiesWhenTheirTimeComes)
{
    CookieJar jar;
    jar.store("a=1; Path=/; Expires=Wed, 01 May 2024 13:00:00 GMT", "h.example", "/", kNow);
    jar.store("s=1; Path=/", "h.example", "/", kNow);
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "a=1; s=1");
    const QDateTime later = kNow.addSecs(2 * 3600);
    EXPECT_EQ(jar.headerFor("h.example", "/", false, later), "s=1");
    jar.dropExpired(later);
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_EQ(jar.cookies().front().name, "s");
}

TEST(CookieJar, StaysBoundedPerDomainAndInAll)
{
    CookieJar jar;
    // One host keeps its newest cookies.
    for (std::size_t i = 0; i < CookieJar::kMaxCookiesPerDomain + 20; ++i)
        jar.store("c" + QByteArray::number(qulonglong(i)) + "=v; Path=/", "h.example", "/", kNow);
    ASSERT_EQ(jar.cookies().size(), CookieJar::kMaxCookiesPerDomain);
    EXPECT_EQ(jar.cookies().front().name, "c20");
    // A domain cookie counts for its domain, not for the host that set it.
    jar.store("wide=1; Domain=example", "h.example", "/", kNow);
    jar.store("wide=1; Domain=h.example", "www.h.example", "/", kNow);
    EXPECT_EQ(jar.cookies().size(), CookieJar::kMaxCookiesPerDomain);
    EXPECT_EQ(jar.cookies().front().name, "c21");

    // Across many hosts the whole store is bounded.
    for (int host = 0; host < 10; ++host)
        for (int i = 0; i < 40; ++i)
            jar.store("d" + QByteArray::number(i) + "=v", "h" + QByteArray::number(host) + ".example", "/", kNow);
    EXPECT_EQ(jar.cookies().size(), CookieJar::kMaxCookies);
    jar.store("big=" + QByteArray(CookieJar::kMaxCookieSize, 'x'), "h.example", "/", kNow);
    EXPECT_FALSE(jar.headerFor("h.example", "/", false, kNow).contains("big="));
}

TEST(CookieJar, HeaderKeepsToItsLimitByLeavingOutTheOldest)
{
    CookieJar jar;
    const QByteArray kilobyte(1000, 'x');
    for (const char* name : {"a", "b", "c"}) jar.store(QByteArray(name) + "=" + kilobyte + "; Path=/", "h", "/", kNow);
    jar.store("deep=" + kilobyte + "; Path=/soft", "h", "/soft/x", kNow);
    jar.store("e=" + kilobyte + "; Path=/", "h", "/", kNow);
    // Five cookies of about a kilobyte match; four fit.
    const QByteArray header = jar.headerFor("h", "/soft/x", false, kNow);
    EXPECT_LE(header.size(), CookieJar::kMaxHeaderSize);
    EXPECT_EQ(header, "deep=" + kilobyte + "; b=" + kilobyte + "; c=" + kilobyte + "; e=" + kilobyte);
    // The store itself keeps them all, and a request elsewhere gets its own.
    EXPECT_EQ(jar.cookies().size(), 5u);
    EXPECT_EQ(jar.headerFor("h", "/", false, kNow),
        "a=" + kilobyte + "; b=" + kilobyte + "; c=" + kilobyte + "; e=" + kilobyte);
    // The largest cookie the store takes fits the header on its own.
    jar.store("huge=" + QByteArray(CookieJar::kMaxCookieSize - 5, 'y'), "other", "/", kNow);
    EXPECT_EQ(jar.headerFor("other", "/", false, kNow).size(), CookieJar::kMaxHeaderSize);
}

} // namespace
} // namespace pemvaro
