#include "CookieJar.h"

#include "SetCookie.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <string>

namespace pemvaro {

namespace {

bool isIpAddress(QByteArrayView host)
{
    if (host.startsWith('[') && host.endsWith(']')) host = host.sliced(1, host.size() - 2);
    boost::system::error_code notAnAddress;
    boost::asio::ip::make_address(std::string(host.data(), std::size_t(host.size())), notAnAddress);
    return !notAnAddress;
}

bool expired(const CookieJar::Cookie& cookie, const QDateTime& now)
{
    return cookie.expires.isValid() && cookie.expires <= now;
}

} // namespace

bool CookieJar::domainMatches(QByteArrayView host, QByteArrayView domain)
{
    if (domain.isEmpty()) return false;
    if (host.compare(domain, Qt::CaseInsensitive) == 0) return true;
    // Only names have parent domains; "1.2.3.4" is not inside "3.4".
    if (host.size() <= domain.size() || isIpAddress(host)) return false;
    return host.at(host.size() - domain.size() - 1) == '.' &&
        host.last(domain.size()).compare(domain, Qt::CaseInsensitive) == 0;
}

bool CookieJar::pathMatches(QByteArrayView requestPath, QByteArrayView cookiePath)
{
    if (requestPath == cookiePath) return true;
    if (!requestPath.startsWith(cookiePath)) return false;
    return cookiePath.endsWith('/') || requestPath.at(cookiePath.size()) == '/';
}

QByteArray CookieJar::defaultPath(QByteArrayView requestPath)
{
    if (requestPath.isEmpty() || requestPath.front() != '/') return "/";
    const qsizetype slash = requestPath.lastIndexOf('/');
    if (slash <= 0) return "/";
    return requestPath.first(slash).toByteArray();
}

void CookieJar::store(QByteArrayView headerValue, QByteArrayView host, QByteArrayView path, const QDateTime& now)
{
    const QByteArray lowerHost = host.toByteArray().toLower();
    // Answers fold several Set-Cookie fields into one value, a line each.
    for (const QByteArray& line : headerValue.toByteArray().split('\n')) {
        const std::optional<setcookie::Parsed> raw = setcookie::parse(line, now);
        if (!raw || raw->name.size() + 1 + raw->value.size() > kMaxCookieSize) continue;
        Cookie cookie;
        cookie.name = raw->name;
        cookie.value = raw->value;
        cookie.secure = raw->secure;
        cookie.expires = raw->expires;

        const QByteArray& domain = raw->domain;
        if (domain.isEmpty()) {
            cookie.domain = lowerHost;
            cookie.hostOnly = true;
        } else {
            // A service may set cookies for itself and its parent domains, never
            // for an unrelated host or a bare top-level name.
            if (!domainMatches(lowerHost, domain)) continue;
            if (domain != lowerHost && !domain.contains('.')) continue;
            cookie.domain = domain;
            cookie.hostOnly = false;
        }

        cookie.path = raw->path.isEmpty() ? defaultPath(path) : raw->path;

        // A new cookie replaces the one of the same name, domain and path; an
        // expired or empty one only removes it.
        std::erase_if(cookies_, [&](const Cookie& c) {
            return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path &&
                c.hostOnly == cookie.hostOnly;
        });
        if (cookie.value.isEmpty() || expired(cookie, now)) continue;
        const auto sameDomain = [&](const Cookie& c) { return c.domain == cookie.domain; };
        if (std::size_t(std::count_if(cookies_.begin(), cookies_.end(), sameDomain)) >= kMaxCookiesPerDomain)
            cookies_.erase(std::find_if(cookies_.begin(), cookies_.end(), sameDomain));
        if (cookies_.size() >= kMaxCookies) cookies_.erase(cookies_.begin());
        cookies_.push_back(std::move(cookie));
    }
}

void CookieJar::dropExpired(const QDateTime& now)
{
    std::erase_if(cookies_, [&](const Cookie& c) { return expired(c, now); });
}

QByteArray CookieJar::headerFor(QByteArrayView host, QByteArrayView path, bool secure, const QDateTime& now) const
{
    std::vector<const Cookie*> matching;
    for (const Cookie& c : cookies_) {
        if (c.value.isEmpty() || expired(c, now) || (c.secure && !secure)) continue;
        const bool hostOk =
            c.hostOnly ? host.compare(c.domain, Qt::CaseInsensitive) == 0 : domainMatches(host, c.domain);
        if (hostOk && pathMatches(path, c.path)) matching.push_back(&c);
    }
    // The store keeps cookies oldest first, so `matching` is in age order
    // here: the oldest are dropped until the rest fit.
    qsizetype size = -2;
    for (const Cookie* c : matching) size += c->name.size() + 1 + c->value.size() + 2;
    auto kept = matching.begin();
    while (size > kMaxHeaderSize && kept != matching.end()) {
        size -= (*kept)->name.size() + 1 + (*kept)->value.size() + 2;
        ++kept;
    }
    matching.erase(matching.begin(), kept);
    // Longest path first; among equal paths, the older cookie first.
    std::stable_sort(matching.begin(), matching.end(),
        [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
    QByteArray header;
    for (const Cookie* c : matching) {
        if (!header.isEmpty()) header += "; ";
        header += c->name + '=' + c->value;
    }
    return header;
}

} // namespace pemvaro
