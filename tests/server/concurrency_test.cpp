// Simultaneous requests that must not double-spend or double-register.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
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
        return {"--threads", "4", "--max-connections-per-address", "500", "--unknown-codes-per-minute", "1000"};
    }
};

TEST_F(ConcurrencyTest, HundredSimultaneousPayoutRequestsGiveOnePayout)
{
    const std::string code = "700000000001";
    give_withdrawable(code);
    ASSERT_EQ(body("action=gettxlist&code=" + code), "12.34");

    const auto answers = all_at_once(100, [&](int) {
        const auto a = server->softconn("action=tixian&mail=pay@example.com&code=" + code);
        return std::to_string(a.status) + ":" + a.body;
    });
    EXPECT_EQ(race_result(answers, "200:1", "200:0").won, 1);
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
    const auto race = race_result(answers, "0", "1");
    ASSERT_EQ(race.won, 1);
    const int winner = race.winner;
    // The winner's password and code stand; a loser's password does not.
    const std::string login = "action=login&code=9&username=" + name + "&password=pw";
    const std::string answer = body(login + std::to_string(winner));
    EXPECT_EQ(answer.rfind("10|^", 0), 0u) << answer;
    EXPECT_EQ(answer.size(), std::string("10|^").size() + 32) << answer;
    EXPECT_EQ(body(login + std::to_string((winner + 1) % n)), "0");
}

// Imports and batch exports by the operator while shoppers ask for payouts:
// no rebate counted twice, no payout lost or in two batches.
TEST_F(ConcurrencyTest, ImportsAndExportsDuringPayoutRequests)
{
    constexpr int kCodes = 16;
    auto code_of = [](int i) { return "8000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i); };
    std::string first = "order_no,sub_id,item_id,item_name,paid,commission,status,time\n";
    std::string second = first;
    for (int i = 0; i < kCodes; ++i) {
        const auto go = server->get("/go?item=520001&code=" + code_of(i));
        ASSERT_EQ(go.status, 302);
        const std::string sub = go.headers.at("location").substr(go.headers.at("location").rfind("sub=") + 4);
        const std::string line = "C" + std::to_string(i) + "," + sub + ",520001,coat,100,10.00,settled,t\n";
        (i < kCodes / 2 ? first : second) += line;
        second += i < kCodes / 2 ? line : ""; // the second report overlaps the first
    }
    const auto report1 = (dir.path() / "r1.csv").string();
    const auto report2 = (dir.path() / "r2.csv").string();
    std::ofstream(report1) << first;
    std::ofstream(report2) << second;

    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    auto fail = [&](const std::string& what) {
        std::lock_guard lock(failures_mutex);
        failures.push_back(what);
    };
    std::thread importer([&] {
        for (const auto& r : {report1, report2, report1, report2}) {
            const auto c = cmd({"orders", "import", "--db", dir.db(), r});
            if (c.exit_code != 0) fail("import: " + c.err);
        }
    });
    std::thread exporter([&] {
        for (int b = 0; b < 4; ++b) {
            const auto c = cmd({"payouts", "export", "--db", dir.db(), "--out",
                (dir.path() / ("batch" + std::to_string(b) + ".csv")).string()});
            if (c.exit_code != 0) fail("export: " + c.err);
        }
    });
    std::vector<std::thread> shoppers;
    for (int t = 0; t < 4; ++t)
        shoppers.emplace_back([&, t] {
            for (int round = 0; round < 15 && !done; ++round)
                for (int i = t; i < kCodes; i += 4) {
                    const auto a = server->softconn(
                        "action=tixian&mail=pay" + std::to_string(i) + "@example.com&code=" + code_of(i));
                    if (a.status != 200) fail("tixian: " + std::to_string(a.status));
                }
        });
    importer.join();
    exporter.join();
    done = true;
    for (auto& t : shoppers) t.join();
    EXPECT_TRUE(failures.empty()) << failures.front();

    // Every code got its 8.00 exactly once: what is withdrawable plus what
    // was asked for.
    for (int i = 0; i < kCodes; ++i) {
        auto list = split(body("action=gettxlist&code=" + code_of(i)), '|');
        std::int64_t sum = 0;
        const std::string left = list.back();
        list.pop_back();
        for (const auto& r : list) sum += std::llround(std::stod(split(r, ',').at(1)) * 100);
        sum += std::llround(std::stod(left) * 100);
        EXPECT_EQ(sum, 800) << code_of(i);
    }
    // A last export takes what is still open; the batches then hold every
    // payout once.
    cmd({"payouts", "export", "--db", dir.db(), "--out", (dir.path() / "batch9.csv").string()});
    std::int64_t batched = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("batch", 0) != 0) continue;
        std::ifstream in(entry.path());
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) batched += std::llround(std::stod(split(line, ',').at(2)) * 100);
    }
    std::int64_t asked = 0;
    for (int i = 0; i < kCodes; ++i) {
        auto list = split(body("action=gettxlist&code=" + code_of(i)), '|');
        list.pop_back();
        for (const auto& r : list) asked += std::llround(std::stod(split(r, ',').at(1)) * 100);
    }
    EXPECT_EQ(batched, asked);
}

} // namespace
} // namespace pemvaro::server::test
