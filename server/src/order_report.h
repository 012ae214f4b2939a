// An affiliate programme's order report: a CSV with a header row, UTF-8
// (with or without BOM) or GBK, its columns found by name. Read whole or
// refused whole: one malformed line refuses the file with its line number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pemvaro::server {

enum class OrderStatus { paid = 0, settled = 1, refunded = 2 }; // in the order an order moves

std::string_view status_name(OrderStatus s);

struct OrderLine {
    int line = 0; // in the file, the header being line 1
    std::string order_no;
    std::int64_t sub_id = 0; // the click's id
    std::int64_t item_id = 0;
    std::string item_name;
    std::int64_t paid = 0; // fen
    std::int64_t commission = 0; // fen
    OrderStatus status = OrderStatus::paid;
    std::string time;
};

struct ReportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The columns every report has, in the order `orders sample` writes them.
inline constexpr const char* kReportColumns[] = {
    "order_no", "sub_id", "item_id", "item_name", "paid", "commission", "status", "time"};

std::vector<OrderLine> parse_order_report(std::string_view bytes);

// One CSV field as written: quoted when it holds a separator, a quote or a
// line break.
std::string csv_field(std::string_view value);

// The records of a CSV text (RFC 4180: quoted fields, "" for a quote, CRLF
// or LF); each record with the line it starts on. Throws ReportError on an
// unterminated quote.
struct CsvRecord {
    int line = 0;
    std::vector<std::string> fields;
};
std::vector<CsvRecord> parse_csv(std::string_view text);

} // namespace pemvaro::server
