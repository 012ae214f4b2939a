#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <vector>

namespace pemvaro {

// The channel's cookie store. It lives in memory only, for as long as the
// channel, and follows RFC 6265 for where a cookie may go: a cookie without
// a Domain attribute returns only to the host that set it, a Domain cookie to
// that domain and its subdomains, a Path cookie only below its path, and a
// secure cookie only over https.
class CookieJar {
public:
    struct Cookie {
        QByteArray name;
        QByteArray value;
        QByteArray domain; // lower case, no leading "."
        QByteArray path;
        QDateTime expires; // invalid for a session cookie
        bool hostOnly = true;
        bool secure = false;
    };

    // Takes the cookies of one Set-Cookie or Set-Cookie2 header value that
    // came with the answer to a request for `host` and `path` (the request
    // target up to its query).
    void store(QByteArrayView headerValue, QByteArrayView host, QByteArrayView path,
        const QDateTime& now = QDateTime::currentDateTimeUtc());

    // Forgets every cookie whose time has passed.
    void dropExpired(const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The value of the Cookie header for a request, "name=value" pairs joined
    // by "; ", longest path first; empty when no cookie matches. At most
    // kMaxHeaderSize bytes: the oldest matching cookies are left out first.
    QByteArray headerFor(QByteArrayView host, QByteArrayView path, bool secure,
        const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    const std::vector<Cookie>& cookies() const { return cookies_; }

    // RFC 6265 5.1.3 and 5.1.4.
    static bool domainMatches(QByteArrayView host, QByteArrayView domain);
    static bool pathMatches(QByteArrayView requestPath, QByteArrayView cookiePath);
    static QByteArray defaultPath(QByteArrayView requestPath);

    // Bounds that keep a misbehaving service from growing the store without
    // end, or from making the requests to another service on the same host
    // too large for it to take: per domain the oldest cookie goes first.
    static constexpr std::size_t kMaxCookies = 300;
    static constexpr std::size_t kMaxCookiesPerDomain = 50;
    static constexpr qsizetype kMaxCookieSize = 4096; // name "=" value, as in the header
    static constexpr qsizetype kMaxHeaderSize = 4096;

private:
    std::vector<Cookie> cookies_;
};

} // namespace pemvaro
