// Per-key limits against guessing and flooding: a fixed window of distinct
// events with a block once it is exceeded, and a growing back-off after
// failures. Keys are addresses or user names; times are milliseconds of
// any steady clock. Thread-safe; the number of keys kept is bounded.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace pemvaro::server {

// A key may cause `limit` distinct events (say, unknown codes named) per
// window; the next one blocks it for `block_ms`. An event already seen in
// the window does not count again, so a client naming its own new code
// again and again never meets the limit.
class WindowLimiter {
public:
    WindowLimiter(int limit, std::int64_t window_ms, std::int64_t block_ms);

    bool blocked(std::string_view key, std::int64_t now);
    // Records the event; false when the key is (now) blocked.
    bool hit(std::string_view key, std::string_view event, std::int64_t now);

private:
    struct Entry {
        std::int64_t window_start = 0;
        std::int64_t blocked_until = 0;
        std::set<std::string, std::less<>> events;
    };
    void prune(std::int64_t now);

    int limit_;
    std::int64_t window_ms_;
    std::int64_t block_ms_;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The `free_failures`th failure in a row locks a key for `base_ms`, each
// further one for twice as long as the one before, up to `max_ms`. A
// success clears it.
class BackoffLimiter {
public:
    BackoffLimiter(int free_failures, std::int64_t base_ms, std::int64_t max_ms);

    bool locked(std::string_view key, std::int64_t now);
    void failure(std::string_view key, std::int64_t now);
    void success(std::string_view key);

private:
    struct Entry {
        int failures = 0;
        std::int64_t locked_until = 0;
        std::int64_t last = 0;
    };
    void prune(std::int64_t now);

    int free_failures_;
    std::int64_t base_ms_;
    std::int64_t max_ms_;
    std::mutex mutex_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The key of a peer address: IPv4 as it is, IPv6 by its /64 network, which
// one machine commonly holds whole.
std::string address_key(std::string_view address);

} // namespace pemvaro::server
