#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pemvaro {

// The addresses found for host names, kept for a while: with a slow resolver
// a request pays for the look-up once per name and time to live, not every
// time. Names compare without regard to case. Not thread-safe: the channel
// uses it on its own thread only.
class HostCache {
public:
    using Clock = std::chrono::steady_clock;
    using Addresses = std::vector<boost::asio::ip::address>;

    // A time to live of zero keeps nothing.
    explicit HostCache(std::chrono::milliseconds ttl, std::size_t capacity = 32)
        : ttl_(ttl)
        , capacity_(capacity)
    {}

    // The addresses of `host` found less than the time to live ago; empty
    // when there are none.
    Addresses find(std::string_view host, Clock::time_point now) const;
    // Keeps what a look-up found; when full, the entry nearest its end makes room.
    void store(std::string_view host, Addresses addresses, Clock::time_point now);
    // Drops `host`, as when none of its addresses answered.
    void forget(std::string_view host);

    std::size_t size() const { return entries_.size(); }

private:
    struct Entry {
        std::string host; // lower case
        Addresses addresses;
        Clock::time_point expires;
    };

    std::chrono::milliseconds ttl_;
    std::size_t capacity_;
    std::vector<Entry> entries_;
};

} // namespace pemvaro
