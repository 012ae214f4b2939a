/*
 * Tests a cookie jar and its Set-Cookie parser against the matching, parsing and date rules of RFC
 * 6265, and against the jar's size bounds. Two parameterized suites each take a table of cases.
 * The first stores one answer's Set-Cookie text and checks the Cookie header built for a later
 * request; the second checks each field the parser reads from a single line. Every call gets the
 * fixed time kNow, so expiry and Max-Age results never depend on the real clock. The remaining
 * tests drive the jar through store, headerFor, dropExpired and cookies.
 */
#include "service/CookieJar.h"
#include "service/SetCookie.h"

#include <gtest/gtest.h>

namespace pemvaro {
namespace {

// The fixed clock for every call; for example, Max-Age=60 read at this time expires at 12:01:00
// UTC.
const QDateTime kNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);

struct Match {
    const char* name;
    const char* setCookie; // stored from an answer of http://www.shop.example/dir/page
    const char* host; // then asked for by a request to this host,
    const char* path; // path
    bool secure; // and scheme
    const char* expected; // Cookie header value
};

// gtest prints a failing parameter through this overload, so a failed case is reported by its name
// alone.
void PrintTo(const Match& m, std::ostream* os)
{
    *os << m.name;
}

class CookieMatching : public ::testing::TestWithParam<Match> {};

// The cookie always comes from path /dir/page, so a cookie without Path gets the default path
// /dir; that is why DefaultPathIsDirectory sends nothing to /other.
TEST_P(CookieMatching, SendsOnlyWhereTheCookieBelongs)
{
    const Match& m = GetParam();
    CookieJar jar;
    jar.store(m.setCookie, "www.shop.example", "/dir/page", kNow);
    EXPECT_EQ(jar.headerFor(m.host, m.path, m.secure, kNow), QByteArray(m.expected));
}

// In LongestPathFirst one store call takes three lines separated by newlines, and the header
// orders the cookies by path length: /dir/page, then /dir, then /. The lambda names each generated
// test after its case.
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

// Set-Cookie lines as services send them, read field by field.
struct Line {
    // taken says whether parse yields a cookie at all; the fields after it are only compared when
    // it does.
    const char* name;
    const char* line;
    bool taken;
    const char* cookieName;
    const char* value;
    const char* domain;
    const char* path;
    QDateTime expires;
    bool secure;
};

void PrintTo(const Line& l, std::ostream* os)
{
    *os << l.name;
}

class SetCookieLines : public ::testing::TestWithParam<Line> {};

TEST_P(SetCookieLines, ReadAsAUserAgentReadsThem)
{
    const Line& l = GetParam();
    // kNow is passed so that a Max-Age can be turned into an absolute expiry time.
    const auto parsed = setcookie::parse(l.line, kNow);
    ASSERT_EQ(parsed.has_value(), l.taken);
    if (!parsed) return;
    EXPECT_EQ(parsed->name, QByteArray(l.cookieName));
    EXPECT_EQ(parsed->value, QByteArray(l.value));
    EXPECT_EQ(parsed->domain, QByteArray(l.domain));
    EXPECT_EQ(parsed->path, QByteArray(l.path));
    EXPECT_EQ(parsed->expires, l.expires);
    EXPECT_EQ(parsed->secure, l.secure);
}

// A null time stands for a cookie with no expiry, which is what the parser yields when no usable
// Expires or Max-Age is present.
const QDateTime kSession;
// A Max-Age of zero or less maps to the epoch, which lies before kNow, so such a cookie counts as
// already expired.
const QDateTime kEpoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
const QDateTime kJune9 = QDateTime(QDate(2021, 6, 9), QTime(10, 18, 14), Qt::UTC);

// Domain is lowercased and loses its leading dot. An unreadable Max-Age falls back to Expires,
// while a readable one wins even when Expires comes after it. A Max-Age too large to add is
// clamped to the last second of 9999.
INSTANTIATE_TEST_SUITE_P(Rfc6265, SetCookieLines,
    ::testing::Values(Line{"Plain", "sid=abc", true, "sid", "abc", "", "", kSession, false},
        Line{"SpacesTrimmed", "  sid =  a b  ; Path = /x ", true, "sid", "a b", "", "/x", kSession, false},
        Line{"ValueMayHoldEquals", "k=a=b==; Secure", true, "k", "a=b==", "", "", kSession, true},
        Line{"QuotesKept", "k=\"v\"", true, "k", "\"v\"", "", "", kSession, false},
        Line{"EmptyValue", "k=", true, "k", "", "", "", kSession, false},
        Line{"NoEqualsIgnored", "justaname; Path=/", false, "", "", "", "", kSession, false},
        Line{"EqualsOnlyInAttributes", "flag; Path=/a=b", false, "", "", "", "", kSession, false},
        Line{"EmptyNameIgnored", "=v; Path=/", false, "", "", "", "", kSession, false},
        Line{"AttributesAnyCase", "k=v; dOmAiN=.Shop.Example; pAtH=/d; SECURE", true, "k", "v", "shop.example", "/d",
            kSession, true},
        Line{"EmptyDomainIgnored", "k=v; Domain=", true, "k", "v", "", "", kSession, false},
        Line{"RelativePathIgnored", "k=v; Path=rel", true, "k", "v", "", "", kSession, false},
        Line{"LastPathCounts", "k=v; Path=/a; Path=/b", true, "k", "v", "", "/b", kSession, false},
        Line{"ExpiresRfc1123", "k=v; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "k", "v", "", "", kJune9, false},
        Line{"ExpiresRfc850", "k=v; expires=Wednesday, 09-Jun-21 10:18:14 GMT", true, "k", "v", "", "", kJune9, false},
        Line{"ExpiresAsctime", "k=v; Expires=Wed Jun  9 10:18:14 2021", true, "k", "v", "", "", kJune9, false},
        Line{"ExpiresUnreadableIgnored", "k=v; Expires=soon", true, "k", "v", "", "", kSession, false},
        Line{"MaxAgeFromNow", "k=v; Max-Age=60", true, "k", "v", "", "", kNow.addSecs(60), false},
        Line{"MaxAgeWinsOverLaterExpires", "k=v; Max-Age=60; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "k", "v", "",
            "", kNow.addSecs(60), false},
        Line{"MaxAgeZeroExpired", "k=v; Max-Age=0", true, "k", "v", "", "", kEpoch, false},
        Line{"MaxAgeNegativeExpired", "k=v; Max-Age=-5", true, "k", "v", "", "", kEpoch, false},
        Line{"MaxAgeUnreadableIgnored", "k=v; Max-Age=1h; Expires=Wed, 09 Jun 2021 10:18:14 GMT", true, "k", "v", "",
            "", kJune9, false},
        Line{"MaxAgeHugeEndsIn9999", "k=v; Max-Age=99999999999999999999999", true, "k", "v", "", "",
            QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC), false}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed parse returns a null QDateTime. Two-digit years follow the RFC split: 69 becomes 2069
// and 70 becomes 1970. Years before 1601 are refused, so 1600 fails.
TEST(CookieDate, ReadsTheFormsInUseAndRefusesTheRest)
{
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"Wed, 09 Jun 2021 10:18:14 GMT", kJune9},
        {"Wednesday, 09-Jun-21 10:18:14 GMT", kJune9},
        {"Wed Jun 9 10:18:14 2021", kJune9},
        {"9 june 2021 10:18:14", kJune9}, // any order, month names by their first three letters
        {"Thu, 01 Jan 1970 00:00:00 GMT", kEpoch},
        {"Sat, 01 Jan 69 00:00:00 GMT", QDateTime(QDate(2069, 1, 1), QTime(0, 0), Qt::UTC)},
        {"Wed, 01 Jan 70 00:00:00 GMT", kEpoch},
        {"Wed, 09 Jun 2021 24:00:00 GMT", QDateTime()}, // hour out of range
        {"Wed, 09 Jun 2021 10:60:00 GMT", QDateTime()},
        {"Wed, 32 Jun 2021 10:18:14 GMT", QDateTime()},
        {"Wed, 31 Feb 2021 10:18:14 GMT", QDateTime()}, // no such day
        {"Wed, 09 Jun 1600 10:18:14 GMT", QDateTime()},
        {"Wed, 09 Jun 2021 GMT", QDateTime()}, // no time
        {"Wed, 09 2021 10:18:14 GMT", QDateTime()}, // no month
        {"Wed, 009 Jun 2021 10:18:14 GMT", QDateTime()}, // three-digit day
        {"Wed, 09 Jun 2021 100:18:14 GMT", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto& c : cases) EXPECT_EQ(setcookie::parseDate(c.text), c.expected) << c.text;
}

TEST(CookieJar, IpHostIsNeverASubdomain)
{
    EXPECT_TRUE(CookieJar::domainMatches("127.0.0.1", "127.0.0.1"));
    EXPECT_FALSE(CookieJar::domainMatches("10.0.0.1", "0.0.1"));
    EXPECT_FALSE(CookieJar::domainMatches("a.example", ".example"));
    EXPECT_FALSE(CookieJar::domainMatches("[::1]", ":1]"));
    EXPECT_FALSE(CookieJar::domainMatches("fe80::1.2.3.4", "2.3.4"));
    EXPECT_TRUE(CookieJar::domainMatches("www.1.2.example", "1.2.example"));
}

// Storing a=3 replaces a=1 rather than adding a second cookie, and the header then lists b before
// the replaced a.
TEST(CookieJar, ReplacesUpdatesAndDeletes)
{
    CookieJar jar;
    jar.store("a=1; Path=/", "h.example", "/", kNow);
    jar.store("b=2; Path=/", "h.example", "/", kNow);
    jar.store("a=3; Path=/", "h.example", "/", kNow);
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "b=2; a=3");
    // An empty value and a Max-Age of 0 each delete the stored cookie with the same name, which
    // leaves the jar empty.
    jar.store("b=; Path=/", "h.example", "/", kNow); // empty value: gone
    jar.store("a=1; Path=/; Max-Age=0", "h.example", "/", kNow); // expired: gone
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "");
    EXPECT_TRUE(jar.cookies().empty());
}

