// Clicks on rebate links and the affiliate programme's order reports that
// turn them into purchases, rebates and refunds.
#include "store.h"

#include "store_sql.h"

namespace pemvaro::server {

namespace {

OrderStatus status_of(const std::string& name)
{
    // Any name other than "settled" or "refunded" maps to paid; the result also indexes the arrays
    // of Figures.
    return name == "settled" ? OrderStatus::settled : name == "refunded" ? OrderStatus::refunded : OrderStatus::paid;
}

} // namespace

std::int64_t Store::record_click(std::string_view code, std::string_view kind, std::int64_t target)
{
    // The client row is made in the same transaction as the click. The returned id is the sub-id
    // the order report later names; 0 if no id came back.
    return transact(*this, TxKind::write, [&](Tx& tx) {
        ensure_client(code);
        Stmt s(*this, "INSERT INTO clicks (code, kind, target, time) VALUES (?1, ?2, ?3, ?4) RETURNING id");
        s.bind(1, code).bind(2, kind).bind(3, target).bind(4, local_now());
        const std::int64_t id = s.step() ? s.integer(0) : 0;
        s.run();
        tx.commit();
        return id;
    });
}

std::optional<Click> Store::latest_click(std::string_view code)
{
    // The highest id is the most recently recorded click.
    Stmt s(*this, "SELECT id, code, kind, target, time FROM clicks WHERE code = ?1 ORDER BY id DESC LIMIT 1");
    s.bind(1, code);
    if (!s.step()) return std::nullopt;
    return Click{s.integer(0), s.text(1), s.text(2), s.integer(3), s.text(4)};
}

std::string Store::setting(std::string_view name, std::string_view fallback)
{
    Stmt s(*this, "SELECT value FROM settings WHERE name = ?1");
    s.bind(1, name);
    return s.step() ? s.text(0) : std::string(fallback);
}

void Store::set_setting(std::string_view name, std::string_view value)
{
    // On a conflict the bound value is written again as ?2, replacing the old one.
    Stmt(*this, "INSERT INTO settings (name, value) VALUES (?1, ?2) ON CONFLICT (name) DO UPDATE SET value = ?2")
        .bind(1, name)
        .bind(2, value)
        .run();
}

Figures Store::figures(std::string_view from, std::string_view to)
{
    // All four reads share one read transaction, so the counts and sums come from the same state
    // of the database.
    return transact(*this, TxKind::read, [&](Tx& tx) {
        Figures f;
        // Dates compare as text: "YYYY-MM-DD" against the start of a time.
        {
            // Only the first ten characters of a time are compared, so a time on the `to` day is
            // still included and the end date is inclusive.
            Stmt s(*this,
                "SELECT COUNT(*) FROM clicks WHERE (?1 = '' OR substr(time, 1, 10) >= ?1) "
                "AND (?2 = '' OR substr(time, 1, 10) <= ?2)");
            s.bind(1, from).bind(2, to);
            if (s.step()) f.clicks = s.integer(0);
        }
        {
            Stmt s(*this,
                "SELECT status, COUNT(*), SUM(commission), SUM(rebate) FROM orders "
                "WHERE (?1 = '' OR substr(imported, 1, 10) >= ?1) AND (?2 = '' OR substr(imported, 1, 10) <= ?2) "
                "GROUP BY status");
            s.bind(1, from).bind(2, to);
            while (s.step()) {
                const auto i = static_cast<std::size_t>(status_of(s.text(0)));
                f.orders[i] = {s.integer(1), s.integer(2)};
                f.rebates[i] = s.integer(3);
            }
        }
        {
            Stmt s(*this,
                "SELECT state, COUNT(*), SUM(amount) FROM payouts "
                "WHERE (?1 = '' OR substr(time, 1, 10) >= ?1) AND (?2 = '' OR substr(time, 1, 10) <= ?2) "
                "GROUP BY state");
            s.bind(1, from).bind(2, to);
            // States other than the five below are not counted anywhere.
            while (s.step()) {
                const std::string state = s.text(0);
                const CountAndSum cs{s.integer(1), s.integer(2)};
                if (state == "open") f.payouts_open = cs;
                if (state == "held") f.payouts_held = cs;
                if (state == "batched") f.payouts_batched = cs;
                if (state == "paid") f.payouts_paid = cs;
                if (state == "failed") f.payouts_failed = cs;
            }
        }
        {
            // COALESCE gives 0 rather than NULL when there are no clients.
            Stmt s(*this, "SELECT COALESCE(SUM(owed), 0), COALESCE(SUM(withdrawable), 0) FROM clients");
            if (s.step()) {
                f.owed = s.integer(0);
                f.withdrawable = s.integer(1);
            }
        }
        tx.commit();
        return f;
    });
}

// Repays what is owed before anything becomes withdrawable, and returns the part that did: owed
// 300 and amount 1000 leave owed 0, add 700 to withdrawable and return 700. A code without a row
// counts as owing nothing.
std::int64_t Store::credit(std::string_view code, std::int64_t amount)
{
    Stmt s(*this, "SELECT owed FROM clients WHERE code = ?1");
    s.bind(1, code);
    const std::int64_t owed = s.step() ? s.integer(0) : 0;
    s.run();
    const std::int64_t repaid = std::min(owed, amount);
    Stmt(*this, "UPDATE clients SET owed = owed - ?2, withdrawable = withdrawable + ?3 WHERE code = ?1")
        .bind(1, code)
        .bind(2, repaid)
        .bind(3, amount - repaid)
        .run();
    return amount - repaid;
}

// Takes what it can from the withdrawable amount and records the rest as owed: withdrawable 200
// and amount 500 take 200, add 300 to owed and return {200, 300}.
std::pair<std::int64_t, std::int64_t> Store::take_back(std::string_view code, std::int64_t amount)
{
    Stmt s(*this, "SELECT withdrawable FROM clients WHERE code = ?1");
    s.bind(1, code);
    const std::int64_t withdrawable = s.step() ? s.integer(0) : 0;
    s.run();
    const std::int64_t taken = std::min(withdrawable, amount);
    Stmt(*this, "UPDATE clients SET withdrawable = withdrawable - ?2, owed = owed + ?3 WHERE code = ?1")
        .bind(1, code)
        .bind(2, taken)
        .bind(3, amount - taken)
        .run();
    return {taken, amount - taken};
}

namespace {

// An order as stored, or as built for a line that names a new order.
struct StoredOrder {
    std::int64_t id = 0;
    std::string code;
    std::string kind;
    OrderStatus status = OrderStatus::paid;
    std::int64_t rebate = 0;
    std::int64_t purchase_id = 0;
};

} // namespace

// Each line is matched to its click by sub-id, then to its order by kind and number. A new order
// is inserted as paid and then moved forward like a known one; a known order moves only to a later
// status, which relies on OrderStatus ordering paid before settled before refunded. A dry run
// makes every change and then returns without committing, so the Tx rolls it back while the result
// reports what would have happened.
ImportResult Store::import_orders(const std::vector<OrderLine>& lines, std::int64_t share_percent, bool dry_run)
{
    // A report imported twice at the same moment, on one node or two: one
    // import records each order, the other runs again and finds it known.
    return transact(*this, TxKind::money, [&](Tx& tx) {
        ImportResult result;
        for (const auto& line : lines) {
            Stmt c(*this, "SELECT code, kind FROM clicks WHERE id = ?1");
            c.bind(1, line.sub_id);
            if (!c.step()) {
                result.unmatched.push_back(line.line);
                continue;
            }
            const std::string click_code = c.text(0);
            const std::string kind = c.text(1);
            c.run();

            StoredOrder order;
            bool known = false;
            {
                Stmt o(*this,
                    "SELECT id, code, status, rebate, COALESCE(purchase_id, 0) FROM orders "
                    "WHERE kind = ?1 AND order_no = ?2");
                o.bind(1, kind).bind(2, line.order_no);
                if (o.step()) {
                    known = true;
                    order = {o.integer(0), o.text(1), kind, status_of(o.text(2)), o.integer(3), o.integer(4)};
                }
                o.run();
            }
            // A known order keeps the code stored with it, not the click's.
            OrderChange change{line.line, line.order_no, known ? order.code : click_code, "", 0, 0, 0};
            if (!known) {
                // A new order: a pending purchase in the code's list, whatever
                // the report says of it; later moves follow below.
                order.code = click_code;
                order.kind = kind;
                // Truncating division: a commission of 1234 fen at 60 percent gives a rebate of
                // 740.
                order.rebate = line.commission * share_percent / 100;
                // A new order already refunded gets no purchase, and its purchase_id stays 0.
                if (line.status != OrderStatus::refunded) {
                    if (kind == "mall") {
                        Stmt p(*this,
                            "INSERT INTO mall_purchases (code, order_no, time, price, amount) VALUES (?1, ?2, ?3, ?4, "
                            "?5) "
                            "RETURNING id");
                        p.bind(1, order.code).bind(2, line.order_no).bind(3, line.time).bind(4, line.paid);
                        p.bind(5, order.rebate);
                        order.purchase_id = p.step() ? p.integer(0) : 0;
                        p.run();
                    } else {
                        // The ratio the commission makes of the paid amount, in
                        // hundredths of a percent.
                        const std::int64_t ratio = line.paid > 0 ? line.commission * 10000 / line.paid : 0;
                        Stmt p(*this,
                            "INSERT INTO purchases (code, item_id, name, ratio, amount) VALUES (?1, ?2, ?3, ?4, ?5) "
                            "RETURNING id");
                        p.bind(1, order.code).bind(2, line.item_id).bind(3, line.item_name).bind(4, ratio);
                        p.bind(5, order.rebate);
                        order.purchase_id = p.step() ? p.integer(0) : 0;
                        p.run();
                    }
                }
                // Always stored as paid, so that a new line reporting settled passes through the
                // paid-to-settled step below and is credited.
                Stmt ins(*this,
                    "INSERT INTO orders (kind, order_no, click_id, code, item_id, item_name, paid, commission, rebate, "
                    "status, time, purchase_id, imported) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'paid', ?10, ?11, ?12) RETURNING id");
                ins.bind(1, kind).bind(2, line.order_no).bind(3, line.sub_id).bind(4, order.code).bind(5, line.item_id);
                ins.bind(6, line.item_name).bind(7, line.paid).bind(8, line.commission).bind(9, order.rebate);
                ins.bind(10, line.time).bind(11, order.purchase_id).bind(12, local_now());
                order.id = ins.step() ? ins.integer(0) : 0;
                ins.run();
                change.what = "new paid";
            } else if (line.status <= order.status) {
                ++result.unchanged;
                continue;
            }
            // Only a paid order turning settled is credited; `repaid` is what credit kept back for
            // the debt.
            if (line.status == OrderStatus::settled && order.status == OrderStatus::paid) {
                Stmt(*this,
                    kind == "mall" ? "UPDATE mall_purchases SET state = 'confirmed' WHERE id = ?1"
                                   : "UPDATE purchases SET state = 'confirmed' WHERE id = ?1")
                    .bind(1, order.purchase_id)
                    .run();
                change.credited = credit(order.code, order.rebate);
                change.repaid = order.rebate - change.credited;
            } else if (line.status == OrderStatus::refunded) {
                // The purchase leaves the list; a settled one's rebate goes back.
                Stmt(*this,
                    kind == "mall" ? "DELETE FROM mall_purchases WHERE id = ?1" : "DELETE FROM purchases WHERE id = ?1")
                    .bind(1, order.purchase_id)
                    .run();
                // A paid order refunded had credited nothing, so only a settled one takes its
                // rebate back.
                if (order.status == OrderStatus::settled) {
                    const auto [taken, owed] = take_back(order.code, order.rebate);
                    change.taken_back = taken;
                    change.owed = owed;
                }
            }
            if (line.status != order.status) {
                Stmt(*this, "UPDATE orders SET status = ?2 WHERE id = ?1")
                    .bind(1, order.id)
                    .bind(2, status_name(line.status))
                    .run();
                // Gives "settled -> refunded" for a known order and "new settled" for a new one; a
                // new order staying paid keeps "new paid".
                change.what = (known ? std::string(status_name(order.status)) + " -> " : std::string("new ")) +
                    std::string(status_name(line.status));
            }
            result.changes.push_back(std::move(change));
        }
        if (!dry_run) tx.commit();
        return result;
    });
}

} // namespace pemvaro::server
