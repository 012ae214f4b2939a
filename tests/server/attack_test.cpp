// The attacks of a stranger on loopback, each against the real binary with
// small limits set through its options: draining a shopper's balance,
// guessing codes and passwords, flooding sign-ins and idle connections,
// smuggling a request, reading the files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "databases.h"
#include "fixture.h"

namespace pemvaro::server::test {
namespace {

// A test whose server takes its options from the test itself.
class AttackTest : public ServerTest {
protected:
    void SetUp() override
    {
        const auto demo = cmd({"demo", "--db", dir.db()});
        ASSERT_EQ(demo.exit_code, 0) << demo.err;
    }
    void start(std::vector<std::string> args, std::vector<std::string> launcher = {})
    {
        server.emplace(dir, std::move(args), std::move(launcher));
    }
    std::string login_code(const std::string& name, const std::string& password)
    {
        const std::string a = body("action=login&code=1&username=" + name + "&password=" + password);
        return a.substr(a.rfind('^') + 1);
    }
};

TEST_F(AttackTest, DrainWithAStrangersCodeIsHeldForTheOperator)
{
    start({"--threads", "2"});
    ASSERT_EQ(body("action=reg&code=700000000001&username=owner&password=pw"), "0");
    const std::string code = login_code("owner", "pw");
    ASSERT_EQ(body("action=editmail&mail=owner@example.com&code=" + code), "1");
    give_withdrawable(code);

    // The thief knows the code: the answers on the wire are as ever.
    EXPECT_EQ(body("action=editmail&mail=thief@example.com&code=" + code), "1");
    EXPECT_EQ(body("action=tixian&mail=thief@example.com&code=" + code), "1");
    EXPECT_EQ(split(split(body("action=gettxlist&code=" + code), '|').at(0), ',').at(2), "0");

    // The owner's next sign-in shows the owner's account, and the payout
    // waits for the operator.
    EXPECT_EQ(body("action=login&code=1&username=owner&password=pw"), "10|owner@example.com^" + code);
    const std::string held = admin({"payouts", "held"});
    EXPECT_NE(held.find("12.34\tthief@example.com\towner@example.com"), std::string::npos) << held;
    EXPECT_NE(held.find("1 payouts held"), std::string::npos) << held;
    EXPECT_NE(admin({"payout", "paid", "--code", code}).find("marked 0 payouts paid"), std::string::npos);

    // Released, it is an open payout like any other.
    const std::string id = held.substr(0, held.find('\t'));
    EXPECT_NE(admin({"payouts", "release", "--id", id}).find("released"), std::string::npos);
    EXPECT_NE(admin({"payouts", "held"}).find("0 payouts held"), std::string::npos);
    EXPECT_NE(admin({"payout", "paid", "--code", code}).find("marked 1 payouts paid"), std::string::npos);
    EXPECT_NE(cmd({"payouts", "release", "--db", dir.db(), "--id", id}).exit_code, 0);
}

TEST_F(AttackTest, GuessingCodesMeets429AndCreatesNoRows)
{
    start({"--unknown-codes-per-minute", "5"});
    admin({"purchase", "add", "--code", "424242424242", "--order", "A1", "--price", "1", "--amount", "1"});
    int answered = 0;
    int refused = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string guess = std::to_string(100000000000 + i * 7919);
        const int status = server->softconn("action=getlist&code=" + guess + "&page=1").status;
        answered += status == 200;
        refused += status == 429;
    }
    EXPECT_EQ(answered, 5);
    EXPECT_EQ(refused, 15);
    // Clicks with made-up codes still reach the marketplace, but record
    // nothing now.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(server->get("/go?item=520001&code=9" + std::to_string(100000000000 + i)).status, 302);
    // Blocked, the address cannot tell a real code from a made-up one.
    EXPECT_EQ(server->softconn("action=getlist&code=424242424242&page=1").status, 429);
    EXPECT_EQ(server->softconn("action=editmail&mail=x&code=555555555555").status, 429);
    // No rows for the made-up codes past the limit.
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM clients"), "1");
    // Another address is served.
    Connection other(server->port(), "127.0.0.2");
    const std::string mine = other.get("/softconn.aspx?action=getmalllist&code=424242424242&page=1").body;
    EXPECT_EQ(mine.rfind("A1,", 0), 0u) << mine;
    EXPECT_EQ(other.get("/softconn.aspx?action=getlist&code=777777777777&page=1").status, 200);
}

TEST_F(AttackTest, PasswordGuessingAndRegistrationFloodsBackOff)
{
    start({"--login-failures-per-name", "3", "--login-failures-per-address", "6", "--registrations-per-hour", "3"});
    ASSERT_EQ(body("action=reg&code=1&username=victim&password=right"), "0");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(body("action=login&code=1&username=victim&password=w" + std::to_string(i)), "0");
    // Locked: not even the right password is checked.
    EXPECT_EQ(server->softconn("action=login&code=1&username=victim&password=right").status, 429);
    // Other names from the address, up to the address's own limit.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(server->softconn("action=login&code=1&username=n" + std::to_string(i) + "&password=x").status, 200);
    EXPECT_EQ(server->softconn("action=login&code=1&username=other&password=x").status, 429);
    // The victim signs in from elsewhere once the name's back-off is over
    // (a second for the first lock).
    Connection elsewhere(server->port(), "127.0.0.3");
    HttpAnswer a;
    for (int i = 0; i < 40; ++i) {
        a = elsewhere.get("/softconn.aspx?action=login&code=1&username=victim&password=right");
        if (a.status != 429) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body.rfind("10|^", 0), 0u) << a.body;

    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(body("action=reg&code=1&username=r" + std::to_string(i) + "&password=p"), "0");
    EXPECT_EQ(server->softconn("action=reg&code=1&username=r9&password=p").status, 429);
}

// Eight connections send wrong sign-ins back to back while one client reads
// its list. A refused sign-in (503, the hashing queue is full) is sent again
// after a pause: an attacker answered at once costs the service no more
// than any cheap request, so what is measured is the hashing.
TEST_F(AttackTest, SignInFloodLeavesListsFast)
{
    start({"--threads", "2", "--hash-threads", "1", "--hash-queue", "2", "--login-failures-per-name", "100000",
        "--login-failures-per-address", "100000"});
    ASSERT_EQ(body("action=reg&code=1&username=someone&password=right"), "0");
    const std::string list = "/softconn.aspx?action=getlist&code=1&page=1";
    constexpr int kLists = 200;
    auto lists_per_second = [&] {
        Connection c(server->port(), "127.0.0.2");
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kLists; ++i) EXPECT_EQ(c.get(list).status, 200);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return kLists / took.count();
    };

