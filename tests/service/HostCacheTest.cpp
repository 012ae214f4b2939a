/*
 * Exercises HostCache as a time-limited, size-bounded map from host names to address lists, driven
 * by explicit time points rather than a real clock. Names match regardless of letter case. An
 * entry lives from its store time until just before store time plus the time to live. A later
 * store restarts that span, and forget drops the entry at once. When the cache is full, expired
 * entries are removed first, then the entry closest to expiry. A zero time to live or an empty
 * address list keeps nothing.
 */
#include "service/HostCache.h"

#include <gtest/gtest.h>

namespace pemvaro {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

// A default time point serves as the zero of every test's timeline, so each offset reads directly
// as seconds after the start.
const HostCache::Clock::time_point kStart{};
const HostCache::Addresses kLoopback{make_address("127.0.0.1"), make_address("::1")};

TEST(HostCache, KeepsAddressesForTheirTimeToLiveOnly)
{
    HostCache cache(60s);
    EXPECT_TRUE(cache.find("service.example", kStart).empty());
    cache.store("Service.Example", kLoopback, kStart);
    EXPECT_EQ(cache.find("service.example", kStart + 59s), kLoopback);
    EXPECT_EQ(cache.find("SERVICE.EXAMPLE", kStart + 59s), kLoopback);
    EXPECT_TRUE(cache.find("other.example", kStart + 1s).empty());
    // Exactly 60 s after storing, the entry is already gone, so the lifetime excludes its end
    // point.
    EXPECT_TRUE(cache.find("service.example", kStart + 60s).empty());

    // A new look-up starts the time anew; forgetting ends it at once.
    cache.store("service.example", {make_address("10.0.0.1")}, kStart + 60s);
    EXPECT_EQ(cache.find("service.example", kStart + 100s), HostCache::Addresses{make_address("10.0.0.1")});
    EXPECT_EQ(cache.size(), 1u);
    cache.forget("SERVICE.example");
    EXPECT_TRUE(cache.find("service.example", kStart + 100s).empty());
}

TEST(HostCache, StaysSmall)
{
    // The second argument caps the entry count at 3.
    HostCache cache(60s, 3);
    for (int i = 0; i < 3; ++i) cache.store("h" + std::to_string(i), kLoopback, kStart + std::chrono::seconds(i));
    // Full: the entry nearest its end makes room.
    cache.store("h3", kLoopback, kStart + 10s);
    EXPECT_EQ(cache.size(), 3u);
    // h0, stored at 0 s, expires at 60 s, the earliest of the three, so it is the one evicted.
    EXPECT_TRUE(cache.find("h0", kStart + 10s).empty());
    EXPECT_FALSE(cache.find("h1", kStart + 10s).empty());
    // Entries past their time go first.
    cache.store("h4", kLoopback, kStart + 62s);
    // At 62 s, h1 (expiring at 61 s) and h2 (expiring at 62 s) are both past their time and
    // removed. h3, stored at 10 s, lives until 70 s and remains, so adding h4 leaves 2 entries.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("h4", kStart + 62s).empty());
    EXPECT_FALSE(cache.find("h3", kStart + 62s).empty());
}

TEST(HostCache, KeepsNothingWithoutATimeToLiveOrAddresses)
{
    HostCache off(0s);
    off.store("h", kLoopback, kStart);
    EXPECT_TRUE(off.find("h", kStart).empty());
    HostCache cache(60s);
    cache.store("h", {}, kStart);
    EXPECT_EQ(cache.size(), 0u);
}

} // namespace
} // namespace pemvaro
