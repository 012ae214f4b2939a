// CookieJar fed arbitrary Set-Cookie values for requests to a few hosts and
// paths, then asked for the Cookie header of other requests. The header is
// compared with one worked out here from the stored cookies, and the store
// itself is checked: no cookie for a host that did not set it or is not
// inside its domain, no empty names or values, the size bounds kept, also
// per domain and for the header.
#include "FuzzCheck.h"
#include "service/CookieJar.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

using pemvaro::CookieJar;

namespace {

// Hosts a request may go to; "unrelated.test" never answers, so it must
// never be given a cookie.
const char* const kHosts[] = {"example.com", "www.example.com", "a.b.example.com", "EXAMPLE.COM", "127.0.0.1", "[::1]",
    "com", "other.org", "example.com.evil.org", "xexample.com"};
const char* const kPaths[] = {
    "/", "/service", "/service/", "/service/getlist.asp", "/services", "/a/b/c", "", "/SERVICE"};
const QByteArray kForeignHost = "unrelated.test";

bool isIp(const QByteArray& host)
{
    QByteArray bare = host;
    if (bare.startsWith('[') && bare.endsWith(']')) bare = bare.mid(1, bare.size() - 2);
    return !QHostAddress(QString::fromLatin1(bare)).isNull();
}

bool hostIn(const QByteArray& host, const CookieJar::Cookie& c)
{
    const QByteArray h = host.toLower();
    if (h == c.domain) return true;
    if (c.hostOnly || isIp(h)) return false;
    return h.endsWith('.' + c.domain);
}

bool pathIn(const QByteArray& path, const QByteArray& cookiePath)
{
    if (path == cookiePath) return true;
    return path.startsWith(cookiePath) && (cookiePath.endsWith('/') || path.at(cookiePath.size()) == '/');
}

QByteArray expectedHeader(const CookieJar& jar, const QByteArray& host, const QByteArray& path, bool secure)
{
    std::vector<const CookieJar::Cookie*> matching;
    for (const CookieJar::Cookie& c : jar.cookies())
        if ((!c.secure || secure) && hostIn(host, c) && pathIn(path, c.path)) matching.push_back(&c);
    // The header is the longest one made of the newest matching cookies
    // that fits; the store holds its cookies oldest first.
    for (std::size_t oldest = 0;; ++oldest) {
        std::vector<const CookieJar::Cookie*> kept(matching.begin() + std::ptrdiff_t(oldest), matching.end());
        std::stable_sort(kept.begin(), kept.end(),
            [](const CookieJar::Cookie* a, const CookieJar::Cookie* b) { return a->path.size() > b->path.size(); });
        QByteArray header;
        for (const CookieJar::Cookie* c : kept) header += (header.isEmpty() ? "" : "; ") + c->name + '=' + c->value;
        if (header.size() <= CookieJar::kMaxHeaderSize) return header;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    // A fixed clock: Expires dates before it are in the past.
    const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
    CookieJar jar;
    std::set<QByteArray> setters; // lower-cased hosts that answered
    bool controlsSent = false;

    while (in.remaining_bytes() > 0) {
        const QByteArray host = kHosts[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kHosts) - 1)];
        const QByteArray path = kPaths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPaths) - 1)];
        const bool secure = in.ConsumeBool();
        if (in.ConsumeBool()) {
            const std::string value = in.ConsumeRandomLengthString(512);
            for (const char ch : value) controlsSent = controlsSent || ch == '\r' || ch == '\n' || ch == '\0';
            jar.store(QByteArrayView(value.data(), static_cast<qsizetype>(value.size())), host, path, now);
            setters.insert(host.toLower());
        } else {
            const QByteArray header = jar.headerFor(host, path, secure, now);
            FUZZ_CHECK(header == expectedHeader(jar, host, path, secure));
            if (!controlsSent) FUZZ_CHECK(!header.contains('\r') && !header.contains('\n') && !header.contains('\0'));
        }
    }

    FUZZ_CHECK(jar.cookies().size() <= CookieJar::kMaxCookies);
    std::map<QByteArray, std::size_t> perDomain;
    for (const CookieJar::Cookie& c : jar.cookies())
        FUZZ_CHECK(++perDomain[c.domain] <= CookieJar::kMaxCookiesPerDomain);
    for (const CookieJar::Cookie& c : jar.cookies()) {
        FUZZ_CHECK(!c.name.isEmpty() && !c.value.isEmpty());
        FUZZ_CHECK(c.name.size() + c.value.size() <= CookieJar::kMaxCookieSize);
        FUZZ_CHECK(!c.domain.isEmpty() && !c.domain.startsWith('.') && c.domain == c.domain.toLower());
        FUZZ_CHECK(c.path.startsWith('/'));
        FUZZ_CHECK(!c.expires.isValid() || c.expires > now);
        // Set by a host inside its domain; a domain cookie never for a bare
        // top-level name other than the setter itself.
        bool fromInside = false;
        for (const QByteArray& setter : setters) fromInside = fromInside || hostIn(setter, c);
        FUZZ_CHECK(fromInside);
        if (c.hostOnly)
            FUZZ_CHECK(setters.count(c.domain) == 1);
        else
            FUZZ_CHECK(c.domain.contains('.') || setters.count(c.domain) == 1);
    }
    for (const bool secure : {false, true}) FUZZ_CHECK(jar.headerFor(kForeignHost, "/", secure, now).isEmpty());
    for (const char* host : kHosts)
        FUZZ_CHECK(jar.headerFor(host, "/", false, now) == expectedHeader(jar, host, "/", false));
    return 0;
}