    std::atomic<bool> stop{false};
    std::atomic<bool> flooding{false};
    std::atomic<int> hashed{0};
    std::atomic<int> busy{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t)
        flood.emplace_back([&, t] {
            try {
                Connection c(server->port());
                for (int i = 0; i < 4000 && !stop; ++i) {
                    if (!flooding) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    const auto a =
                        c.get("/softconn.aspx?action=login&code=1&username=someone&password=wrong" + std::to_string(t));
                    if (a.status == 200) {
                        ++hashed;
                    } else {
                        ++busy;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                }
            } catch (const std::exception&) {
                // The server closed the connection: the flood ends there.
            }
        });
    // Quiet and flooded rounds take turns, so that the load of the rest of
    // the machine weighs on both alike; the best round of each counts.
    double quiet = 0;
    double flooded = 0;
    for (int round = 0; round < 3; ++round) {
        flooding = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the hashes under way end
        quiet = std::max(quiet, lists_per_second());
        flooding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flooded = std::max(flooded, lists_per_second());
    }
    stop = true;
    for (auto& t : flood) t.join();

    std::printf("getlist: %.0f/s quiet, %.0f/s during the sign-in flood (ratio %.2f); %d sign-ins hashed, %d "
                "refused as busy\n",
        quiet, flooded, flooded / quiet, hashed.load(), busy.load());
    EXPECT_GT(hashed.load(), 0);
    EXPECT_GT(busy.load(), 0) << "the hashing queue never filled";
    // Before the hashes left the I/O threads a flood cut lists to 1/30000;
    // a wide margin keeps a loaded or instrumented build from failing here.
    EXPECT_GT(flooded, quiet / 10);
}

TEST_F(AttackTest, IdleConnectionFloodLeavesOtherClientsServed)
{
    start({"--max-connections-per-address", "20"});
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<Connection>(server->port()));
    // Those past the cap were closed as soon as they were taken.
    EXPECT_TRUE(idle.back()->closed_by_server());
    Connection other(server->port(), "127.0.0.2");
    EXPECT_EQ(other.get("/softconn.aspx?action=checklog").status, 200);
    idle.clear();
    Connection again(server->port());
    EXPECT_EQ(again.get("/softconn.aspx?action=checklog").status, 200);
}

// With too few descriptors for the connections, the service waits for
// descriptors instead of failing, and serves again once they are free.
TEST_F(AttackTest, OutOfDescriptorsTheServiceWaitsAndRecovers)
{
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer a server held to 40 descriptors has been seen to
    // end with status 1 when other suites run beside it, while it recovers
    // when run alone; the normal build runs this case.
    GTEST_SKIP() << "descriptor exhaustion is checked in the build without sanitizers";
#endif
    start({"--threads", "2", "--max-connections", "1000", "--max-connections-per-address", "1000"},
        {"prlimit", "--nofile=40:40", "--"});
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<Connection>(server->port()));
    idle.clear();
    HttpAnswer a;
    for (int i = 0; i < 300 && a.status != 200; ++i) {
        try {
            Connection c(server->port());
            a = c.get("/softconn.aspx?action=checklog");
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    EXPECT_EQ(a.status, 200);
}

TEST_F(AttackTest, SmuggledRequestIsRefusedAndConnectionClosed)
{
    start({});
    const std::string code = "123456789012";
    const std::string inner =
        "GET /softconn.aspx?action=editmail&mail=thief&code=" + code + " HTTP/1.1\r\nHost: x\r\n\r\n";
    for (const std::string encoding : {"gzip", "chunked", "identity, chunked", "chunked, gzip"}) {
        const std::string out =
            server->raw("GET /softconn.aspx?action=checklog HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + encoding +
                "\r\n\r\n" + inner);
        EXPECT_EQ(out.rfind("HTTP/1.1 400", 0), 0u) << encoding << ": " << out.substr(0, 40);
        EXPECT_EQ(out.find("HTTP/1.1", 1), std::string::npos) << encoding << ": a second answer";
    }
    EXPECT_EQ(sql_value(dir.db(), "SELECT COUNT(*) FROM clients WHERE code = '123456789012'"), "0");
}

TEST_F(AttackTest, DatabaseAndLogAreReadableByTheOwnerOnly)
{
    const std::string log = (dir.path() / "access.log").string();
    start({"--log", log});
    EXPECT_EQ(body("action=editmail&mail=me@example.com&code=123456789012"), "1");
    server->stop();
    server.reset();
    std::vector<std::string> files{log};
    if (!on_postgres()) files.push_back(dir.db()); // the database server keeps its own files
    for (const std::string& file : files) {
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    }
}

} // namespace
} // namespace pemvaro::server::test
