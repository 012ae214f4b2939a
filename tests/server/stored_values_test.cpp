// What the database hands back must be what was put in, whichever backend
// keeps it: numbers past 32 bits, times in the service's own zone, lists in
// their order after rows were rewritten.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "databases.h"
#include "fixture.h"

namespace pemvaro::server::test {
namespace {

const std::string kCode = "123456789012";

class StoredValuesTest : public ServerTest {
protected:
    void SetUp() override
    {
        const auto demo = cmd({"demo", "--db", dir.db()});
        ASSERT_EQ(demo.exit_code, 0) << demo.err;
    }
    void start() { server.emplace(dir, std::vector<std::string>{"--threads", "2"}); }
    void earn(const std::string& code, const std::string& amount)
    {
        admin({"purchase", "add", "--code", code, "--order", "O" + code, "--price", "1", "--amount", amount});
        admin({"confirm", "--code", code});
    }
};

TEST_F(StoredValuesTest, NumbersPast32BitsComeBackWhole)
{
    start();
    // Marketplace item ids passed 2^31 long ago; a payout of 30,000,000.00
    // is 3,000,000,000 fen.
    const std::string item = "652000000001";
    admin({"item", "add", "--id", item, "--name", "大衣", "--price", "21474836.48", "--ratio", "10"});
    const auto info = split(body("action=getshopinfo&urlstr=item.htm?id=" + item + "&code=1"), ',');
    ASSERT_EQ(info.size(), 5u);
    EXPECT_NE(info[1].find("item=" + item), std::string::npos) << info[1];
    EXPECT_EQ(info[2], "21474836.48");
    EXPECT_EQ(info[4], "2147483.65");

    const auto go = server->get("/go?item=" + item + "&code=" + kCode);
    ASSERT_EQ(go.status, 302);
    const std::string location = go.headers.at("location");
    EXPECT_NE(location.find("id=" + item), std::string::npos) << location;
    const std::string sub = location.substr(location.rfind("sub=") + 4);
    const auto report = (dir.path() / "report.csv").string();
    std::ofstream(report) << "order_no,sub_id,item_id,item_name,paid,commission,status,time\n"
                          << "W1," << sub << "," << item << ",大衣,50000000.00,30000000.00,paid,2026-05-01 10:00:00\n";
    admin({"orders", "import", report});
    const std::string list = body("action=getlist&code=" + kCode + "&page=1");
    EXPECT_NE(list.find(",24000000,0|1"), std::string::npos) << list;

    earn("700000000003", "30000000");
    EXPECT_EQ(body("action=gettxlist&code=700000000003"), "30000000");
    EXPECT_EQ(body("action=tixian&mail=big@example.com&code=700000000003"), "1");
    EXPECT_EQ(split(split(body("action=gettxlist&code=700000000003"), '|').at(0), ',').at(1), "30000000");
    const std::string figures = admin({"report", "--json"});
    EXPECT_NE(figures.find("\"open\": {\"count\": 1, \"amount\": 3000000000}"), std::string::npos) << figures;
}

// Sets TZ for this process (and so for every process it starts) until the
// end of the scope.
class ZoneForAWhile {
public:
    explicit ZoneForAWhile(const char* zone)
    {
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForAWhile()
    {
        if (old_) {
            setenv("TZ", old_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneForAWhile(const ZoneForAWhile&) = delete;
    ZoneForAWhile& operator=(const ZoneForAWhile&) = delete;

private:
    std::optional<std::string> old_;
};

// The time now in a POSIX zone, as the service writes times.
std::string now_in(const char* zone)
{
    ZoneForAWhile z(zone);
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
    return out;
}

// Times are the service's local time, "YYYY-MM-DD HH:MM:SS", whatever zone
// a database server keeps: here the service runs 13 hours east of UTC, a
// PostgreSQL database 5 hours west.
TEST_F(StoredValuesTest, TimesAreTheServicesLocalTime)
{
    if (on_postgres())
        sql_exec(dir.db(),
            "DO $$ BEGIN EXECUTE format('ALTER DATABASE %I SET timezone TO %L', current_database(), 'Etc/GMT+5'); "
            "END $$");
    const char* zone = "PMV-13";
    ZoneForAWhile service_zone(zone);
    start();
    const std::string before = now_in(zone);
    admin({"purchase", "add", "--code", kCode, "--order", "T1", "--price", "100", "--amount", "5"});
    admin({"confirm", "--code", kCode});
    const auto go = server->get("/go?item=520001&code=" + kCode);
    ASSERT_EQ(go.status, 302);
    const std::string sub = go.headers.at("location").substr(go.headers.at("location").rfind("sub=") + 4);
    EXPECT_EQ(body("action=tixian&mail=pay@example.com&code=" + kCode), "1");
    const auto report = (dir.path() / "report.csv").string();
    std::ofstream(report) << "order_no,sub_id,item_id,item_name,paid,commission,status,time\n"
                          << "Z1," << sub << ",520001,coat,100,10.00,paid,t\n";
    admin({"orders", "import", report});
    const std::string after = now_in(zone);

    const std::string mall_time = split(body("action=getmalllist&code=" + kCode + "&page=1"), ',').at(1);
    const std::string payout_time = split(body("action=gettxlist&code=" + kCode), ',').at(0);
    for (const auto& t : {mall_time, payout_time}) {
        EXPECT_EQ(t.size(), before.size()) << t;
        EXPECT_LE(before, t);
        EXPECT_LE(t, after);
    }
    // The report's dates are dates of the same clock.
    const std::string today = before.substr(0, 10);
    if (after.substr(0, 10) == today) {
        const std::string figures = admin({"report", "--json", "--from", today, "--to", today});
        EXPECT_NE(figures.find("\"clicks\": 1,"), std::string::npos) << figures;
        EXPECT_NE(figures.find("\"paid\": {\"count\": 1,"), std::string::npos) << figures;
        EXPECT_NE(figures.find("\"open\": {\"count\": 1, \"amount\": 500}"), std::string::npos) << figures;
    }
}

// Rows rewritten in the middle of a list (a mall's note changed, a held
// payout released) keep their place: lists are ordered, not left to the
// order rows happen to lie in.
TEST_F(StoredValuesTest, ListsKeepTheirOrderAfterRowsAreRewritten)
{
    start();
    const std::string page = server->get("/malllistsoft.aspx?kind=&code=1").body;
    admin({"mall", "add", "--kind", "4", "--name", "京东商城", "--url", "https://www.jd.com/", "--note", "最高返5%"});
    std::string expected = page;
    expected.replace(expected.find("最高返4%"), std::string("最高返4%").size(), "最高返5%");
    EXPECT_EQ(server->get("/malllistsoft.aspx?kind=&code=1").body, expected);

    const std::vector<std::string> codes = {"700000000011", "700000000012", "700000000013"};
    for (const auto& c : codes) earn(c, "1");
    // The middle payout is held (a second account within the cooling-off),
    // then released.
    ASSERT_EQ(body("action=tixian&mail=a@example.com&code=" + codes[0]), "1");
    ASSERT_EQ(body("action=editmail&mail=own@example.com&code=" + codes[1]), "1");
    ASSERT_EQ(body("action=tixian&mail=b@example.com&code=" + codes[1]), "1");
    ASSERT_EQ(body("action=tixian&mail=c@example.com&code=" + codes[2]), "1");
    const std::string held = admin({"payouts", "held"});
    ASSERT_NE(held.find("1 payouts held"), std::string::npos) << held;
    admin({"payouts", "release", "--id", held.substr(0, held.find('\t'))});
    admin({"payouts", "export", "--out", (dir.path() / "b.csv").string()});
    std::ifstream in(dir.path() / "b.csv");
    const std::string batch{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(batch,
        "line,account,amount,note\n"
        "1,a@example.com,1.00,pemvaro batch 1\n"
        "2,b@example.com,1.00,pemvaro batch 1\n"
        "3,c@example.com,1.00,pemvaro batch 1\n");
}

} // namespace
} // namespace pemvaro::server::test
