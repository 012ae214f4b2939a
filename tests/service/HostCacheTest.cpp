#include "service/HostCache.h"

#include <gtest/gtest.h>

namespace pemvaro {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

const HostCache::Clock::time_point start{};
const HostCache::Addresses loopback{make_address("127.0.0.1"), make_address("::1")};

TEST(HostCache, KeepsAddressesForTheirTimeToLiveOnly)
{
    HostCache cache(60s);
    EXPECT_TRUE(cache.find("service.example", start).empty());
    cache.store("Service.Example", loopback, start);
    EXPECT_EQ(cache.find("service.example", start + 59s), loopback);
    EXPECT_EQ(cache.find("SERVICE.EXAMPLE", start + 59s), loopback);
    EXPECT_TRUE(cache.find("other.example", start + 1s).empty());
    EXPECT_TRUE(cache.find("service.example", start + 60s).empty());

    // A new look-up starts the time anew; forgetting ends it at once.
    cache.store("service.example", {make_address("10.0.0.1")}, start + 60s);
    EXPECT_EQ(cache.find("service.example", start + 100s), HostCache::Addresses{make_address("10.0.0.1")});
    EXPECT_EQ(cache.size(), 1u);
    cache.forget("SERVICE.example");
    EXPECT_TRUE(cache.find("service.example", start + 100s).empty());
}

TEST(HostCache, StaysSmall)
{
    HostCache cache(60s, 3);
    for (int i = 0; i < 3; ++i) cache.store("h" + std::to_string(i), loopback, start + std::chrono::seconds(i));
    // Full: the entry nearest its end makes room.
    cache.store("h3", loopback, start + 10s);
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(cache.find("h0", start + 10s).empty());
    EXPECT_FALSE(cache.find("h1", start + 10s).empty());
    // Entries past their time go first.
    cache.store("h4", loopback, start + 62s);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find("h4", start + 62s).empty());
    EXPECT_FALSE(cache.find("h3", start + 62s).empty());
}

TEST(HostCache, KeepsNothingWithoutATimeToLiveOrAddresses)
{
    HostCache off(0s);
    off.store("h", loopback, start);
    EXPECT_TRUE(off.find("h", start).empty());
    HostCache cache(60s);
    cache.store("h", {}, start);
    EXPECT_EQ(cache.size(), 0u);
}

} // namespace
} // namespace pemvaro
