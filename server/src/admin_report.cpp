// The operator's figures: a plain table, or JSON for scripts (amounts in
// fen there, so that no script has to parse decimals).
#include <cstdio>

#include "admin_common.h"
#include "money.h"
#include "store.h"

namespace pemvaro::server::admin {

namespace {

// An absent or empty option gives "", which report shows as "the start" or "now" and passes
// unchanged to store.figures.
std::string checked_date(const Options& o, const std::string& name)
{
    const std::string v = o.get(name);
    if (v.empty()) return v;
    // Only the shape is checked, so a month of 13 still passes; every character is a digit or a
    // dash.
    const bool shape =
        v.size() == 10 && v[4] == '-' && v[7] == '-' && v.find_first_not_of("0123456789-") == std::string::npos;
    if (!shape) throw UsageError("--" + name + " must be a date YYYY-MM-DD");
    return v;
}

std::string row(const std::string& label, std::int64_t count, std::int64_t amount)
{
    char line[128];
    // Pads the label to 22 columns on the left, the count to 8 on the right and the amount to 14;
    // snprintf cuts off anything past 127 characters.
    std::snprintf(line, sizeof line, "%-22s %8lld %14s\n", label.c_str(), static_cast<long long>(count),
        format_fixed2(amount).c_str());
    return line;
}

std::string row(const std::string& label, std::int64_t amount)
{
    char line[128];
    // The count column is left blank so that the amounts line up with the rows that have a count.
    std::snprintf(line, sizeof line, "%-22s %8s %14s\n", label.c_str(), "", format_fixed2(amount).c_str());
    return line;
}

std::string json(const CountAndSum& c)
{
    // Amounts go out as whole fen, not formatted with format_fixed2.
    return "{\"count\": " + std::to_string(c.count) + ", \"amount\": " + std::to_string(c.amount) + "}";
}

} // namespace

int report(const Options& o, std::ostream& out)
{
    const std::string from = checked_date(o, "from");
    const std::string to = checked_date(o, "to");
    Store store(o.get("db"));
    const Figures f = store.figures(from, to);
    // The position of each status is the index i into f.orders and f.rebates.
    static constexpr const char* kStatus[] = {"paid", "settled", "refunded"};
    if (o.has("json")) {
        // from and to need no escaping in JSON because checked_date lets through only digits and
        // dashes.
        out << "{\"from\": \"" << from << "\", \"to\": \"" << to << "\", \"clicks\": " << f.clicks << ", \"orders\": {";
        for (std::size_t i = 0; i < 3; ++i)
            out << (i ? ", " : "") << '"' << kStatus[i] << "\": {\"count\": " << f.orders[i].count
                << ", \"commission\": " << f.orders[i].amount << ", \"rebate\": " << f.rebates[i] << '}';
        out << "}, \"owed\": " << f.owed << ", \"withdrawable\": " << f.withdrawable
            << ", \"payouts\": {\"open\": " << json(f.payouts_open) << ", \"held\": " << json(f.payouts_held)
            << ", \"batched\": " << json(f.payouts_batched) << ", \"paid\": " << json(f.payouts_paid)
            << ", \"failed\": " << json(f.payouts_failed) << "}}\n";
        return 0;
    }
    out << "from " << (from.empty() ? "the start" : from) << " to " << (to.empty() ? "now" : to)
        << " (amounts in yuan)\n";
    // The first 31 characters are the 22-column label, one blank and the 8-column count; this
    // drops the zero amount column and the row's newline, so the newline is added back here.
    out << row("clicks", f.clicks, 0).substr(0, 31) << '\n';
    for (std::size_t i = 0; i < 3; ++i)
        out << row(std::string("orders ") + kStatus[i] + " (commission)", f.orders[i].count, f.orders[i].amount);
    for (std::size_t i = 0; i < 3; ++i) out << row(std::string("rebates ") + kStatus[i], f.rebates[i]);
    out << row("owed by shoppers", f.owed);
    out << row("withdrawable", f.withdrawable);
    out << row("payouts open", f.payouts_open.count, f.payouts_open.amount);
    out << row("payouts held", f.payouts_held.count, f.payouts_held.amount);
    out << row("payouts in a batch", f.payouts_batched.count, f.payouts_batched.amount);
    out << row("payouts paid", f.payouts_paid.count, f.payouts_paid.amount);
    out << row("payouts failed", f.payouts_failed.count, f.payouts_failed.amount);
    return 0;
}

} // namespace pemvaro::server::admin
