/*
 * Turns an order report's bytes into checked order lines. The BOM is dropped first and the text is
 * accepted as UTF-8 or converted from GBK. parse_csv then splits it into records, each tagged with
 * its starting line. The header maps column names to positions, and every later record is checked
 * field by field. The first bad field throws a ReportError that names its line, so a caller gets
 * either every line or none. csv_field is the writing side of parse_csv's quoting.
 */
#include "order_report.h"

#include <map>
#include <optional>

#include "money.h"
#include "text.h"

namespace pemvaro::server {

std::string_view status_name(OrderStatus s)
{
    switch (s) {
    case OrderStatus::paid:
        return "paid";
    case OrderStatus::settled:
        return "settled";
    case OrderStatus::refunded:
        return "refunded";
    }
    // Returned for a value outside the three enumerators.
    return "paid";
}

// Each pass of the outer loop reads one record. Lines are counted across newlines inside quoted
// fields, so a record's line is where it starts. For example, `a,"b""c"` followed by a newline
// gives the fields a and b"c.
std::vector<CsvRecord> parse_csv(std::string_view text)
{
    std::vector<CsvRecord> out;
    int line = 1;
    std::size_t i = 0;
    while (i < text.size()) {
        CsvRecord record;
        record.line = line;
        std::string field;
        bool quoted_field = false;
        for (;;) {
            // A quote opens a quoted field only at the very start of the field. A quote later in
            // the field is kept as text, and text after a closing quote is appended, so `"ab"c`
            // reads as abc.
            if (i < text.size() && text[i] == '"' && field.empty() && !quoted_field) {
                quoted_field = true;
                ++i;
                for (;;) {
                    if (i >= text.size())
                        throw ReportError("line " + std::to_string(record.line) + ": a quoted field does not end");
                    const char c = text[i++];
                    if (c == '"') {
                        if (i < text.size() && text[i] == '"') {
                            field.push_back('"');
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (c == '\n') ++line;
                    field.push_back(c);
                }
                continue;
            }
            // The end of the text, LF, or CRLF ends a record. A lone CR that is not followed by LF
            // stays in the field as data.
            if (i >= text.size() || text[i] == '\n' ||
                (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                record.fields.push_back(std::move(field));
                if (i < text.size()) i += text[i] == '\r' ? 2 : 1;
                ++line;
                break;
            }
            if (text[i] == ',') {
                record.fields.push_back(std::move(field));
                field.clear();
                quoted_field = false;
                ++i;
                continue;
            }
            field.push_back(text[i++]);
        }
        // Blank lines carry nothing.
        if (!(record.fields.size() == 1 && record.fields[0].empty())) out.push_back(std::move(record));
    }
    return out;
}

std::string csv_field(std::string_view value)
{
    // A field without a comma, quote, CR or LF is written as it stands. Otherwise the field is
    // quoted and each quote is doubled, which parse_csv reads back as a single quote.
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    return out + "\"";
}

namespace {

std::string trimmed(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return std::string(v);
}

} // namespace

std::vector<OrderLine> parse_order_report(std::string_view bytes)
{
    // A UTF-8 BOM is removed before the encoding check.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string text;
    if (valid_utf8(bytes)) {
        text = std::string(bytes);
    } else if (auto converted = gbk_to_utf8(bytes)) {
        text = std::move(*converted);
    } else {
        throw ReportError("the report is neither UTF-8 nor GBK text");
    }
    const auto records = parse_csv(text);
    if (records.empty()) throw ReportError("the report is empty");
    std::map<std::string, std::size_t> column;
    // Header names are trimmed and lowercased, so " Order_No " matches. When a name appears twice,
    // emplace keeps the first column. Columns that are not in kReportColumns are ignored.
    for (std::size_t c = 0; c < records[0].fields.size(); ++c)
        column.emplace(ascii_lower(trimmed(records[0].fields[c])), c);
    for (const char* name : kReportColumns)
        if (!column.count(name)) throw ReportError("line 1: the header has no column " + std::string(name));

    std::vector<OrderLine> out;
    for (std::size_t r = 1; r < records.size(); ++r) {
        const auto& rec = records[r];
        const std::string where = "line " + std::to_string(rec.line) + ": ";
        // A record shorter than the header throws for the first missing column that is asked for.
        // Values are trimmed of spaces and tabs before they are checked.
        auto field = [&](const char* name) {
            const std::size_t c = column.at(name);
            if (c >= rec.fields.size()) throw ReportError(where + "no value for " + name);
            const std::string v = trimmed(rec.fields[c]);
            if (has_control(v)) throw ReportError(where + "a control character in " + name);
            return v;
        };
        auto number = [&](const char* name) {
            auto v = parse_decimal(field(name));
            if (!v) throw ReportError(where + std::string(name) + " is not a number");
            return *v;
        };
        auto money = [&](const char* name) {
            auto v = parse_hundredths(field(name));
            if (!v)
                throw ReportError(where + std::string(name) + " is not an amount in yuan with at most two decimals");
            return *v;
        };
        OrderLine o;
        o.line = rec.line;
        o.order_no = field("order_no");
        if (o.order_no.empty() || o.order_no.size() > 64) throw ReportError(where + "order_no must be 1 to 64 bytes");
        o.sub_id = number("sub_id");
        const std::string item = field("item_id");
        // An empty item_id leaves the default of 0. Every other number and amount must be present.
        if (!item.empty()) o.item_id = number("item_id");
        o.item_name = field("item_name");
        if (o.item_name.size() > 200) throw ReportError(where + "item_name is too long");
        o.paid = money("paid");
        o.commission = money("commission");
        // The status is compared after lowercasing, so "Settled" is accepted.
        const std::string status = ascii_lower(field("status"));
        if (status == "paid") {
            o.status = OrderStatus::paid;
        } else if (status == "settled") {
            o.status = OrderStatus::settled;
        } else if (status == "refunded") {
            o.status = OrderStatus::refunded;
        } else {
            throw ReportError(where + "status must be paid, settled or refunded");
        }
        o.time = field("time");
        if (o.time.empty() || o.time.size() > 32) throw ReportError(where + "time must be 1 to 32 bytes");
        out.push_back(std::move(o));
    }
    return out;
}

} // namespace pemvaro::server
