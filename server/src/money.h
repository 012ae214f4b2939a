// Amounts are kept as integers in hundredths (fen for money, hundredths of a
// percent for ratios) so that sums and comparisons are exact.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemvaro::server {

// "12", "12.5", "12.34" -> 1234-style hundredths; at most two decimals, no
// sign, no exponent, at most 1e12 units.
std::optional<std::int64_t> parse_hundredths(std::string_view in);

// Shortest form: 0 -> "0", 350 -> "3.5", 1200 -> "12", 1234 -> "12.34".
std::string format_compact(std::int64_t hundredths);
// The same, written at the end of `out`.
void append_compact(std::string& out, std::int64_t hundredths);

// Always two decimals: 50 -> "0.50".
std::string format_fixed2(std::int64_t hundredths);

// The rebate of a price at a ratio (both in hundredths), rounded half up.
std::int64_t rebate_of(std::int64_t price, std::int64_t ratio);

} // namespace pemvaro::server
