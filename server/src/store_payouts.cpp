// Payout requests: the withdrawable amount moved into a request, held while
// its account is not the code's own, and marked paid by the operator.
#include "store.h"
#include "store_sql.h"

namespace pemvaro::server {

PayoutSummary Store::payouts(std::string_view code)
{
    PayoutSummary out;
    Tx tx(*this, TxKind::read);
    Stmt s(*this, "SELECT time, amount, state FROM payouts WHERE code = ?1 ORDER BY id DESC LIMIT 1000");
    s.bind(1, code);
    while (s.step()) out.payouts.push_back({s.text(0), s.integer(1), s.text(2) == "paid"});
    Stmt w(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
    w.bind(1, code);
    out.withdrawable = w.step() ? w.integer(0) : 0;
    tx.commit();
    return out;
}

std::optional<Withdrawal> Store::withdraw(std::string_view code, std::string_view alipay, const AccountChange& when)
{
    Tx tx(*this, TxKind::money);
    Stmt w(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
    w.bind(1, code);
    const std::int64_t amount = w.step() ? w.integer(0) : 0;
    w.run();
    if (amount <= 0) return std::nullopt; // nothing changes; Tx rolls back
    settle_account_change(code, when);
    Stmt current(*this, "SELECT alipay FROM clients WHERE code = ?1");
    current.bind(1, code);
    const std::string in_effect = current.step() ? current.text(0) : std::string();
    current.run();
    const bool held = !in_effect.empty() && in_effect != alipay;
    Stmt(*this, "INSERT INTO payouts (code, amount, alipay, state) VALUES (?1, ?2, ?3, ?4)")
        .bind(1, code)
        .bind(2, amount)
        .bind(3, alipay)
        .bind(4, std::string_view(held ? "held" : "open"))
        .run();
    Stmt(*this, "UPDATE clients SET withdrawable = 0 WHERE code = ?1").bind(1, code).run();
    // The account asked for becomes the code's own now (a first one) or
    // after its cooling-off.
    request_account(code, alipay, when);
    tx.commit();
    return Withdrawal{amount, held ? PayoutState::held : PayoutState::open};
}

std::int64_t Store::mark_payouts_paid(std::string_view code)
{
    Tx tx(*this, TxKind::money);
    Stmt s(*this, "UPDATE payouts SET state = 'paid' WHERE code = ?1 AND state = 'open'");
    s.bind(1, code).run();
    const std::int64_t n = s.changes();
    tx.commit();
    return n;
}

std::vector<HeldPayout> Store::held_payouts(const AccountChange& when)
{
    std::vector<HeldPayout> out;
    Stmt s(*this,
        "SELECT p.id, p.time, p.code, p.amount, p.alipay, "
        "CASE WHEN c.pending_alipay <> '' AND c.pending_since + ?1 <= ?2 THEN c.pending_alipay ELSE c.alipay END "
        "FROM payouts AS p JOIN clients AS c ON c.code = p.code WHERE p.state = 'held' ORDER BY p.id");
    s.bind(1, when.cooling_off).bind(2, when.now);
    while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.integer(3), s.text(4), s.text(5)});
    return out;
}

bool Store::release_payout(std::int64_t id)
{
    Tx tx(*this, TxKind::money);
    Stmt s(*this, "UPDATE payouts SET state = 'open' WHERE id = ?1 AND state = 'held'");
    s.bind(1, id).run();
    const bool done = s.changes() > 0;
    tx.commit();
    return done;
}

} // namespace pemvaro::server
