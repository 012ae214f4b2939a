// The service's records, in SQLite or PostgreSQL (db.h). Every statement is
// prepared with bound parameters; the only SQL text run unprepared is the
// fixed schema. Nothing outside the store sees SQL or knows which database
// it has.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "order_report.h"

namespace pemvaro::server {

namespace db {
class Connection;
}

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Notice {
    std::string message;
    std::string link;
};

struct Item {
    std::int64_t id = 0;
    std::string name;
    std::int64_t price = 0; // fen
    std::int64_t ratio = 0; // hundredths of a percent
};

struct Account {
    std::string password_hash;
    std::int64_t points = 0;
    std::string code;
};

// What a payout request became.
enum class PayoutState { open, held };

struct Withdrawal {
    std::int64_t amount = 0; // fen
    PayoutState state = PayoutState::open;
};

// A payout held because its account is not (yet) the code's own.
struct HeldPayout {
    std::int64_t id = 0;
    std::string time;
    std::string code;
    std::int64_t amount = 0;
    std::string to; // the account asked for
    std::string current; // the account in effect for the code
};

// A list's records as read, their texts valid only while the call that is
// given them runs: a list answer is written from them at once, uncopied.
struct MarketRow {
    std::string_view name;
    std::int64_t ratio = 0;
    std::int64_t amount = 0;
    bool paid = false;
};

struct MallRow {
    std::string_view order;
    std::string_view time;
    std::int64_t price = 0;
    std::int64_t amount = 0;
    bool paid = false;
};

// What a page belongs to: the code's records in all, and whether the code
// has a row of its own (Store::known_code), read with the page.
struct PageTotal {
    std::int64_t total = 0;
    bool known = false;
};

struct Payout {
    std::string time;
    std::int64_t amount = 0;
    bool paid = false;
};

// How an Alipay account of a code changes: one given for a code without
// one takes effect at once; a different one only after `cooling_off`
// seconds from its first request. Times are Unix seconds.
struct AccountChange {
    std::int64_t now = 0;
    std::int64_t cooling_off = 0;
};

struct PayoutSummary {
    std::vector<Payout> payouts; // newest first
    std::int64_t withdrawable = 0;
};

struct Mall {
    std::int64_t id = 0;
    std::string kind;
    std::string name;
    std::string url;
    std::string note;
};

struct Click {
    std::int64_t id = 0;
    std::string code;
    std::string kind; // "item" or "mall"
    std::int64_t target = 0; // the item's or the mall's id
    std::string time;
};

// What one line of an order report changed (or, in a dry run, would).
struct OrderChange {
    int line = 0;
    std::string order_no;
    std::string code;
    std::string what; // "new paid", "paid -> settled", ...
    std::int64_t credited = 0; // fen added to the withdrawable amount
    std::int64_t repaid = 0; // fen of the rebate that paid off what was owed
    std::int64_t taken_back = 0; // fen taken from it
    std::int64_t owed = 0; // fen that could not be taken back
};

struct ImportResult {
    std::vector<OrderChange> changes;
    std::vector<int> unmatched; // lines whose sub-id names no click
    int unchanged = 0;
};

struct BatchLine {
    std::int64_t line = 0;
    std::string account;
    std::int64_t amount = 0; // fen
};

struct Batch {
    std::int64_t id = 0;
    std::vector<BatchLine> lines;
    std::int64_t total = 0;
};

struct SettleLine {
    std::int64_t line = 0;
    bool paid = false;
    std::string reason;
};

struct SettleResult {
    int paid = 0;
    int failed = 0;
    int unchanged = 0; // settled before
    std::int64_t paid_amount = 0;
    std::int64_t returned = 0; // back to the withdrawable amounts
};

struct CountAndSum {
    std::int64_t count = 0;
    std::int64_t amount = 0; // fen
};

// The operator's figures; clicks, orders and payouts made between the
// dates (inclusive, "YYYY-MM-DD", empty for open ends), the amounts held
// for the codes as they are now.
struct Figures {
    std::int64_t clicks = 0;
    CountAndSum orders[3]; // by OrderStatus: the commission
    std::int64_t rebates[3] = {0, 0, 0}; // by OrderStatus
    std::int64_t owed = 0;
    std::int64_t withdrawable = 0;
    CountAndSum payouts_open;
    CountAndSum payouts_held;
    CountAndSum payouts_batched;
    CountAndSum payouts_paid;
    CountAndSum payouts_failed;
};

struct ConfirmResult {
    std::int64_t purchases = 0;
    std::int64_t amount = 0;
};

// Where files that go with the database belong: the folder of a database
// file, the current folder for a database on a server.
std::string database_folder(const std::string& target);

inline constexpr int kPageSize = 20;
inline constexpr int kSchemaVersion = 5;

// One connection to the database: `target` is an SQLite file, or a libpq
// connection URI ("postgresql://..." or "postgres://..."). Not shared
// between threads: the server keeps a pool of them (StorePool) so that
// transactions never interleave.
class Store {
public:
    explicit Store(const std::string& target);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int schema_version();
    // The connection is lost (the database server went away): the store is
    // not used again.
    bool broken() const;

