// Clicks and the affiliate order reports that turn them into purchases,
// rebates and refunds, through the command line and the service in-process.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "in_process.h"

namespace pemvaro::server::test {
namespace {

// The installation code that the helpers use unless a test passes another, so clicks, lists and
// amounts default to the same client.
const std::string kCode = "123456789012";
// Column names in the order most tests write them; the importer finds columns by name, as the BOM
// test shows with a shuffled header.
const std::string kHeader = "order_no,sub_id,item_id,item_name,paid,commission,status,time\n";

// Helpers that go through the in-process service for clicks and lists, and through the command
// line for imports, so each test sees both sides of one database.
class OrdersTest : public InProcessTest {
protected:
    // A click by `code` on item 520001; returns its sub-id.
    std::string click(const std::string& code = kCode, const std::string& path = "/go?item=520001")
    {
        const auto go = get(path + "&code=" + code);
        EXPECT_EQ(go.status, 302);
        // The sub-id is whatever follows the last "sub=" in the redirect target, and a report
        // line's sub_id column must carry it for the order to match this click.
        return go.location.substr(go.location.rfind("sub=") + 4);
    }
    std::string write(const std::string& bytes, const std::string& name = "report.csv")
    {
        const auto path = (dir.path() / name).string();
        // Binary mode, so GBK bytes, a BOM and CRLF reach the importer exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Extra flags go before the file path, and each call overwrites report.csv, so a test's
    // reports never accumulate.
    CommandResult import(const std::string& bytes, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args{"orders", "import", "--db", dir.db()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(write(bytes));
        return cmd(args);
    }
    // The answer is the records newest first, then the total, joined by "|"; an empty list answers
    // just "0".
    std::string list(const std::string& code = kCode) { return body("action=getlist&code=" + code + "&page=1"); }
    std::string withdrawable(const std::string& code = kCode)
    {
        // The withdrawable amount is the last "|" field of the gettxlist answer, after any payout
        // records.
        return split(body("action=gettxlist&code=" + code), '|').back();
    }
};

TEST_F(OrdersTest, OrdersMoveThroughEveryStatus)
{
    const std::string sub = click();
    // Commission 39.80 on price 398.00 gives the 10 % ratio, and 80 % of 39.80 gives the 31.84
    // rebate checked below.
    const std::string line = "A1," + sub + ",520001,大衣,398.00,39.80,";
    // Paid: pending, ratio of commission to price, 80 % of the commission.
    auto r = import(kHeader + line + "paid,2026-05-01 10:00:00\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(list(), "大衣,10%,31.84,0|1");
    EXPECT_EQ(withdrawable(), "0");
    // Settled: paid flag "1", the rebate withdrawable.
    r = import(kHeader + line + "settled,2026-05-01 10:00:00\n");
    EXPECT_NE(r.out.find("paid -> settled, 31.84 added"), std::string::npos) << r.out;
    EXPECT_EQ(list(), "大衣,10%,31.84,1|1");
    EXPECT_EQ(withdrawable(), "31.84");
    // Refunded after settlement: the rebate goes back, and the purchase
    // leaves the list.
    r = import(kHeader + line + "refunded,2026-05-01 10:00:00\n");
    EXPECT_NE(r.out.find("settled -> refunded, 31.84 taken back, 0.00 owed"), std::string::npos) << r.out;
    EXPECT_EQ(list(), "0");
    EXPECT_EQ(withdrawable(), "0");
    // No way back.
    r = import(kHeader + line + "settled,2026-05-01 10:00:00\n" + line + "paid,x\n");
    EXPECT_NE(r.out.find("0 changed, 2 unchanged"), std::string::npos) << r.out;
    EXPECT_EQ(withdrawable(), "0");
}

TEST_F(OrdersTest, RefundOfARebateAlreadyPaidOutIsOwedAndTakenFromTheNext)
{
    const std::string first = click();
    const std::string second = click();
    // A 10.00 commission gives an 8.00 rebate, answered as "8" without trailing zeros.
    ASSERT_EQ(import(kHeader + "A1," + first + ",1,a,100,10.00,settled,t\n").exit_code, 0);
    EXPECT_EQ(withdrawable(), "8");
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "1");
    // Refunded after the payout: nothing to take back, all owed.
    auto r = import(kHeader + "A1," + first + ",1,a,100,10.00,refunded,t\n");
    // The payout already took the 8.00, so nothing withdrawable is left to take back and the whole
    // 8.00 is recorded as owed.
    EXPECT_NE(r.out.find("settled -> refunded, 8.00 owed"), std::string::npos) << r.out;
    EXPECT_EQ(withdrawable(), "0");
    // The next rebate pays off what is owed first.
    r = import(kHeader + "A2," + second + ",1,b,200,25.00,settled,t\n");
    EXPECT_NE(r.out.find("12.00 added, 8.00 against what is owed"), std::string::npos) << r.out;
    EXPECT_EQ(withdrawable(), "12");
    // A pending purchase refunded simply leaves the list.
    const std::string third = click();
    ASSERT_EQ(import(kHeader + "A3," + third + ",1,c,100,1,paid,t\n").exit_code, 0);
    ASSERT_EQ(import(kHeader + "A3," + third + ",1,c,100,1,refunded,t\n").exit_code, 0);
    // A1 and A3 are refunded and gone; only b remains, with 25.00 / 200 = 12.5 %, rebate 20 and
    // its paid flag set.
    EXPECT_EQ(list(), "b,12.5%,20,1|1");
    EXPECT_EQ(withdrawable(), "12");
}

TEST_F(OrdersTest, ReimportAndOverlappingReportsChangeNothingTwice)
{
    const std::string a = click();
    const std::string b = click("555555555555");
    const std::string report = kHeader + "A1," + a + ",1,a,100,10,settled,t\n" + "B1," + b + ",1,b,50,5,paid,t\n";
    ASSERT_EQ(import(report).exit_code, 0);
    // The same file again: every order already has the reported status, so nothing is counted as
    // changed.
    const auto again = import(report);
    EXPECT_NE(again.out.find("0 changed, 2 unchanged"), std::string::npos) << again.out;
    // A later report overlapping the first: B1 settles, C1 is new.
    const std::string c = click();
    // B1 moving from paid to settled and the new C1 are the two changes; A1, already settled, is
    // the one unchanged line.
    const auto later = import(kHeader + "B1," + b + ",1,b,50,5,settled,t\n" + "C1," + c + ",1,c,10,1,paid,t\n" + "A1," +
        a + ",1,a,100,10,settled,t\n");
    EXPECT_NE(later.out.find("2 changed, 1 unchanged"), std::string::npos) << later.out;
    // kCode has A1's 8.00 withdrawable, since C1 is only paid; the other code has 80 % of B1's
    // 5.00, which is 4.
    EXPECT_EQ(withdrawable(), "8");
    EXPECT_EQ(withdrawable("555555555555"), "4");
    EXPECT_EQ(split(list(), '|').back(), "2");
}

TEST_F(OrdersTest, MalformedFileIsRefusedWholeWithItsLine)
{
    const std::string a = click();
    const std::string good = "A1," + a + ",1,a,100,10,settled,t\n";
    const struct {
        std::string report;
        std::string why;
    } cases[] = {
        {kHeader + good + "A2," + a + ",1,b,1.234,1,paid,t\n", "line 3: paid"},
        {kHeader + good + "A2," + a + ",1,b,1,1,shipped,t\n", "line 3: status"},
        {kHeader + good + "A2,x,1,b,1,1,paid,t\n", "line 3: sub_id"},
        {kHeader + good + "A2," + a + ",1,b,1,-1,paid,t\n", "line 3: commission"},
        {kHeader + good + ",," + a + "\n", "line 3"},
        {kHeader + good + "A2," + a + ",1,\"unclosed,1,1,paid,t\n", "line 3: a quoted field"},
        {"order_no,sub_id,item_id,item_name,paid,status,time\n" + good, "line 1: the header has no column commission"},
        {"", "empty"},
        {kHeader + good + "A2," + a + ",1,\xFF\xFF,1,1,paid,t\n", "neither UTF-8 nor GBK"},
    };
    // Each case must fail, name its reason in the error output, and leave the amount and the list
    // empty.
    for (const auto& c : cases) {
        const auto r = import(c.report);
        EXPECT_NE(r.exit_code, 0) << c.why;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_EQ(withdrawable(), "0") << c.why;
        EXPECT_EQ(list(), "0") << c.why;
    }
}

TEST_F(OrdersTest, DryRunShowsWhatWouldChangeAndChangesNothing)
{
    const std::string a = click();
    // With --dry-run the report describes the change it would make, yet neither the list nor the
    // amount moves.
    const auto r = import(kHeader + "A1," + a + ",1,a,100,10,settled,t\n", {"--dry-run"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("would change: line 2: order A1 new settled, 8.00 added"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("dry run: 1 orders, 1 changed"), std::string::npos) << r.out;
    EXPECT_EQ(list(), "0");
    EXPECT_EQ(withdrawable(), "0");
}

TEST_F(OrdersTest, UnmatchedLinesAreListedAndTheRestImported)
{
    const std::string a = click();
    // X9 names a sub-id no click has: it is reported by line and counted, while A1 is still
    // imported (10 / 100 = 10 %, rebate 8).
    const auto r = import(kHeader + "A1," + a + ",1,a,100,10,paid,t\nX9,99999,1,x,1,1,paid,t\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("line 3: matches no click"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 unmatched"), std::string::npos) << r.out;
    EXPECT_EQ(list(), "a,10%,8,0|1");
}

TEST_F(OrdersTest, ColumnsByNameInUtf8WithBomOrGbkAndAShareOfTheOperator)
{
    const std::string a = click();
    const std::string b = click();
    // Columns in another order, one more column, a BOM, quoted fields, CRLF.
    ASSERT_EQ(import("\xEF\xBB\xBFstatus,extra,time,commission,paid,item_name,item_id,sub_id,order_no\r\n"
                     "paid,x,t,10.00,100,\"大衣, 加厚\",1," +
                  a + ",A1\r\n")
                  .exit_code,
        0);
    // GBK: 大衣 is B4 F3 D2 C2. Half the commission for the shopper.
    const auto r = import(kHeader + "B1," + b + ",1,\xB4\xF3\xD2\xC2,100,10.00,paid,t\n", {"--rebate-share", "50"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Newest first: the GBK line decodes to the same name with rebate 5; the earlier line's quoted
    // comma comes back full-width so the list's own comma separators still hold.
    EXPECT_EQ(list(), "大衣,10%,5,0|大衣， 加厚,10%,8,0|2");
}

TEST_F(OrdersTest, MallClicksGetTheMallsTemplateAndMallOrders)
{
    // The mall's URL template has an affiliate placeholder and a click placeholder, which the
    // redirect fills in.
    admin(
        {"mall", "add", "--kind", "4", "--name", "联盟商城", "--url", "https://mall.example/?u={affiliate}&e={click}"});
    const auto page = get("/malllistsoft.aspx?kind=4&code=" + kCode).body;
    const auto at = page.rfind("/mallgo?mall=");
    // The mall id is the text between "/mallgo?mall=" (13 characters) and the next "&" in the last
    // such link on the page.
    const std::string mall = page.substr(at + 13, page.find('&', at) - at - 13);
    const auto go = get("/mallgo?mall=" + mall + "&code=" + kCode);
    EXPECT_EQ(go.status, 302);
    const std::string sub = go.location.substr(go.location.rfind("e=") + 2);
    EXPECT_EQ(go.location, "https://mall.example/?u=mm_1_2_3&e=" + sub);
    // A mall order carries no item id; its sub_id is the mall click's, taken from the "e="
    // parameter.
    ASSERT_EQ(import(kHeader + "M-778," + sub + ",,手机,1999.00,59.97,paid,2026-05-02 09:00:00\n").exit_code, 0);
    // 80 % of 59.97 is 47.976, answered as 47.97; the order lands in the mall list only, so the
    // market list stays empty.
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "M-778,2026-05-02 09:00:00,1999,47.97,待确认,0|1");
    EXPECT_EQ(list(), "0");
}

TEST_F(OrdersTest, ReportGivesTheFiguresAsATableAndAsJson)
{
    const std::string a = click();
    const std::string b = click();
    const std::string c = click("555555555555");
    // In cents: B1 paid 500 commission and 400 rebate, A1 settled 1000 and 800, C1 refunded
    // afterwards 250 and 200; A1's 800 becomes the one open payout.
    ASSERT_EQ(import(kHeader + "A1," + a + ",1,a,100,10.00,settled,t\n" + "B1," + b + ",1,b,50,5.00,paid,t\n" + "C1," +
                  c + ",1,c,20,2.50,settled,t\n")
                  .exit_code,
        0);
    ASSERT_EQ(import(kHeader + "C1," + c + ",1,c,20,2.50,refunded,t\n").exit_code, 0);
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "1");
    const auto json = admin({"report", "--json"});
    EXPECT_EQ(json,
        "{\"from\": \"\", \"to\": \"\", \"clicks\": 3, \"orders\": {\"paid\": {\"count\": 1, \"commission\": 500, "
        "\"rebate\": 400}, \"settled\": {\"count\": 1, \"commission\": 1000, \"rebate\": 800}, \"refunded\": "
        "{\"count\": 1, \"commission\": 250, \"rebate\": 200}}, \"owed\": 0, \"withdrawable\": 0, \"payouts\": "
        "{\"open\": {\"count\": 1, \"amount\": 800}, \"held\": {\"count\": 0, \"amount\": 0}, \"batched\": "
        "{\"count\": 0, \"amount\": 0}, \"paid\": {\"count\": 0, \"amount\": 0}, \"failed\": {\"count\": 0, "
        "\"amount\": 0}}}\n");
    const auto table = admin({"report"});
    // The table shows the same figures, with amounts in yuan to two decimals.
    EXPECT_NE(table.find("payouts open                  1           8.00"), std::string::npos) << table;
    EXPECT_NE(table.find("clicks                        3"), std::string::npos) << table;
    // Nothing before the records began.
    EXPECT_NE(admin({"report", "--to", "2000-01-01", "--json"}).find("\"clicks\": 0"), std::string::npos);
    // A date that cannot be parsed makes the report command fail.
    EXPECT_NE(cmd({"report", "--db", dir.db(), "--from", "yesterday"}).exit_code, 0);
}

// The README's walk-through: the demo's report names the first click.
TEST_F(OrdersTest, DemoReportNamesTheFirstClick)
{
    // The five fields are name, rebate link, price, ratio and rebate; the link and the rebate are
    // what this test uses.
    const auto info = split(body("action=getshopinfo&urlstr=item.htm?id=520001&code=" + kCode), ',');
    ASSERT_EQ(info.size(), 5u);
    // The path of the rebate link, requested in-process, is the click the demo's report then
    // matches.
    EXPECT_EQ(get(info[1].substr(kBase.size())).status, 302);
    const auto r = admin({"orders", "import", (dir.path() / "demo-report.csv").string()});
    EXPECT_NE(r.find("order DEMO1 new paid"), std::string::npos) << r;
    EXPECT_EQ(list(), "韩版修身羊毛呢大衣 女款冬季加厚,10%," + info[4] + ",0|1");
    // The sample command writes a settled report for kCode's latest click, which makes the rebate
    // withdrawable.
    std::ofstream(dir.path() / "settled.csv") << admin({"orders", "sample", "--code", kCode, "--status", "settled"});
    ASSERT_EQ(cmd({"orders", "import", "--db", dir.db(), (dir.path() / "settled.csv").string()}).exit_code, 0);
    EXPECT_EQ(list(), "韩版修身羊毛呢大衣 女款冬季加厚,10%," + info[4] + ",1|1");
    EXPECT_EQ(withdrawable(), info[4]);
}

} // namespace
} // namespace pemvaro::server::test
