#include "rate_limits.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace pemvaro::server {

namespace {

// Past this many keys, entries whose window or lock has ended are dropped;
// if that is not enough, all are (a flood from that many addresses or names
// would otherwise grow the table without end).
constexpr std::size_t kMaxKeys = 100000;

} // namespace

WindowLimiter::WindowLimiter(int limit, std::int64_t window_ms, std::int64_t block_ms)
    : limit_(limit)
    , window_ms_(window_ms)
    , block_ms_(block_ms)
{}

bool WindowLimiter::blocked(std::string_view key, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.blocked_until > now;
}

bool WindowLimiter::hit(std::string_view key, std::string_view event, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= kMaxKeys) prune(now);
        it = entries_.emplace(std::string(key), Entry{now, 0, {}}).first;
    }
    Entry& e = it->second;
    if (e.blocked_until > now) return false;
    if (now - e.window_start >= window_ms_) {
        e.window_start = now;
        e.events.clear();
    }
    if (e.events.count(event)) return true;
    if (static_cast<int>(e.events.size()) >= limit_) {
        e.blocked_until = now + block_ms_;
        e.events.clear();
        return false;
    }
    e.events.emplace(event);
    return true;
}

void WindowLimiter::prune(std::int64_t now)
{
    std::erase_if(entries_,
        [&](const auto& kv) { return kv.second.blocked_until <= now && now - kv.second.window_start >= window_ms_; });
    if (entries_.size() >= kMaxKeys) entries_.clear();
}

BackoffLimiter::BackoffLimiter(int free_failures, std::int64_t base_ms, std::int64_t max_ms)
    : free_failures_(free_failures)
    , base_ms_(base_ms)
    , max_ms_(max_ms)
{}

bool BackoffLimiter::locked(std::string_view key, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it != entries_.end() && it->second.locked_until > now;
}

void BackoffLimiter::failure(std::string_view key, std::int64_t now)
{
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        if (entries_.size() >= kMaxKeys) prune(now);
        it = entries_.emplace(std::string(key), Entry{}).first;
    }
    Entry& e = it->second;
    // Failures long apart start over: a shopper mistyping now and then is
    // never locked out for long.
    if (now - e.last > max_ms_ && e.locked_until <= now) e.failures = 0;
    e.last = now;
    ++e.failures;
    // The failure that reaches the allowance starts the back-off.
    const int over = e.failures - free_failures_ + 1;
    if (over <= 0) return;
    std::int64_t wait = base_ms_;
    for (int i = 1; i < over && wait < max_ms_; ++i) wait *= 2;
    e.locked_until = now + std::min(wait, max_ms_);
}

void BackoffLimiter::success(std::string_view key)
{
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
}

void BackoffLimiter::prune(std::int64_t now)
{
    std::erase_if(
        entries_, [&](const auto& kv) { return kv.second.locked_until <= now && now - kv.second.last > max_ms_; });
    if (entries_.size() >= kMaxKeys) entries_.clear();
}

std::string address_key(std::string_view address)
{
    // Every request asks: an IPv6 address always has a ":", so one without
    // is its own key, parsed or not.
    if (address.find(':') == std::string_view::npos) return std::string(address);
    boost::system::error_code ec;
    const auto a = boost::asio::ip::make_address(std::string(address), ec);
    if (ec || a.is_v4()) return std::string(address);
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

} // namespace pemvaro::server