    // Accounts and codes (store_accounts.cpp).
    //
    // false when the name is taken (the UNIQUE constraint decides, so
    // concurrent registrations of one name give exactly one account). The
    // records of `from_code` move to the account's `code` in the same
    // transaction, unless `from_code` is another account's code.
    bool create_account(std::string_view name, std::string_view password_hash, std::string_view from_code,
        std::string_view code, std::int64_t points);
    std::optional<Account> account(std::string_view name);
    // Gives the account `name` the code `strong` with every record of its
    // present code, unless another sign-in did so first; returns the code
    // the account has afterwards.
    std::string replace_account_code(std::string_view name, std::string_view old_code, std::string_view strong);
    // A code the service has seen: one with a record, an account, or an
    // Alipay account.
    bool known_code(std::string_view code);

    // The Alipay account in effect for the code (a change past its
    // cooling-off counts).
    std::string alipay(std::string_view code, const AccountChange& when);
    // Records the account for the code, at once or after the cooling-off.
    void set_alipay(std::string_view code, std::string_view account, const AccountChange& when);

    // Clicks, order reports and settings (store_orders.cpp).
    //
    // A click on a rebate link (`kind` "item") or a mall link ("mall");
    // returns its id, the sub-id the affiliate programme reports back.
    std::int64_t record_click(std::string_view code, std::string_view kind, std::int64_t target);
    std::optional<Click> latest_click(std::string_view code);
    // One report in one transaction: orders keyed by kind and number move
    // only forward (paid, settled, refunded), so a report read twice
    // changes nothing twice. `share_percent` of the commission is the
    // shopper's rebate. A dry run changes nothing.
    ImportResult import_orders(const std::vector<OrderLine>& lines, std::int64_t share_percent, bool dry_run);
    std::string setting(std::string_view name, std::string_view fallback);
    Figures figures(std::string_view from, std::string_view to);
    void set_setting(std::string_view name, std::string_view value);

    // Purchases (store_purchases.cpp).
    //
    std::int64_t add_mall_purchase(
        std::string_view code, std::string_view order, std::string_view time, std::int64_t price, std::int64_t amount);
    // A page of the code's purchases, newest first, each record handed to
    // `row` as it is read.
    PageTotal market_page(std::string_view code, std::int64_t page, const std::function<void(const MarketRow&)>& row);
    PageTotal mall_page(std::string_view code, std::int64_t page, const std::function<void(const MallRow&)>& row);
    ConfirmResult confirm(std::string_view code);

    // Payouts (store_payouts.cpp).
    PayoutSummary payouts(std::string_view code);
    // Moves the whole withdrawable amount into one payout request to
    // `alipay`, held when that is not the code's account in effect (and
    // then asked for as its next one); nullopt when there is nothing to
    // withdraw.
    std::optional<Withdrawal> withdraw(std::string_view code, std::string_view alipay, const AccountChange& when);
    std::int64_t mark_payouts_paid(std::string_view code);
    std::vector<HeldPayout> held_payouts(const AccountChange& when);
    // A held payout becomes open; false when there is no held payout `id`.
    bool release_payout(std::int64_t id);
    // Every open payout into a new batch, which `write` puts out before the
    // batch is committed (a failing write leaves them open); nullopt when
    // no payout is open. When another export took the payouts first, the
    // transaction runs again: `write` may be called more than once, and
    // the last call's batch is the one committed (none if nullopt).
    std::optional<Batch> export_batch(const std::function<void(const Batch&)>& write);
    // The batch's lines as the transfer went: paid, or failed and their
    // amount back to the withdrawable amount. The batch file must match
    // the batch as exported; lines settled before stay as they are.
    SettleResult settle_batch(
        std::int64_t batch, const std::vector<BatchLine>& file, const std::vector<SettleLine>& results);

    // Items, malls and the notice (store_catalog.cpp).
    std::optional<Notice> notice();
    void set_notice(const Notice& n);
    void clear_notice();
    std::optional<Item> item(std::int64_t id);
    void put_item(const Item& item);
    bool remove_item(std::int64_t id);
    std::int64_t add_mall(std::string_view kind, std::string_view name, std::string_view url, std::string_view note);
    std::vector<Mall> malls(std::string_view kind); // empty kind = all
    std::optional<Mall> mall(std::int64_t id);

