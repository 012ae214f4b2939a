// Payouts: marking them paid, the ones held by the cooling-off.
#include "admin_common.h"
#include "money.h"
#include "store.h"
#include "text.h"

namespace pemvaro::server::admin {

int payout_paid(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    Store store(o.get("db"));
    out << "marked " << store.mark_payouts_paid(code) << " payouts paid\n";
    return 0;
}

// Payouts to an account that is not (yet) the code's own, for the operator
// to look at: id, time, code, amount, the account asked for and the one in
// effect.
int payouts_held(const Options& o, std::ostream& out)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Store store(o.get("db"));
    const auto held = store.held_payouts({now, number_option(o, "cooling-off-hours", 0, 100000, 72) * 3600});
    for (const auto& h : held)
        out << h.id << '\t' << h.time << '\t' << h.code << '\t' << format_fixed2(h.amount) << '\t' << h.to << '\t'
            << (h.current.empty() ? "-" : h.current) << '\n';
    out << held.size() << " payouts held\n";
    return 0;
}

int payouts_release(const Options& o, std::ostream& out)
{
    auto id = parse_decimal(o.get("id"));
    if (!id) throw UsageError("--id must be a payout number");
    Store store(o.get("db"));
    if (!store.release_payout(*id)) throw std::runtime_error("no held payout " + o.get("id"));
    out << "payout " << *id << " released\n";
    return 0;
}

} // namespace pemvaro::server::admin
