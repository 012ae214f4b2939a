// Two serving processes on one database, as behind a load balancer: what
// must happen once happens once whichever node a request reaches, and what
// the database keeps (the cooling-off of payout accounts) holds on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "databases.h"
#include "fixture.h"

namespace pemvaro::server::test {
namespace {

// Many clients on loopback share one address: the caps per address are
// raised for them unless a test is about a cap.
const std::vector<std::string> kRoomy = {"--threads", "4", "--max-connections-per-address", "500",
    "--unknown-codes-per-minute", "1000", "--registrations-per-hour", "1000", "--hash-queue", "32"};

class TwoNodesTest : public ServerTest {
protected:
    void SetUp() override
    {
        const auto demo = cmd({"demo", "--db", dir.db()});
        ASSERT_EQ(demo.exit_code, 0) << demo.err;
    }
    void TearDown() override
    {
        if (second) {
            EXPECT_EQ(second->stop(), 0) << "the second node must stop cleanly on SIGTERM";
        }
        ServerTest::TearDown();
    }
    void start(const std::vector<std::string>& args)
    {
        server.emplace(dir, args);
        second.emplace(dir, args);
    }
    // Even requests go to the first node, odd ones to the second.
    const ServerProcess& node(int i) const { return i % 2 ? *second : *server; }
    std::string node_body(int i, const std::string& query) const
    {
        const auto a = node(i).softconn(query);
        EXPECT_EQ(a.status, 200) << "node " << i % 2 << ": " << query << ": " << a.body;
        return a.body;
    }
    std::string slurp(const std::string& name) const
    {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::optional<ServerProcess> second;
};

TEST_F(TwoNodesTest, HundredPayoutRequestsOverTwoNodesGiveOnePayout)
{
    start(kRoomy);
    const std::string code = "700000000001";
    give_withdrawable(code);
    ASSERT_EQ(node_body(1, "action=gettxlist&code=" + code), "12.34");

    const auto answers = all_at_once(100, [&](int i) {
        const auto a = node(i).softconn("action=tixian&mail=pay@example.com&code=" + code);
        return std::to_string(a.status) + ":" + a.body;
    });
    EXPECT_EQ(race_result(answers, "200:1", "200:0").won, 1);
    for (int n = 0; n < 2; ++n) {
        const auto list = split(node_body(n, "action=gettxlist&code=" + code), '|');
        ASSERT_EQ(list.size(), 2u) << "node " << n;
        EXPECT_EQ(split(list[0], ',').at(1), "12.34") << "node " << n;
        EXPECT_EQ(list[1], "0") << "node " << n;
    }
    // What the operator sees: one open payout, nothing left to withdraw, and
    // a batch of exactly that one.
    const std::string report = admin({"report", "--json"});
    EXPECT_NE(report.find("\"withdrawable\": 0,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"open\": {\"count\": 1, \"amount\": 1234}"), std::string::npos) << report;
    const auto batch = (dir.path() / "batch.csv").string();
    EXPECT_NE(admin({"payouts", "export", "--out", batch}).find("1 payouts, 12.34 in all"), std::string::npos);
    EXPECT_EQ(slurp("batch.csv"), "line,account,amount,note\n1,pay@example.com,12.34,pemvaro batch 1\n");
}

TEST_F(TwoNodesTest, TwentyRegistrationsOfOneNameOverTwoNodesGiveOneAccount)
{
    start(kRoomy);
    constexpr int n = 20;
    const std::string name = "%E5%90%8C%E5%90%8D"; // 同名
    const auto answers = all_at_once(n, [&](int i) {
        const auto a = node(i).softconn(
            "action=reg&code=C" + std::to_string(i) + "&username=" + name + "&password=pw" + std::to_string(i));
        return std::to_string(a.status) + ":" + a.body;
    });
    const auto race = race_result(answers, "200:0", "200:1");
    ASSERT_EQ(race.won, 1);
    const int winner = race.winner;
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM accounts"), "1");
    // Both nodes sign the winner in to the same code; a loser's password
    // fails on both.
    const std::string login = "action=login&code=9&username=" + name + "&password=pw";
    const std::string answer = node_body(0, login + std::to_string(winner));
    EXPECT_EQ(answer.rfind("10|^", 0), 0u) << answer;
    EXPECT_EQ(node_body(1, login + std::to_string(winner)), answer);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(node_body(i, login + std::to_string((winner + 1) % n)), "0");
}

// The account a code had stays its own for the cooling-off, whichever node
// the change is asked of: a stranger's payout is held for the operator.
TEST_F(TwoNodesTest, CoolingOffHoldsAcrossNodes)
{
    start(kRoomy);
    const std::string code = "700000000002";
    give_withdrawable(code);
    ASSERT_EQ(node_body(0, "action=editmail&mail=owner@example.com&code=" + code), "1");
    EXPECT_EQ(node_body(1, "action=editmail&mail=thief@example.com&code=" + code), "1");
    EXPECT_EQ(node_body(1, "action=tixian&mail=thief@example.com&code=" + code), "1");
    const std::string held = admin({"payouts", "held"});
    EXPECT_NE(held.find("12.34\tthief@example.com\towner@example.com"), std::string::npos) << held;
    EXPECT_NE(held.find("1 payouts held"), std::string::npos) << held;
    EXPECT_NE(admin({"payouts", "export", "--out", (dir.path() / "b.csv").string()}).find("no open payouts"),
        std::string::npos);
}

// Guessing counters are each node's own: spread over two nodes, a guesser
// gets at most the limit times the number of nodes.
TEST_F(TwoNodesTest, GuessingLimitIsPerNode)
{
    start({"--unknown-codes-per-minute", "5"});
    int answered = 0;
    int refused = 0;
    for (int i = 0; i < 40; ++i) {
        const int status =
            node(i).softconn("action=getlist&code=" + std::to_string(100000000000 + i * 7919) + "&page=1").status;
        answered += status == 200;
        refused += status == 429;
    }
    EXPECT_GE(answered, 5);
    EXPECT_LE(answered, 10);
    EXPECT_EQ(answered + refused, 40);
}

// Two operators export batches at the same moment, round after round: each
// payout goes into one batch, and the batches are numbered 1, 2, 3, ...
// with none skipped, whichever export a database made wait or run again.
TEST_F(TwoNodesTest, SimultaneousExportsNumberBatchesWithoutGaps)
{
    start(kRoomy);
    std::vector<int> numbers;
    int payouts = 0;
    for (int round = 0; round < 8; ++round) {
        for (int k = 0; k < 3; ++k) {
            const std::string code = "71000000" + std::to_string(1000 + round * 10 + k);
            admin({"purchase", "add", "--code", code, "--order", "E" + code, "--price", "1", "--amount", "1"});
            admin({"confirm", "--code", code});
            ASSERT_EQ(node_body(k, "action=tixian&mail=p" + code + "@example.com&code=" + code), "1");
            ++payouts;
        }
        const auto outs = all_at_once(2, [&](int i) {
            const auto file = (dir.path() / ("b" + std::to_string(round) + "-" + std::to_string(i) + ".csv")).string();
            const auto r = run_command({"payouts", "export", "--db", dir.db(), "--out", file}, dir.path());
            return r.exit_code == 0 ? r.out : "exit " + std::to_string(r.exit_code) + ": " + r.err;
        });
        for (const auto& out : outs) {
            if (out.rfind("batch ", 0) == 0) {
                numbers.push_back(std::stoi(out.substr(6)));
            } else {
                EXPECT_NE(out.find("no open payouts"), std::string::npos) << out;
            }
        }
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int>(i + 1));
    // Every payout in exactly one batch file.
    int lines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("b", 0) != 0 || entry.path().extension() != ".csv") continue;
        std::ifstream in(entry.path());
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) ++lines;
    }
    EXPECT_EQ(lines, payouts);
    EXPECT_NE(admin({"report", "--json"}).find("\"open\": {\"count\": 0,"), std::string::npos);
}

// Nodes started at the same moment on an empty database both make or find
// the schema and serve; demo data loaded twice at once is there once.
TEST(TwoNodes, StartTogetherOnAnEmptyDatabase)
{
    ScratchDir dir;
    std::array<std::optional<ServerProcess>, 2> nodes;
    const auto started = all_at_once(2, [&](int i) {
        nodes[static_cast<std::size_t>(i)].emplace(dir, std::vector<std::string>{"--threads", "2"});
        return std::string("started");
    });
    for (const auto& s : started) ASSERT_EQ(s, "started");
    const auto demos = all_at_once(2, [&](int) {
        const auto r = run_command({"demo", "--db", dir.db()}, dir.path());
        return std::to_string(r.exit_code) + " " + r.err;
    });
    for (const auto& d : demos) EXPECT_EQ(d, "0 ");
    const std::string malls = nodes[0]->get("/malllistsoft.aspx?kind=&code=1").body;
    EXPECT_EQ(nodes[1]->get("/malllistsoft.aspx?kind=&code=1").body, malls);
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM malls"), "21");
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM items"), "6");
    for (auto& n : nodes) EXPECT_EQ(n->stop(), 0);
}

} // namespace
} // namespace pemvaro::server::test
