/*
 * Turns address text into a WireAddress. parseAddress swaps backslashes for slashes and passes the
 * result to parseAbsolute. parseAbsolute reads the scheme, cuts the authority at the first "/",
 * "?" or "#", takes an optional port, checks the host and builds the target with requestTarget.
 * resolveLocation trims a Location value and then does one of four things: parses it as absolute,
 * rejects another scheme, lends the current scheme to a "//" form, or rewrites the current target
 * as a new path, a new query or a path relative to the current directory. Every step works on
 * bytes alone.
 */
#include "WireAddress.h"

#include <boost/asio/ip/address.hpp>

#include <cctype>

namespace pemvaro::wire {

namespace {

bool isGbkLeadByte(unsigned char b)
{
    // Only replaceBackslashes uses this test, to step over the byte that follows a lead byte.
    return b >= 0x81 && b <= 0xFE;
}

bool validHost(std::string_view host)
{
    if (host.empty()) return false;
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        boost::system::error_code ec;
        const auto a = boost::asio::ip::make_address(std::string(host.substr(1, host.size() - 2)), ec);
        return !ec && a.is_v6();
    }
    // Any other host is checked character by character only: letters, digits, "-", "." and "_", so
    // a dotted IPv4 form passes as a name.
    for (const char ch : host) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '-' || ch == '.' || ch == '_')) return false;
    }
    return true;
}

// True when `reference` starts with a scheme name and ":" (a relative
// reference cannot: its first segment holds no ":").
bool hasScheme(std::string_view reference)
{
    const auto colon = reference.find(':');
    // There is no scheme when the colon comes first, is missing, or follows a "/", "?" or "#":
    // "a/b:c" stays a relative path.
    if (colon == 0 || colon == std::string_view::npos ||
        reference.substr(0, colon).find_first_of("/?#") != std::string_view::npos)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(reference.front()))) return false;
    for (const char ch : reference.substr(0, colon)) {
        const auto b = static_cast<unsigned char>(ch);
        if (!(std::isalnum(b) || ch == '+' || ch == '-' || ch == '.')) return false;
    }
    return true;
}

} // namespace

std::string WireAddress::bareHost() const
{
    // The first and last characters are dropped: "[::1]" gives "::1".
    if (host.size() >= 2 && host.front() == '[') return host.substr(1, host.size() - 2);
    return host;
}

std::string WireAddress::hostHeader() const
{
    // For https on port 8443 this gives "host:8443"; on port 443 it gives plain "host".
    return defaultPort() ? host : host + ':' + std::to_string(port);
}

std::string WireAddress::text() const
{
    return std::string(https ? "https://" : "http://") + hostHeader() + target;
}

std::string replaceBackslashes(std::string_view in, bool doubleByteCodepage)
{
    std::string out(in);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        // A lead byte that has a following byte skips over it, so a trail byte 0x5C is left as a
        // backslash. A lead byte in last position falls through to the backslash test.
        if (doubleByteCodepage && isGbkLeadByte(b) && i + 1 < out.size())
            ++i;
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}

std::string requestTarget(std::string_view rest)
{
    // Cutting at "#" first keeps the fragment off the wire.
    rest = rest.substr(0, rest.find('#'));
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(rest.size() + 1);
    // "?q=1" becomes "/?q=1", and an empty rest becomes "/", which keeps the target from ever
    // being empty.
    if (rest.empty() || rest.front() != '/') out.push_back('/');
    for (const char ch : rest) {
        const auto b = static_cast<unsigned char>(ch);
        if (b <= 0x20 || b == 0x7F) {
            out.push_back('%');
            // The high nibble and then the low nibble index hex: a blank 0x20 becomes "%20".
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0x0F]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::optional<WireAddress> parseAbsolute(std::string_view text)
{
    const auto sep = text.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    std::string scheme(text.substr(0, sep));
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    WireAddress a;
    if (scheme == "https")
        a.https = true;
    else if (scheme != "http")
        return std::nullopt;
    a.port = a.https ? 443 : 80;

    const std::string_view afterScheme = text.substr(sep + 3);
    const auto authorityEnd = afterScheme.find_first_of("/?#");
    std::string_view authority = afterScheme.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view{} : afterScheme.substr(authorityEnd);

    // A port follows the last ":" unless that ":" is inside an IPv6 literal.
    const auto colon = authority.rfind(':');
    const auto bracket = authority.rfind(']');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        const std::string_view digits = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
        // An empty port, as in "host:", keeps the scheme's default.
        if (!digits.empty()) {
            // The five-digit cap keeps the arithmetic small; values up to 99999 are then checked
            // against 65535.
            if (digits.size() > 5) return std::nullopt;
            unsigned port = 0;
            for (const char ch : digits) {
                if (ch < '0' || ch > '9') return std::nullopt;
                port = port * 10 + static_cast<unsigned>(ch - '0');
            }
            if (port == 0 || port > 65535) return std::nullopt;
            a.port = static_cast<unsigned short>(port);
        }
    }
    if (!validHost(authority)) return std::nullopt;
    a.host = std::string(authority);
    a.target = requestTarget(rest);
    return a;
}

std::optional<WireAddress> parseAddress(std::string_view text, bool doubleByteCodepage)
{
    return parseAbsolute(replaceBackslashes(text, doubleByteCodepage));
}

std::optional<WireAddress> resolveLocation(const WireAddress& current, std::string_view location)
{
    while (!location.empty() && (location.front() == ' ' || location.front() == '\t')) location.remove_prefix(1);
    while (!location.empty() && (location.back() == ' ' || location.back() == '\t')) location.remove_suffix(1);
    if (location.empty()) return std::nullopt;

    const auto schemeEnd = location.find("://");
    if (schemeEnd != std::string_view::npos &&
        location.substr(0, schemeEnd).find_first_of("/?#") == std::string_view::npos)
        return parseAbsolute(location);
    // "file:/etc/passwd", "javascript:..." and the like name a scheme without
    // "//": they are not paths on this host, and no scheme but ours is followed.
    if (hasScheme(location)) return std::nullopt;
    if (location.starts_with("//"))
        return parseAbsolute(std::string(current.https ? "https:" : "http:") + std::string(location));

    // The relative forms start from a copy of the current address, so scheme, host and port carry
    // over.
    WireAddress next = current;
    if (location.front() == '/') {
        next.target = requestTarget(location);
    } else if (location.front() == '?') {
        // A bare query replaces only the query: path "/a/b" with "?x=1" gives "/a/b?x=1".
        next.target = requestTarget(current.path() + std::string(location));
    } else {
        const std::string path = current.path();
        // Everything after the last "/" of the current path is replaced: "/a/b" with "c" gives
        // "/a/c". "." and ".." segments stay as written.
        next.target = requestTarget(path.substr(0, path.rfind('/') + 1) + std::string(location));
    }
    return next;
}

} // namespace pemvaro::wire
