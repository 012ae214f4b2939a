// Simultaneous requests that must not double-spend or double-register.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace pemvaro::server::test {
namespace {

// A hundred clients on loopback share one address: the cap per address is
// raised for them.
class ConcurrencyTest : public ServerTest {
protected:
    std::vector<std::string> server_args() override
    {
        return {"--threads", "4", "--max-connections-per-address", "500"};
    }
};

// Runs fn(i) on n threads released together; returns the answers.
template <class Fn> std::vector<std::string> all_at_once(int n, Fn fn)
{
    std::vector<std::string> answers(static_cast<std::size_t>(n));
    std::latch start(n);
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            try {
                answers[static_cast<std::size_t>(i)] = fn(i);
            } catch (const std::exception& e) {
                answers[static_cast<std::size_t>(i)] = std::string("exception: ") + e.what();
            }
        });
    for (auto& t : threads) t.join();
    return answers;
}

TEST_F(ConcurrencyTest, HundredSimultaneousPayoutRequestsGiveOnePayout)
{
    const std::string code = "700000000001";
    admin({"purchase", "add", "--code", code, "--order", "A1", "--price", "200", "--amount", "12.34"});
    admin({"confirm", "--code", code});
    ASSERT_EQ(body("action=gettxlist&code=" + code), "12.34");

    const auto answers = all_at_once(100, [&](int) {
        const auto a = server->softconn("action=tixian&mail=pay@example.com&code=" + code);
        return std::to_string(a.status) + ":" + a.body;
    });
    int granted = 0;
    for (const auto& a : answers) {
        EXPECT_TRUE(a == "200:1" || a == "200:0") << a;
        granted += a == "200:1";
    }
    EXPECT_EQ(granted, 1);
    const auto list = split(body("action=gettxlist&code=" + code), '|');
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(split(list[0], ',').at(1), "12.34");
    EXPECT_EQ(list[1], "0");
}

TEST_F(ConcurrencyTest, SimultaneousRegistrationsOfOneNameGiveOneAccount)
{
    constexpr int n = 8;
    const std::string name = "%E5%90%8C%E5%90%8D"; // 同名
    const auto answers = all_at_once(n, [&](int i) {
        return body("action=reg&code=C" + std::to_string(i) + "&username=" + name + "&password=pw" + std::to_string(i));
    });
    int created = 0;
    int winner = -1;
    for (int i = 0; i < n; ++i) {
        const auto& a = answers[static_cast<std::size_t>(i)];
        EXPECT_TRUE(a == "0" || a == "1") << a;
        if (a == "0") {
            ++created;
            winner = i;
        }
    }
    ASSERT_EQ(created, 1);
    // The winner's password and code stand; a loser's password does not.
    const std::string login = "action=login&code=9&username=" + name + "&password=pw";
    const std::string answer = body(login + std::to_string(winner));
    EXPECT_EQ(answer.rfind("10|^", 0), 0u) << answer;
    EXPECT_EQ(answer.size(), std::string("10|^").size() + 32) << answer;
    EXPECT_EQ(body(login + std::to_string((winner + 1) % n)), "0");
}

} // namespace
} // namespace pemvaro::server::test
