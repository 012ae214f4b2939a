/*
 * Takes one Set-Cookie line apart into a Parsed cookie. The name and value come before the first
 * ';'. Of the attributes after it, Expires, Max-Age, Domain, Path and Secure are read, and the
 * rest are ignored. parseDate reads a date leniently, as tokens that fill time, day, month and
 * year, each with the first token that fits. Max-Age, counted from the given `now`, overrides
 * Expires whatever their order.
 */
#include "SetCookie.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>

namespace pemvaro::setcookie {

namespace {

bool isDelimiter(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == 0x09 || (u >= 0x20 && u <= 0x2f) || (u >= 0x3b && u <= 0x40) || (u >= 0x5b && u <= 0x60) ||
        (u >= 0x7b && u <= 0x7e);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The leading run of 1 to `most` digits of `token` as a number, when at least
// `least` digits lead it; -1 otherwise.
int leadingNumber(QByteArrayView token, int least, int most)
{
    // Only leading digits count: "12th" gives 12 for least 1 and most 2, while "123" gives -1
    // because it has more than `most` digits.
    int n = 0;
    int digits = 0;
    while (digits < token.size() && isDigit(token[digits])) {
        if (++digits > most) return -1;
        n = n * 10 + (token[digits - 1] - '0');
    }
    return digits >= least ? n : -1;
}

// "hh:mm:ss", each 1 or 2 digits, then anything but a digit.
bool readTime(QByteArrayView token, int& h, int& m, int& s)
{
    std::array<int, 3> parts{};
    qsizetype at = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        int digits = 0;
        // The loop may read a third digit, only so that the check below refuses the part:
        // "10:18:145" fails, and "1:2:3" gives 1, 2 and 3.
        while (at < token.size() && isDigit(token[at]) && digits <= 2) {
            parts[i] = parts[i] * 10 + (token[at] - '0');
            ++at;
            ++digits;
        }
        if (digits < 1 || digits > 2) return false;
        if (i < 2) {
            if (at >= token.size() || token[at] != ':') return false;
            ++at;
        }
    }
    h = parts[0];
    m = parts[1];
    s = parts[2];
    return true;
}

int monthOf(QByteArrayView token)
{
    static const char* const kMonths[] = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters are compared, in any case, so "June" and "JUN" both give 6; 0
    // means no month.
    if (token.size() < 3) return 0;
    for (int i = 0; i < 12; ++i) {
        if (token.first(3).compare(QByteArrayView(kMonths[i], 3), Qt::CaseInsensitive) == 0) return i + 1;
    }
    return 0;
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
    return text;
}

} // namespace

QDateTime parseDate(QByteArrayView text)
{
    bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isDelimiter(text[i])) ++i;
        const qsizetype start = i;
        while (i < text.size() && !isDelimiter(text[i])) ++i;
        const QByteArrayView token = text.sliced(start, i - start);
        if (token.isEmpty()) continue;
        // Each token goes to the first still-empty field it fits, in the order time, day, month,
        // year, and a filled field is never replaced. With "09" then "2021", "09" becomes the day.
        // "2021" fails as a time, the day is taken and it is no month, so it becomes the year.
        // Tokens that fit nothing are skipped.
        int n = 0;
        if (!haveTime && readTime(token, hour, minute, second)) {
            haveTime = true;
        } else if (!haveDay && (n = leadingNumber(token, 1, 2)) >= 0) {
            haveDay = true;
            day = n;
        } else if (!haveMonth && (n = monthOf(token)) > 0) {
            haveMonth = true;
            month = n;
        } else if (!haveYear && (n = leadingNumber(token, 2, 4)) >= 0) {
            haveYear = true;
            year = n;
        }
    }
    // Two-digit years 70 to 99 become 1970 to 1999, and 0 to 69 become 2000 to 2069; any year
    // still below 1601 is refused next.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (!haveTime || !haveDay || !haveMonth || !haveYear) return {};
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59) return {};
    const QDate date(year, month, day);
    if (!date.isValid()) return {}; // 31 February and the like
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

std::optional<Parsed> parse(QByteArrayView line, const QDateTime& now)
{
    // The pair ends at the first ';'. A value may be empty, but a line with no '=' or with an
    // empty name gives no cookie.
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView pair = semicolon < 0 ? line : line.first(semicolon);
    const qsizetype equals = pair.indexOf('=');
    if (equals < 0) return std::nullopt;
    Parsed cookie;
    cookie.name = trimmed(pair.first(equals)).toByteArray();
    cookie.value = trimmed(pair.sliced(equals + 1)).toByteArray();
    if (cookie.name.isEmpty()) return std::nullopt;

    std::optional<QDateTime> maxAge;
    QByteArrayView rest = semicolon < 0 ? QByteArrayView() : line.sliced(semicolon + 1);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf(';');
        const QByteArrayView attribute = end < 0 ? rest : rest.first(end);
        // `rest` is advanced before the attribute is examined, so the `continue`s below move on
        // rather than loop.
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const qsizetype eq = attribute.indexOf('=');
        const QByteArrayView key = trimmed(eq < 0 ? attribute : attribute.first(eq));
        const QByteArrayView value = eq < 0 ? QByteArrayView() : trimmed(attribute.sliced(eq + 1));
        const auto is = [&key](const char* name) {
            return key.compare(QByteArrayView(name, qsizetype(std::strlen(name))), Qt::CaseInsensitive) == 0;
        };
        // The last of each attribute counts; one that cannot be read is ignored.
        if (is("expires")) {
            if (const QDateTime when = parseDate(value); when.isValid()) cookie.expires = when;
        } else if (is("max-age")) {
            const bool negative = value.startsWith('-');
            const QByteArrayView digits = negative ? value.sliced(1) : value;
            // A bare "-", or any non-digit including a '+' sign, leaves Max-Age as it was.
            if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit)) continue;
            bool fits = false;
            // `fits` is false when the digits overflow qlonglong; such a value takes the year-9999
            // moment. Zero or any negative becomes the epoch start, already past, and "max-age=60"
            // gives `now` plus 60 seconds.
            const qlonglong seconds = digits.toLongLong(&fits);
            // Anything not in the future has expired; far futures end in year 9999.
            if (negative || (fits && seconds == 0))
                maxAge = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            else
                maxAge = fits && seconds < 253402300799LL - now.toSecsSinceEpoch()
                    ? now.addSecs(seconds)
                    : QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
        } else if (is("domain")) {
            // An empty Domain is ignored and keeps any earlier one. Leading dots are dropped and
            // the name lowered, so "..Host" becomes "host".
            if (value.isEmpty()) continue;
            QByteArrayView domain = value;
            while (domain.startsWith('.')) domain = domain.sliced(1);
            cookie.domain = domain.toByteArray().toLower();
        } else if (is("path")) {
            // A path that does not start with '/' clears any earlier one rather than being
            // ignored.
            cookie.path = value.startsWith('/') ? value.toByteArray() : QByteArray();
        } else if (is("secure")) {
            cookie.secure = true;
        }
    }
    if (maxAge) cookie.expires = *maxAge;
    return cookie;
}

} // namespace pemvaro::setcookie
