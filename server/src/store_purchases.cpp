// Purchases: the lists the client shows, and their confirmation by hand
// into the withdrawable amount (for demonstrations; real money comes from
// order reports, store_orders.cpp).
#include "store.h"

#include <tuple>

#include "money.h"
#include "store_sql.h"

namespace pemvaro::server {

std::int64_t Store::add_mall_purchase(
    std::string_view code, std::string_view order, std::string_view time, std::int64_t price, std::int64_t amount)
{
    return transact(*this, TxKind::write, [&](Tx& tx) {
        ensure_client(code);
        Stmt s(*this,
            "INSERT INTO mall_purchases (code, order_no, time, price, amount) VALUES (?1, ?2, ?3, ?4, ?5) "
            "RETURNING id");
        const std::string when = time.empty() ? local_now() : std::string(time);
        s.bind(1, code).bind(2, order).bind(3, when);
        s.bind(4, price).bind(5, amount);
        const std::int64_t id = s.step() ? s.integer(0) : 0;
        s.run();
        tx.commit();
        return id;
    });
}

// A page and the total it belongs to come from one statement, and so from
// one snapshot, without a transaction around them: the code's row carries
// the total, and the page is the range of positions it implies, newest
// first, read from the index. A page past the end has no row to carry the
// total and reads it on its own.
PageTotal Store::market_page(std::string_view code, std::int64_t page, const std::function<void(const MarketRow&)>& row)
{
    PageTotal out;
    Stmt s(*this,
        "SELECT p.name, p.ratio, p.amount, p.state, c.market_count FROM clients AS c "
        "JOIN purchases AS p ON p.code = c.code AND p.seq > c.market_count - ?3 AND p.seq <= c.market_count - ?2 "
        "WHERE c.code = ?1 ORDER BY p.seq DESC");
    s.bind(1, code).bind(2, (page - 1) * kPageSize).bind(3, page * kPageSize);
    while (s.step()) {
        row({s.text_view(0), s.integer(1), s.integer(2), s.text_view(3) == "confirmed"});
        // Every row carries the same total.
        if (!out.known) out.total = s.integer(4);
        out.known = true;
    }
    if (!out.known)
        std::tie(out.known, out.total) = client_count(code, "SELECT market_count FROM clients WHERE code = ?1");
    return out;
}

PageTotal Store::mall_page(std::string_view code, std::int64_t page, const std::function<void(const MallRow&)>& row)
{
    PageTotal out;
    Stmt s(*this,
        "SELECT p.order_no, p.time, p.price, p.amount, p.state, c.mall_count FROM clients AS c "
        "JOIN mall_purchases AS p ON p.code = c.code AND p.seq > c.mall_count - ?3 AND p.seq <= c.mall_count - ?2 "
        "WHERE c.code = ?1 ORDER BY p.seq DESC");
    s.bind(1, code).bind(2, (page - 1) * kPageSize).bind(3, page * kPageSize);
    while (s.step()) {
        row({s.text_view(0), s.text_view(1), s.integer(2), s.integer(3), s.text_view(4) == "confirmed"});
        if (!out.known) out.total = s.integer(5);
        out.known = true;
    }
    if (!out.known)
        std::tie(out.known, out.total) = client_count(code, "SELECT mall_count FROM clients WHERE code = ?1");
    return out;
}

// Purchases that came from an order report settle only through the report:
// confirming them by hand as well would count their rebate twice.
#define kNotFromOrder "id NOT IN (SELECT purchase_id FROM orders WHERE kind = 'item' AND purchase_id IS NOT NULL)"
#define kNotFromMallOrder "id NOT IN (SELECT purchase_id FROM orders WHERE kind = 'mall' AND purchase_id IS NOT NULL)"

ConfirmResult Store::confirm(std::string_view code)
{
    return transact(*this, TxKind::money, [&](Tx& tx) {
        ConfirmResult r;
        for (const char* sql : {"SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM purchases "
                                "WHERE code = ?1 AND state = 'pending' AND " kNotFromOrder,
                 "SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM mall_purchases "
                 "WHERE code = ?1 AND state = 'pending' AND " kNotFromMallOrder}) {
            Stmt s(*this, sql);
            s.bind(1, code);
            if (s.step()) {
                r.purchases += s.integer(0);
                r.amount += s.integer(1);
            }
        }
        if (r.purchases > 0) {
            Stmt(*this,
                "UPDATE purchases SET state = 'confirmed' WHERE code = ?1 AND state = 'pending' AND " kNotFromOrder)
                .bind(1, code)
                .run();
            Stmt(*this,
                "UPDATE mall_purchases SET state = 'confirmed' WHERE code = ?1 AND state = 'pending' "
                "AND " kNotFromMallOrder)
                .bind(1, code)
                .run();
            ensure_client(code);
            Stmt(*this, "UPDATE clients SET withdrawable = withdrawable + ?2 WHERE code = ?1")
                .bind(1, code)
                .bind(2, r.amount)
                .run();
        }
        tx.commit();
        return r;
    });
}

} // namespace pemvaro::server
