// Payout requests: the withdrawable amount moved into a request, held while
// its account is not the code's own, and marked paid by the operator.
#include "store.h"
#include "store_sql.h"

namespace pemvaro::server {

PayoutSummary Store::payouts(std::string_view code)
{
    return transact(*this, TxKind::read, [&](Tx& tx) {
        PayoutSummary out;
        Stmt s(*this, "SELECT time, amount, state FROM payouts WHERE code = ?1 ORDER BY id DESC LIMIT 1000");
        s.bind(1, code);
        while (s.step()) out.payouts.push_back({s.text(0), s.integer(1), s.text(2) == "paid"});
        Stmt w(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
        w.bind(1, code);
        out.withdrawable = w.step() ? w.integer(0) : 0;
        tx.commit();
        return out;
    });
}

std::optional<Withdrawal> Store::withdraw(std::string_view code, std::string_view alipay, const AccountChange& when)
{
    // Two requests for one code at the same moment, on one node or two:
    // one of them moves the amount, the other finds nothing left.
    return transact(*this, TxKind::money, [&](Tx& tx) -> std::optional<Withdrawal> {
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
        Stmt(*this, "INSERT INTO payouts (code, amount, alipay, state, time) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, code)
            .bind(2, amount)
            .bind(3, alipay)
            .bind(4, std::string_view(held ? "held" : "open"))
            .bind(5, local_now())
            .run();
        Stmt(*this, "UPDATE clients SET withdrawable = 0 WHERE code = ?1").bind(1, code).run();
        // The account asked for becomes the code's own now (a first one) or
        // after its cooling-off.
        request_account(code, alipay, when);
        tx.commit();
        return Withdrawal{amount, held ? PayoutState::held : PayoutState::open};
    });
}

std::int64_t Store::mark_payouts_paid(std::string_view code)
{
    return transact(*this, TxKind::money, [&](Tx& tx) {
        Stmt s(*this, "UPDATE payouts SET state = 'paid' WHERE code = ?1 AND state = 'open'");
        s.bind(1, code).run();
        const std::int64_t n = s.changes();
        tx.commit();
        return n;
    });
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
    return transact(*this, TxKind::money, [&](Tx& tx) {
        Stmt s(*this, "UPDATE payouts SET state = 'open' WHERE id = ?1 AND state = 'held'");
        s.bind(1, id).run();
        const bool done = s.changes() > 0;
        tx.commit();
        return done;
    });
}

std::optional<Batch> Store::export_batch(const std::function<void(const Batch&)>& write)
{
    // Two exports at the same moment: one takes the open payouts, the
    // other runs again and finds none.
    return transact(*this, TxKind::money, [&](Tx& tx) -> std::optional<Batch> {
        Batch batch;
        std::vector<std::int64_t> ids;
        {
            Stmt open(*this, "SELECT id, alipay, amount FROM payouts WHERE state = 'open' ORDER BY id");
            while (open.step()) {
                ids.push_back(open.integer(0));
                batch.lines.push_back({static_cast<std::int64_t>(ids.size()), open.text(1), open.integer(2)});
                batch.total += open.integer(2);
            }
        }
        // No batch number is taken for nothing, and none from a sequence: a
        // number drawn by an export that loses the race and runs again would
        // be gone for good. The next number is read inside the transaction,
        // so two exports at once conflict and one of them runs again.
        if (ids.empty()) return std::nullopt;
        {
            Stmt b(*this, "INSERT INTO batches (id) SELECT COALESCE(MAX(id), 0) + 1 FROM batches RETURNING id");
            batch.id = b.step() ? b.integer(0) : 0;
            b.run();
        }
        for (std::size_t i = 0; i < ids.size(); ++i)
            Stmt(*this, "UPDATE payouts SET state = 'batched', batch_id = ?2, batch_line = ?3 WHERE id = ?1")
                .bind(1, ids[i])
                .bind(2, batch.id)
                .bind(3, batch.lines[i].line)
                .run();
        write(batch);
        tx.commit();
        return batch;
    });
}

SettleResult Store::settle_batch(
    std::int64_t batch, const std::vector<BatchLine>& file, const std::vector<SettleLine>& results)
{
    return transact(*this, TxKind::money, [&](Tx& tx) {
        SettleResult r;
        struct Stored {
            std::int64_t id;
            std::string code;
            std::string account;
            std::int64_t amount;
            std::string state;
        };
        std::vector<Stored> stored;
        {
            Stmt s(
                *this, "SELECT id, code, alipay, amount, state FROM payouts WHERE batch_id = ?1 ORDER BY batch_line");
            s.bind(1, batch);
            while (s.step()) stored.push_back({s.integer(0), s.text(1), s.text(2), s.integer(3), s.text(4)});
        }
        if (stored.empty()) throw StoreError("there is no batch " + std::to_string(batch));
        // The file must be the batch as it was exported, line for line.
        if (file.size() != stored.size())
            throw StoreError("the batch file does not match batch " + std::to_string(batch));
        for (std::size_t i = 0; i < file.size(); ++i)
            if (file[i].line != static_cast<std::int64_t>(i + 1) || file[i].account != stored[i].account ||
                file[i].amount != stored[i].amount)
                throw StoreError("line " + std::to_string(file[i].line) + " of the batch file does not match batch " +
                    std::to_string(batch));
        for (const auto& res : results) {
            if (res.line < 1 || res.line > static_cast<std::int64_t>(stored.size()))
                throw StoreError("the result names line " + std::to_string(res.line) + ", which the batch has not");
            Stored& p = stored[static_cast<std::size_t>(res.line - 1)];
            if (p.state != "batched") {
                ++r.unchanged;
                continue;
            }
            Stmt(*this, "UPDATE payouts SET state = ?2, reason = ?3 WHERE id = ?1")
                .bind(1, p.id)
                .bind(2, std::string_view(res.paid ? "paid" : "failed"))
                .bind(3, res.reason)
                .run();
            p.state = res.paid ? "paid" : "failed"; // a line named twice settles once
            if (res.paid) {
                ++r.paid;
                r.paid_amount += p.amount;
            } else {
                // A failed transfer: the amount can be asked for again.
                ensure_client(p.code);
                Stmt(*this, "UPDATE clients SET withdrawable = withdrawable + ?2 WHERE code = ?1")
                    .bind(1, p.code)
                    .bind(2, p.amount)
                    .run();
                ++r.failed;
                r.returned += p.amount;
            }
        }
        tx.commit();
        return r;
    });
}

} // namespace pemvaro::server
