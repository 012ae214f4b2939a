// The service's records in SQLite. Every statement is prepared with bound
// parameters; the only SQL text run unprepared is the fixed schema.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace pemvaro::server {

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

struct MarketRecord {
    std::string name;
    std::int64_t ratio = 0;
    std::int64_t amount = 0;
    bool paid = false;
};

struct MallRecord {
    std::string order;
    std::string time;
    std::int64_t price = 0;
    std::int64_t amount = 0;
    bool paid = false;
};

template <class Record> struct PageOf {
    std::vector<Record> records;
    std::int64_t total = 0;
};

struct Payout {
    std::string time;
    std::int64_t amount = 0;
    bool paid = false;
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

struct ConfirmResult {
    std::int64_t purchases = 0;
    std::int64_t amount = 0;
};

inline constexpr int kPageSize = 20;
inline constexpr int kSchemaVersion = 1;

// One SQLite connection. Not shared between threads: the server keeps a
// pool of them (StorePool) so that transactions never interleave.
class Store {
public:
    explicit Store(const std::string& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    int schema_version();

    std::optional<Notice> notice();
    void set_notice(const Notice& n);
    void clear_notice();

    std::optional<Item> item(std::int64_t id);
    void put_item(const Item& item);
    bool remove_item(std::int64_t id);

    // false when the name is taken (the UNIQUE constraint decides, so
    // concurrent registrations of one name give exactly one account).
    bool create_account(
        std::string_view name, std::string_view password_hash, std::string_view code, std::int64_t points);
    std::optional<Account> account(std::string_view name);

    std::string alipay(std::string_view code);
    void set_alipay(std::string_view code, std::string_view account);

    // A click on a rebate link: one pending purchase per code and item.
    bool record_click(std::string_view code, const Item& item);
    std::int64_t add_mall_purchase(
        std::string_view code, std::string_view order, std::string_view time, std::int64_t price, std::int64_t amount);
    PageOf<MarketRecord> market_purchases(std::string_view code, std::int64_t page);
    PageOf<MallRecord> mall_purchases(std::string_view code, std::int64_t page);
    ConfirmResult confirm(std::string_view code);

    PayoutSummary payouts(std::string_view code);
    // Moves the whole withdrawable amount into one payout request; nullopt
    // when there is nothing to withdraw.
    std::optional<std::int64_t> withdraw(std::string_view code, std::string_view alipay);
    std::int64_t mark_payouts_paid(std::string_view code);

    std::int64_t add_mall(std::string_view kind, std::string_view name, std::string_view url, std::string_view note);
    std::vector<Mall> malls(std::string_view kind); // empty kind = all
    std::optional<Mall> mall(std::int64_t id);

private:
    friend class Stmt;
    // Prepared statements kept for the next use, by their SQL text: preparing
    // costs more than most of the queries themselves.
    std::vector<std::pair<const char*, sqlite3_stmt*>> idle_statements_;
    void migrate();
    void exec(const char* fixed_sql);
    void ensure_client(std::string_view code);
    // The one number `count_sql` gives for the client `code` (?1).
    std::int64_t count_for(std::string_view code, const char* count_sql);

    sqlite3* db_ = nullptr;
};

// A fixed set of connections shared by the worker threads.
class StorePool {
public:
    explicit StorePool(std::string path);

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

private:
    std::string path_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Store>> idle_;
};

} // namespace pemvaro::server
