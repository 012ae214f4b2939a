// Accounts, client codes and the Alipay account of each code.
#include "store.h"
#include "store_sql.h"

namespace pemvaro::server {

// Moves every purchase, mall purchase, payout, click and order of `from` to `to`, then merges the
// money columns; both callers run it inside a money transaction. The early return matters: with
// equal codes, the merge would add the row to itself and the clearing step would then zero it.
void Store::move_records(std::string_view from, std::string_view to)
{
    if (from == to) return;
    // The merge below updates the row of `to`; without that row, the amounts of `from` would be
    // cleared and land nowhere.
    ensure_client(to);
    for (const char* sql : {"UPDATE purchases SET code = ?2 WHERE code = ?1",
             "UPDATE mall_purchases SET code = ?2 WHERE code = ?1", "UPDATE payouts SET code = ?2 WHERE code = ?1",
             "UPDATE clicks SET code = ?2 WHERE code = ?1", "UPDATE orders SET code = ?2 WHERE code = ?1"})
        Stmt(*this, sql).bind(1, from).bind(2, to).run();
    // Positions are recounted by id, so moved purchases interleave with the new code's own: if
    // `to` had purchase ids 3 and 9 and `from` had 5, they become positions 1, 2 and 3; `from` is
    // left with counts of 0.
    renumber(from);
    renumber(to);
    // The withdrawable amount moves whole; the Alipay account and a pending
    // change go along where the new code has none of its own.
    Stmt(*this,
        "UPDATE clients SET withdrawable = clients.withdrawable + old.withdrawable, owed = clients.owed + old.owed, "
        "alipay = CASE WHEN clients.alipay = '' THEN old.alipay ELSE clients.alipay END, "
        "pending_alipay = CASE WHEN clients.alipay = '' THEN old.pending_alipay ELSE clients.pending_alipay END, "
        "pending_since = CASE WHEN clients.alipay = '' THEN old.pending_since ELSE clients.pending_since END "
        "FROM (SELECT withdrawable, owed, alipay, pending_alipay, pending_since FROM clients WHERE code = ?1) AS old "
        "WHERE clients.code = ?2")
        .bind(1, from)
        .bind(2, to)
        .run();
    // Runs only after the merge has read the old row; in the other order, zeros would be added.
    Stmt(*this,
        "UPDATE clients SET withdrawable = 0, owed = 0, alipay = '', pending_alipay = '', pending_since = 0 "
        "WHERE code = ?1")
        .bind(1, from)
        .run();
}

// The client row, the account and the moved records share one transaction, so a taken name leaves
// none of them behind.
bool Store::create_account(std::string_view name, std::string_view password_hash, std::string_view from_code,
    std::string_view code, std::int64_t points)
{
    return transact(*this, TxKind::money, [&](Tx& tx) {
        ensure_client(code);
        try {
            Stmt(*this, "INSERT INTO accounts (name, password_hash, points, code) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, name)
                .bind(2, password_hash)
                .bind(3, points)
                .bind(4, code)
                .run();
        } catch (const ConstraintError&) {
            return false; // the name is taken; Tx rolls back
        }
        // Only an installation's own records move: a signed-in client sends
        // its account's code, and that stays with its account.
        Stmt owned(*this, "SELECT 1 FROM accounts WHERE code = ?1");
        owned.bind(1, from_code);
        // A `from_code` equal to `code` finds the row just inserted and moves nothing.
        const bool other_account = owned.step();
        owned.run();
        if (!other_account) move_records(from_code, code);
        tx.commit();
        return true;
    });
}

std::optional<Account> Store::account(std::string_view name)
{
    Stmt s(*this, "SELECT password_hash, points, code FROM accounts WHERE name = ?1");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    return Account{s.text(0), s.integer(1), s.text(2)};
}

// The account's code is read inside the transaction, so of two concurrent sign-ins only the first
// moves the records and both return the same code. An unknown name returns `old_code` and changes
// nothing.
std::string Store::replace_account_code(std::string_view name, std::string_view old_code, std::string_view strong)
{
    return transact(*this, TxKind::money, [&](Tx& tx) {
        Stmt current(*this, "SELECT code FROM accounts WHERE name = ?1");
        current.bind(1, name);
        if (!current.step()) return std::string(old_code);
        const std::string code = current.text(0);
        current.run();
        if (code != old_code) return code; // another sign-in replaced it first
        ensure_client(strong);
        Stmt(*this, "UPDATE accounts SET code = ?2 WHERE name = ?1").bind(1, name).bind(2, strong).run();
        move_records(old_code, strong);
        tx.commit();
        return std::string(strong);
    });
}

// Tests only for a clients row, which ensure_client creates for a click, an account or an Alipay
// request.
bool Store::known_code(std::string_view code)
{
    Stmt s(*this, "SELECT 1 FROM clients WHERE code = ?1");
    s.bind(1, code);
    return s.step();
}

// Promotes a pending account once its cooling-off has passed: pending since 1000 with a
// cooling-off of 86400 takes effect at now = 87400, not at 87399.
void Store::settle_account_change(std::string_view code, const AccountChange& when)
{
    Stmt(*this,
        "UPDATE clients SET alipay = pending_alipay, pending_alipay = '', pending_since = 0 "
        "WHERE code = ?1 AND pending_alipay <> '' AND pending_since + ?2 <= ?3")
        .bind(1, code)
        .bind(2, when.cooling_off)
        .bind(3, when.now)
        .run();
}

// Reaches the same answer as settle_account_change without writing it; the result is empty when
// the code has no row.
std::string Store::alipay(std::string_view code, const AccountChange& when)
{
    Stmt s(*this,
        "SELECT CASE WHEN pending_alipay <> '' AND pending_since + ?2 <= ?3 THEN pending_alipay ELSE alipay END "
        "FROM clients WHERE code = ?1");
    s.bind(1, code).bind(2, when.cooling_off).bind(3, when.now);
    return s.step() ? s.text(0) : std::string();
}

void Store::set_alipay(std::string_view code, std::string_view account, const AccountChange& when)
{
    // request_account only updates an existing row, so ensure_client must come first.
    transact(*this, TxKind::money, [&](Tx& tx) {
        ensure_client(code);
        request_account(code, account, when);
        tx.commit();
    });
}

void Store::request_account(std::string_view code, std::string_view account, const AccountChange& when)
{
    // Settling first lets an expired pending change become the account in effect before the cases
    // below compare against it. Every SET expression reads the row as it was before the UPDATE.
    // With "A" in effect and nothing pending, asking for "B" keeps A and sets B pending since now;
    // asking for B again keeps the first time; asking for A clears the pending change.
    settle_account_change(code, when);
    // A first account takes effect at once; the account in effect cancels a
    // pending change; another one starts (or keeps) its cooling-off.
    Stmt(*this,
        "UPDATE clients SET "
        "alipay = CASE WHEN alipay = '' THEN ?2 ELSE alipay END, "
        "pending_since = CASE WHEN alipay = '' OR alipay = ?2 THEN 0 "
        "  WHEN pending_alipay = ?2 THEN pending_since ELSE ?3 END, "
        "pending_alipay = CASE WHEN alipay = '' OR alipay = ?2 THEN '' ELSE ?2 END "
        "WHERE code = ?1")
        .bind(1, code)
        .bind(2, account)
        .bind(3, when.now)
        .run();
}

} // namespace pemvaro::server
