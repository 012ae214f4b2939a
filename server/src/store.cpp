// The store's connection and the pool of them the worker threads share.
#include "store.h"

#include <algorithm>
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

void Store::use_snapshot(std::chrono::steady_clock::duration bound)
{
    if (bound <= bound.zero() || !db_->shares_snapshots()) return;
    // Read before the snapshot begins: a commit counted after this may or
    // may not be in the snapshot, and ends it at the next read either way.
    const std::uint64_t generation = db::write_generation();
    const auto now = std::chrono::steady_clock::now();
    // The database may have given the transaction up on an error.
    if (snapshot_open_ && !db_->in_transaction()) snapshot_open_ = false;
    if (snapshot_open_ && generation == snapshot_generation_ && now < snapshot_deadline_) return;
    end_snapshot();
    // The snapshot itself is taken by the first read after BEGIN.
    Stmt(*this, "BEGIN").run();
    snapshot_open_ = true;
    snapshot_generation_ = generation;
    snapshot_deadline_ = now + bound;
}

bool Store::shares_snapshots() const
{
    return db_->shares_snapshots();
}

void Store::end_snapshot() noexcept
{
    if (!snapshot_open_) return;
    snapshot_open_ = false;
    if (!db_->in_transaction()) return;
    try {
        Stmt(*this, "COMMIT").run();
    } catch (...) {
        try {
            Stmt(*this, "ROLLBACK").run();
        } catch (...) {
            // Nothing left to end.
        }
    }
}

StorePool::StorePool(std::string target, std::size_t size, std::chrono::milliseconds snapshot_bound)
    : target_(std::move(target))
    , size_(std::max<std::size_t>(size, 1))
{
    // Opening the first connection runs the migration before any request.
    idle_.push_back(std::make_unique<Store>(target_));
    open_ = 1;
    // No snapshots, no sweeper: PostgreSQL, or SQLite not in WAL mode.
    if (snapshot_bound.count() > 0 && idle_.back()->shares_snapshots()) {
        snapshot_bound_ = snapshot_bound;
        sweeper_ = std::thread([this] { sweep(); });
    }
}

StorePool::~StorePool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    sweep_.notify_all();
    if (sweeper_.joinable()) sweeper_.join();
}

std::unique_ptr<Store> StorePool::take()
{
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [this] { return !idle_.empty() || open_ < size_; });
        if (!idle_.empty()) {
            auto s = std::move(idle_.back());
            idle_.pop_back();
            return s;
        }
        ++open_;
    }
    // Connecting takes a while on a network: not under the lock.
    try {
        return std::make_unique<Store>(target_);
    } catch (...) {
        std::lock_guard lock(mutex_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

StorePool::Lease StorePool::acquire()
{
    Lease lease(*this, take());
    lease->end_snapshot();
    return lease;
}

StorePool::Lease StorePool::acquire_reading()
{
    Lease lease(*this, take());
    lease->use_snapshot(snapshot_bound_);
    return lease;
}

void StorePool::sweep()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        auto next = std::chrono::steady_clock::time_point::max();
        // Idle connections are the pool's alone, and ending a read
        // transaction is quick: done under the lock.
        for (auto& s : idle_) {
            if (!s->snapshot_open()) continue;
            if (s->snapshot_deadline() <= now)
                s->end_snapshot();
            else
                next = std::min(next, s->snapshot_deadline());
        }
        sweep_at_ = next;
        if (next == std::chrono::steady_clock::time_point::max())
            sweep_.wait(lock);
        else
            sweep_.wait_until(lock, next);
    }
}

void StorePool::give_back(std::unique_ptr<Store> s)
{
    std::vector<std::unique_ptr<Store>> dropped;
    bool wake_sweeper = false;
    {
        std::lock_guard lock(mutex_);
        if (!s->broken()) {
            // The sweeper is told only of a snapshot due before it wakes
            // anyway: not once per answer.
            wake_sweeper = s->snapshot_open() && s->snapshot_deadline() < sweep_at_;
            if (wake_sweeper) sweep_at_ = s->snapshot_deadline();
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
    if (wake_sweeper) sweep_.notify_one();
    // Closed outside the lock.
}

StorePool::Lease::~Lease()
{
    if (store_ && pool_) pool_->give_back(std::move(store_));
}

} // namespace pemvaro::server
