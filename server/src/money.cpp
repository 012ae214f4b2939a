/*
 * Converts between decimal text and amounts counted in hundredths, and computes rounded rebates.
 * Parsing accepts only plain digits with an optional point and one or two decimals. The two
 * formatters differ only in how they treat trailing zeros.
 */
#include "money.h"

namespace pemvaro::server {

// "12.5" splits into whole "12" and frac "5"; the fraction loop gives 5 and then 50, so the result
// is 1250.
std::optional<std::int64_t> parse_hundredths(std::string_view in)
{
    const auto dot = in.find('.');
    const std::string_view whole = in.substr(0, dot);
    const std::string_view frac = dot == std::string_view::npos ? std::string_view() : in.substr(dot + 1);
    // An empty whole part, as in ".5", is refused, and so is a point with no decimals, as in
    // "12.". Since a sign is not a digit, "-1" is refused as well.
    if (whole.empty() || whole.size() > 12) return std::nullopt;
    if (dot != std::string_view::npos && (frac.empty() || frac.size() > 2)) return std::nullopt;
    std::int64_t v = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    std::int64_t f = 0;
    // The loop always runs twice, so a single decimal is scaled to tenths.
    for (std::size_t i = 0; i < 2; ++i) {
        f *= 10;
        if (i < frac.size()) {
            if (frac[i] < '0' || frac[i] > '9') return std::nullopt;
            f += frac[i] - '0';
        }
    }
    if (v > 1'000'000'000'000) return std::nullopt;
    return v * 100 + f;
}

std::string format_compact(std::int64_t hundredths)
{
    std::string out;
    append_compact(out, hundredths);
    return out;
}

void append_compact(std::string& out, std::int64_t hundredths)
{
    // Negating in unsigned arithmetic also handles INT64_MIN, whose magnitude does not fit in
    // int64_t.
    const std::uint64_t a =
        hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
    // Written from the end: two decimals, the point, 20 digits, the sign.
    char buf[24];
    char* const end = buf + sizeof buf;
    char* p = end;
    // With 1205 the remainder is 5, so "5", then "0", then "." are written, and the whole part 12
    // gives "12.05". With 350 the remainder is 50, the trailing zero is skipped, and the result is
    // "3.5".
    if (const auto f = a % 100; f != 0) {
        if (f % 10 != 0) *--p = static_cast<char>('0' + f % 10);
        *--p = static_cast<char>('0' + f / 10);
        *--p = '.';
    }
    std::uint64_t whole = a / 100;
    // The do-while writes at least one digit, so 0 gives "0" and 5 gives "0.05".
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (hundredths < 0) *--p = '-';
    out.append(p, end);
}

std::string format_fixed2(std::int64_t hundredths)
{
    // For -5 the result is "-0.05". The sign is written first and the magnitude then gets the same
    // formatting as a positive amount.
    std::string out = hundredths < 0 ? "-" : "";
    const std::uint64_t a =
        hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
    out += std::to_string(a / 100);
    out.push_back('.');
    out.push_back(static_cast<char>('0' + (a % 100) / 10));
    out.push_back(static_cast<char>('0' + a % 10));
    return out;
}

// With a price of 1999 and a ratio of 1250 (12.5%), 1999*1250+5000 = 2503750, and dividing by
// 10000 gives 250. Adding 5000 before the integer division is what rounds a half up when the
// product is not negative.
std::int64_t rebate_of(std::int64_t price, std::int64_t ratio)
{
    // price <= 1e14 and ratio <= 1e4 keep the product inside 64 bits.
    return (price * ratio + 5000) / 10000;
}

} // namespace pemvaro::server
