// A fresh database with the demo data and a serving process, per test.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace pemvaro::server::test {

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto demo = cmd({"demo", "--db", dir.db()});
        ASSERT_EQ(demo.exit_code, 0) << demo.err;
        server.emplace(dir, server_args());
    }
    void TearDown() override
    {
        if (server) {
            EXPECT_EQ(server->stop(), 0) << "the server must stop cleanly on SIGTERM";
        }
    }
    virtual std::vector<std::string> server_args() { return {"--threads", "4"}; }

    CommandResult cmd(const std::vector<std::string>& args) { return run_command(args, dir.path()); }
    // Runs an admin command that must succeed; returns its output.
    std::string admin(std::vector<std::string> args)
    {
        args.insert(args.begin() + (args.size() > 1 && args[1].rfind("--", 0) != 0 ? 2 : 1), {"--db", dir.db()});
        const auto r = cmd(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    // Gives `code` 12.34 to withdraw: a purchase with that rebate, confirmed.
    void give_withdrawable(const std::string& code)
    {
        admin({"purchase", "add", "--code", code, "--order", "A1", "--price", "200", "--amount", "12.34"});
        admin({"confirm", "--code", code});
    }
    std::string body(const std::string& query) const
    {
        const auto a = server->softconn(query);
        EXPECT_EQ(a.status, 200) << query << ": " << a.body;
        return a.body;
    }

    ScratchDir dir;
    std::optional<ServerProcess> server;
};

// Runs fn(i) on n threads released together; returns the answers (or what
// was thrown, as text).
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

// What a race of answers that each say `won` or `lost` came to: how many won,
// and which one (the last) did. Any other answer fails the test.
struct RaceResult {
    int won = 0;
    int winner = -1;
};
inline RaceResult race_result(const std::vector<std::string>& answers, const std::string& won, const std::string& lost)
{
    RaceResult r;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_TRUE(answers[i] == won || answers[i] == lost) << answers[i];
        if (answers[i] == won) {
            ++r.won;
            r.winner = static_cast<int>(i);
        }
    }
    return r;
}

} // namespace pemvaro::server::test
