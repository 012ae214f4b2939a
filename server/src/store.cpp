// The store's connection and the pool of them the worker threads share.
#include "store.h"

#include <ctime>
#include <filesystem>
#include <string>

#include "store_sql.h"

namespace pemvaro::server {

std::string local_now()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

std::string database_folder(const std::string& target)
{
    if (db::is_postgres(target)) return std::string();
    return std::filesystem::path(target).parent_path().string();
}

Store::Store(const std::string& target)
    : db_(db::open(target))
{
    // A failed migration closes the connection with the store.
    migrate();
}

Store::~Store() = default;

bool Store::broken() const
{
    return db_->broken();
}

void Store::exec(const char* fixed_sql)
{
    db_->exec(fixed_sql);
}

void Store::ensure_client(std::string_view code)
{
    Stmt(*this, "INSERT INTO clients (code) VALUES (?1) ON CONFLICT (code) DO NOTHING").bind(1, code).run();
}

std::pair<bool, std::int64_t> Store::client_count(std::string_view code, const char* count_sql)
{
    Stmt count(*this, count_sql);
    count.bind(1, code);
    if (!count.step()) return {false, 0};
    return {true, count.integer(0)};
}

void Store::renumber(std::string_view code)
{
    for (const char* sql : {"UPDATE purchases SET seq = n.seq FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS seq "
                            "FROM purchases WHERE code = ?1) AS n WHERE purchases.id = n.id",
             "UPDATE mall_purchases SET seq = n.seq FROM (SELECT id, ROW_NUMBER() OVER (ORDER BY id) AS seq "
             "FROM mall_purchases WHERE code = ?1) AS n WHERE mall_purchases.id = n.id",
             "UPDATE clients SET market_count = (SELECT COUNT(*) FROM purchases WHERE code = ?1), "
             "mall_count = (SELECT COUNT(*) FROM mall_purchases WHERE code = ?1) WHERE code = ?1"})
        Stmt(*this, sql).bind(1, code).run();
}

StorePool::StorePool(std::string target, std::size_t size)
    : target_(std::move(target))
    , size_(std::max<std::size_t>(size, 1))
{
    // Opening the first connection runs the migration before any request.
    idle_.push_back(std::make_unique<Store>(target_));
    open_ = 1;
}

StorePool::Lease StorePool::acquire()
{
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            auto s = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(s));
        }
        ++open_;
    }
    // Connecting takes a while on a network: not under the lock.
    try {
        return Lease(*this, std::make_unique<Store>(target_));
    } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

void StorePool::give_back(std::unique_ptr<Store> s)
{
    std::vector<std::unique_ptr<Store>> dropped;
    {
        std::lock_guard lock(mutex_);
        if (!s->broken()) {
            idle_.push_back(std::move(s));
        } else {
            // The server went away: the idle connections went with it.
            dropped = std::move(idle_);
            idle_.clear();
            open_ -= dropped.size() + 1;
            dropped.push_back(std::move(s));
        }
    }
    freed_.notify_all();
    // Closed outside the lock.
}

StorePool::Lease::~Lease()
{
    if (store_ && pool_) pool_->give_back(std::move(store_));
}

} // namespace pemvaro::server
