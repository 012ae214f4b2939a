// Affiliate order reports: importing one into the purchases and rebates,
// and writing a sample one for a demonstration.
#include <fstream>
#include <sstream>

#include "admin_common.h"
#include "money.h"
#include "order_report.h"
#include "store.h"
#include "text.h"

namespace pemvaro::server::admin {

namespace {

constexpr std::int64_t kDefaultShare = 80;

std::string yuan(std::int64_t fen)
{
    return format_fixed2(fen);
}

std::int64_t share_of(const Options& o, Store& store)
{
    if (o.has("rebate-share")) {
        const std::int64_t share = number_option(o, "rebate-share", 0, 100, kDefaultShare);
        return share;
    }
    auto stored = parse_decimal(store.setting("rebate_share", std::to_string(kDefaultShare)), 3);
    return stored && *stored <= 100 ? *stored : kDefaultShare;
}

} // namespace

int orders_import(const Options& o, std::ostream& out)
{
    const bool dry_run = o.has("dry-run");
    // A malformed line refuses the whole file before anything is touched.
    const std::vector<OrderLine> lines = parse_order_report(read_whole(o.arguments.at(0)));
    Store store(o.get("db"));
    const std::int64_t share = share_of(o, store);
    const ImportResult r = store.import_orders(lines, share, dry_run);
    if (o.has("rebate-share") && !dry_run) store.set_setting("rebate_share", std::to_string(share));
    const std::string prefix = dry_run ? "would change: " : "";
    std::int64_t credited = 0;
    std::int64_t taken = 0;
    for (const auto& c : r.changes) {
        out << prefix << "line " << c.line << ": order " << c.order_no << " " << c.what;
        if (c.credited) out << ", " << yuan(c.credited) << " added";
        if (c.repaid) out << ", " << yuan(c.repaid) << " against what is owed";
        if (c.taken_back) out << ", " << yuan(c.taken_back) << " taken back";
        if (c.taken_back || (c.owed && !c.credited)) out << ", " << yuan(c.owed) << " owed";
        out << '\n';
        credited += c.credited;
        taken += c.taken_back;
    }
    for (int line : r.unmatched) out << "line " << line << ": matches no click, not imported\n";
    out << (dry_run ? "dry run: " : "imported: ") << lines.size() << " orders, " << r.changes.size() << " changed, "
        << r.unchanged << " unchanged, " << r.unmatched.size() << " unmatched; " << yuan(credited) << " added, "
        << yuan(taken) << " taken back (rebate share " << share << "%)\n";
    return 0;
}

// A report of one order for the code's latest click, as the affiliate
// programme would send it: the order number follows the click, so the
// same purchase can be reported paid, then settled.
int orders_sample(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    const std::string status = o.get("status");
    if (status != "paid" && status != "settled" && status != "refunded")
        throw UsageError("--status must be paid, settled or refunded");
    Store store(o.get("db"));
    const auto click = store.latest_click(code);
    if (!click) throw std::runtime_error("no click of code " + code);
    std::string name = "商城订单";
    std::int64_t paid = 10000;
    std::int64_t rebate = 500;
    if (click->kind == "item") {
        const auto item = store.item(click->target);
        if (!item) throw std::runtime_error("the clicked item " + std::to_string(click->target) + " is gone");
        name = item->name;
        paid = item->price;
        rebate = rebate_of(item->price, item->ratio);
    }
    // The commission that gives the shopper the rebate the look-up showed.
    const std::int64_t share = share_of(o, store);
    const std::int64_t commission = share > 0 ? (rebate * 100 + share - 1) / share : rebate;
    for (std::size_t i = 0; i < std::size(kReportColumns); ++i) out << (i ? "," : "") << kReportColumns[i];
    out << '\n';
    out << "DEMO" << click->id << ',' << click->id << ',' << (click->kind == "item" ? click->target : 0) << ','
        << csv_field(name) << ',' << yuan(paid) << ',' << yuan(commission) << ',' << status << ','
        << csv_field(click->time) << '\n';
    return 0;
}

} // namespace pemvaro::server::admin
