#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

#include <optional>

// Reading one cookie from a Set-Cookie header line, as RFC 6265 section 5.2
// has a user agent read it. Plain code on bytes, so that the program need not
// load a network library at start for it.
namespace pemvaro::setcookie {

struct Parsed {
    QByteArray name;
    QByteArray value;
    QByteArray domain; // the Domain attribute without leading "."s, lower case; empty when absent
    QByteArray path; // the Path attribute when it begins with "/"; else empty
    QDateTime expires; // UTC; invalid for a session cookie
    bool secure = false;
};

// The cookie of one line; none when the line has no "=" before its first
// ";" or an empty name. Max-Age counts from `now` and wins over Expires.
std::optional<Parsed> parse(QByteArrayView line, const QDateTime& now);

// A cookie date (RFC 6265 5.1.1), in any of the forms services send: RFC 1123
// "Wed, 09 Jun 2021 10:18:14 GMT", RFC 850 "Wednesday, 09-Jun-21 10:18:14 GMT",
// asctime "Wed Jun  9 10:18:14 2021". Invalid when it is not a date.
QDateTime parseDate(QByteArrayView text);

} // namespace pemvaro::setcookie