TEST(CookieJar, DropsExpiredCookiesWhenTheirTimeComes)
{
    CookieJar jar;
    // This cookie expires at 13:00, one hour after kNow; the later request at 14:00 is past that
    // time.
    jar.store("a=1; Path=/; Expires=Wed, 01 May 2024 13:00:00 GMT", "h.example", "/", kNow);
    jar.store("s=1; Path=/", "h.example", "/", kNow);
    EXPECT_EQ(jar.headerFor("h.example", "/", false, kNow), "a=1; s=1");
    const QDateTime later = kNow.addSecs(2 * 3600);
    // headerFor already leaves out the expired cookie; only dropExpired removes it from storage.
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
    // Twenty more cookies than the per-domain limit were stored, so the twenty oldest (c0 to c19)
    // are gone and c20 is the oldest left.
    ASSERT_EQ(jar.cookies().size(), CookieJar::kMaxCookiesPerDomain);
    EXPECT_EQ(jar.cookies().front().name, "c20");
    // A domain cookie counts for its domain, not for the host that set it.
    jar.store("wide=1; Domain=example", "h.example", "/", kNow);
    // The line before is refused because "example" is a top-level domain. This one counts against
    // h.example together with the c cookies, so c20 is pushed out.
    jar.store("wide=1; Domain=h.example", "www.h.example", "/", kNow);
    EXPECT_EQ(jar.cookies().size(), CookieJar::kMaxCookiesPerDomain);
    EXPECT_EQ(jar.cookies().front().name, "c21");

    // Across many hosts the whole store is bounded.
    for (int host = 0; host < 10; ++host)
        for (int i = 0; i < 40; ++i)
            jar.store("d" + QByteArray::number(i) + "=v", "h" + QByteArray::number(host) + ".example", "/", kNow);
    // Ten hosts with forty cookies each, 400 stores in all, still leave the whole jar at
    // kMaxCookies.
    EXPECT_EQ(jar.cookies().size(), CookieJar::kMaxCookies);
    // The name and value together come to kMaxCookieSize + 4 bytes, just over the limit, so the
    // cookie is not stored.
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
    // The limit only trims the header: at "/" deep does not match, so the four "/" cookies fit, a
    // included.
    EXPECT_EQ(jar.headerFor("h", "/", false, kNow),
        "a=" + kilobyte + "; b=" + kilobyte + "; c=" + kilobyte + "; e=" + kilobyte);
    // The largest cookie the store takes fits the header on its own.
    jar.store("huge=" + QByteArray(CookieJar::kMaxCookieSize - 5, 'y'), "other", "/", kNow);
    EXPECT_EQ(jar.headerFor("other", "/", false, kNow).size(), CookieJar::kMaxHeaderSize);
}

} // namespace
} // namespace pemvaro