    // A read snapshot shared by consecutive reads (see StorePool). Begins
    // one, or keeps the one open unless it has lived `bound` or a write of
    // this process was committed since it began; never on PostgreSQL.
    void use_snapshot(std::chrono::steady_clock::duration bound);
    // Ends the snapshot, if one is open; the connection is then free for
    // any statement, a write transaction included.
    void end_snapshot() noexcept;
    bool snapshot_open() const { return snapshot_open_; }
    // Whether this database can share read snapshots at all (SQLite in WAL mode).
    bool shares_snapshots() const;
    std::chrono::steady_clock::time_point snapshot_deadline() const { return snapshot_deadline_; }

private:
    friend class Stmt;
    friend class Tx;
    void migrate();
    void exec(const char* fixed_sql);
    void ensure_client(std::string_view code);
    // A change of account past its cooling-off takes effect.
    void settle_account_change(std::string_view code, const AccountChange& when);
    // Asks for `account` as the code's Alipay account (inside a transaction).
    void request_account(std::string_view code, std::string_view account, const AccountChange& when);
    void move_records(std::string_view from, std::string_view to);
    // Whether the client `code` (?1) has a row, and the one number
    // `count_sql` reads from it (0 without a row).
    std::pair<bool, std::int64_t> client_count(std::string_view code, const char* count_sql);
    // Positions and totals of both purchase lists of `code` counted afresh,
    // after its purchases moved in from another code.
    void renumber(std::string_view code);
    // The rebate of a settled order reaches the withdrawable amount, less
    // what the code owes; a refund takes it back as far as it can.
    std::int64_t credit(std::string_view code, std::int64_t amount);
    std::pair<std::int64_t, std::int64_t> take_back(std::string_view code, std::int64_t amount);

    std::unique_ptr<db::Connection> db_;
    bool snapshot_open_ = false;
    std::uint64_t snapshot_generation_ = 0;
    std::chrono::steady_clock::time_point snapshot_deadline_;
};

// At most `size` connections shared by the worker threads: a thread takes
// one for a request and gives it back, and waits while all are taken. Each
// thread holds one at a time, so a pool as large as the threads that use
// it never waits. A lost connection is dropped with the idle ones (after a
// database restart they are all gone) and new ones are opened as needed.
//
// With a `snapshot_bound` (SQLite only), reads taken with acquire_reading()
// share one read transaction per connection for at most that long: starting
// and ending one costs SQLite several system calls, more than a small read.
// What a shared snapshot may and may not do:
// - a read after a write committed by this process sees it: the snapshot
//   is ended when db::write_generation() moved since it began;
// - a change committed by another process (an admin command) is seen
//   within the bound;
// - acquire() hands out a connection without a snapshot, so no write ever
//   runs inside one (and a write transaction ends one first, whatever);
// - an idle connection keeps its snapshot no longer than the bound either:
//   a thread of the pool ends it, so that it never holds back checkpoints.
class StorePool {
public:
    explicit StorePool(std::string target, std::size_t size = 64,
        std::chrono::milliseconds snapshot_bound = std::chrono::milliseconds(0));
    ~StorePool();
    StorePool(const StorePool&) = delete;
    StorePool& operator=(const StorePool&) = delete;

    class Lease {
    public:
        Lease(StorePool& pool, std::unique_ptr<Store> s)
            : pool_(&pool)
            , store_(std::move(s))
        {}
        Lease(Lease&& o) noexcept = default;
        ~Lease();
        Store& operator*() { return *store_; }
        Store* operator->() { return store_.get(); }

    private:
        StorePool* pool_;
        std::unique_ptr<Store> store_;
    };

    Lease acquire();
    // A connection for reads only, which may read from a snapshot up to
    // the bound old (see above).
    Lease acquire_reading();

private:
    std::unique_ptr<Store> take();
    void give_back(std::unique_ptr<Store> s);
    // The snapshots of idle connections end when their time is up.
    void sweep();

    std::string target_;
    std::size_t size_;
    std::size_t open_ = 0; // idle and leased
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Store>> idle_;
    std::chrono::milliseconds snapshot_bound_{0};
    // When the sweeper wakes next (max: only when told).
    std::chrono::steady_clock::time_point sweep_at_ = std::chrono::steady_clock::time_point::max();
    bool stopping_ = false;
    std::condition_variable sweep_;
    std::thread sweeper_; // joined by the destructor
};

} // namespace pemvaro::server
