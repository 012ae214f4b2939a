// Every exchange of the client, answered by the service in-process.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "databases.h"
#include "in_process.h"

namespace pemvaro::server::test {
namespace {

// The client code used throughout; other codes appear only to show that nothing leaks between
// clients.
const std::string kCode = "123456789012";
// GBK bytes, as the client puts them into the query unencoded.
const std::string kGbkPassword = "\xC3\xDC\xC2\xEB"; // 密码
// Written into queries unencoded, so the service must take these raw GBK bytes as they arrive.
const std::string kGbkAlipay = "\xD6\xA7\xB8\xB6\xB1\xA6"; // 支付宝
// UTF-8 and percent-encoded, as the client sends user names.
const std::string kZhangSan = "%E5%BC%A0%E4%B8%89"; // 张三

using ServiceTest = InProcessTest;

TEST_F(ServiceTest, NoticeAnswerFollowsTheAdminCommands)
{
    // With no admin command yet, the notice is a welcome text and an empty link, which is two "|"
    // fields.
    const auto a = softconn("action=checklog");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(split(a.body, '|').size(), 2u);
    EXPECT_EQ(a.body.rfind("欢迎", 0), 0u) << a.body;

    admin({"notice", "set", "--text", "系统维护通知", "--link", "http://127.0.0.1/ly.aspx?a=1|b"});
    // The link keeps its own "|" unchanged; the answer is the text, one "|", then the whole link.
    EXPECT_EQ(body("action=checklog"), "系统维护通知|http://127.0.0.1/ly.aspx?a=1|b");
    admin({"notice", "set", "--text", "只有文字"});
    // Text alone leaves the link field empty, but the separator stays.
    EXPECT_EQ(body("action=checklog"), "只有文字|");
    admin({"notice", "clear"});
    // After clearing, the answer is empty, with no separator.
    EXPECT_EQ(body("action=checklog"), "");
}

TEST_F(ServiceTest, ShopInfoAnswersEligibleItemsOnly)
{
    const std::string& base = kBase;
    const struct {
        std::string link; // as the client sends it: lower-cased, unencoded
        std::string answer;
    } cases[] = {
        {"http://item.taobao.com/item.htm?id=520002",
            "米家电水壶 1.5L 304不锈钢 家用," + base + "/go?item=520002&code=" + kCode + ",79.9,5.5,4.39"},
        {"http://item.taobao.com/item.htm?itemid=520006",
            "飞利浦 电动牙刷 HX6730 声波震动," + base + "/go?item=520006&code=" + kCode + ",299,12.5,37.38"},
        // The link's own "&" splits it; its id arrives as a parameter.
        {"https://detail.tmall.com/item.htm?spm=a1z10.1&id=520004&skuid=3",
            "罗技 M330 静音无线鼠标 办公家用," + base + "/go?item=520004&code=" + kCode + ",99,6,5.94"},
        {"http://item.taobao.com/item.htm?title=" + kGbkAlipay + "&id=520003",
            "三只松鼠 坚果大礼包 1480g 每日坚果," + base + "/go?item=520003&code=" + kCode + ",128,10,12.80"},
        // The marketplace's own percent-encoded UTF-8 inside the link.
        {"http://item.taobao.com/item.htm?q=%e5%a5%b3%e8%a3%85&id=520003",
            "三只松鼠 坚果大礼包 1480g 每日坚果," + base + "/go?item=520003&code=" + kCode + ",128,10,12.80"},
        {"http://item.taobao.com/item.htm?id=999999", ""},
        {"http://item.taobao.com/item.htm?uid=520001", ""},
        {"http://item.taobao.com/item.htm?id=", ""},
    };
    // The link goes unencoded, as the client sends it, so its own parameters become parameters of
    // the request.
    for (const auto& c : cases) EXPECT_EQ(body("action=getshopinfo&urlstr=" + c.link + "&code=" + kCode), c.answer);

    // A fragment hides the code (the client cuts the address at "#"): the
    // link then carries no code.
    EXPECT_EQ(get("/softconn.aspx?action=getshopinfo&urlstr=item.htm?id=520002#detail&code=" + kCode).body,
        "米家电水壶 1.5L 304不锈钢 家用," + base + "/go?item=520002,79.9,5.5,4.39");

    // Separators in a name must not break the five fields.
    admin({"item", "add", "--id", "520100", "--name", "礼盒,装|特价", "--price", "10", "--ratio", "50"});
    // A name holding "," and "|" must still yield exactly five fields.
    const auto fields = split(body("action=getshopinfo&urlstr=item.htm?id=520100&code=" + kCode), ',');
    ASSERT_EQ(fields.size(), 5u);
    // The ASCII separators come back as their full-width forms.
    EXPECT_EQ(fields[0], "礼盒，装｜特价");
    // 10 × 50 % gives the 5.00 rebate.
    EXPECT_EQ(fields[4], "5.00");
}

TEST_F(ServiceTest, PurchaseThroughRebateLinkToPayout)
{
    const auto info = split(body("action=getshopinfo&urlstr=item.htm?id=520001&code=" + kCode), ',');
    ASSERT_EQ(info.size(), 5u);
    const std::string& base = kBase;
    ASSERT_EQ(info[1].rfind(base, 0), 0u);
    // A click is no purchase: it is recorded and sent on with the
    // affiliate id and its own id as the tracking sub-id.
    for (const std::string sub : {"1", "2"}) {
        // Each request of the same link is a new click; its sub-id counts up, 1 and then 2.
        const auto go = get(info[1].substr(base.size()));
        EXPECT_EQ(go.status, 302);
        EXPECT_EQ(go.location, "https://item.taobao.com/item.htm?id=520001&pid=mm_1_2_3&sub=" + sub);
    }
    // With no code the item is still reached, but the sub-id is empty.
    EXPECT_EQ(get("/go?item=520002").location, "https://item.taobao.com/item.htm?id=520002&pid=mm_1_2_3&sub=");
    // Clicks alone put nothing in the lists and nothing in the amount.
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "0");
    EXPECT_EQ(body("action=gettxlist&code=" + kCode), "0");

    // The affiliate programme reports the order of the latest click.
    const auto report = (dir.path() / "report.csv").string();
    // The sample command writes a report for kCode's latest click with the given status, which is
    // then imported.
    auto import_sample = [&](const char* status) {
        std::ofstream(report) << admin({"orders", "sample", "--code", kCode, "--status", status});
        return admin({"orders", "import", report});
    };
    EXPECT_NE(import_sample("paid").find("1 changed"), std::string::npos);
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "韩版修身羊毛呢大衣 女款冬季加厚,10%,31.84,0|1");

    // A mall purchase added by hand, outside any report.
    admin({"purchase", "add", "--code", kCode, "--order", "DD2024001", "--price", "100", "--amount", "5", "--time",
        "2024-01-02 10:00:00"});
    // The fields are order, time, price, rebate, status text and confirmed flag, then the total.
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "DD2024001,2024-01-02 10:00:00,100,5,待确认,0|1");

    // Confirming by hand leaves the reported order alone: it settles only
    // through its report.
    EXPECT_NE(admin({"confirm", "--code", kCode}).find("confirmed 1 purchases"), std::string::npos);
    // The hand confirmation confirmed only the mall purchase; the reported order's flag is still
    // 0.
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "韩版修身羊毛呢大衣 女款冬季加厚,10%,31.84,0|1");
    EXPECT_NE(import_sample("settled").find("31.84 added"), std::string::npos);
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "韩版修身羊毛呢大衣 女款冬季加厚,10%,31.84,1|1");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "DD2024001,2024-01-02 10:00:00,100,5,已确认,1|1");
    // 31.84 from the settled order plus 5 from the confirmed mall purchase gives 36.84.
    EXPECT_EQ(body("action=gettxlist&code=" + kCode), "36.84");
    // Nothing is left unconfirmed, so a second confirmation finds nothing.
    EXPECT_NE(admin({"confirm", "--code", kCode}).find("confirmed 0 purchases"), std::string::npos);

    EXPECT_EQ(body("action=tixian&mail=alice@example.com&code=" + kCode), "1");
    // The first request took all 36.84, so a second payout request is refused with "0".
    EXPECT_EQ(body("action=tixian&mail=alice@example.com&code=" + kCode), "0");
    // After the payout: one record (a first field, the amount, a paid flag) and the remaining
    // amount 0.
    auto list = split(body("action=gettxlist&code=" + kCode), '|');
    ASSERT_EQ(list.size(), 2u);
    auto record = split(list[0], ',');
    ASSERT_EQ(record.size(), 3u);
    EXPECT_FALSE(record[0].empty());
    EXPECT_EQ(record[1], "36.84");
    EXPECT_EQ(record[2], "0");
    EXPECT_EQ(list[1], "0");

    // Marking the payout paid turns its flag in the list to 1.
    EXPECT_NE(admin({"payout", "paid", "--code", kCode}).find("marked 1 payouts paid"), std::string::npos);
    list = split(body("action=gettxlist&code=" + kCode), '|');
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(split(list[0], ',').at(2), "1");

    // Nothing of this belongs to another code.
    for (const char* action : {"getlist", "getmalllist"})
        EXPECT_EQ(body(std::string("action=") + action + "&code=999&page=1"), "0");
    // An unrelated code sees no payouts either.
    EXPECT_EQ(body("action=gettxlist&code=999"), "0");
}

TEST_F(ServiceTest, ListsComeInPagesOfTwentyNewestFirst)
{
    // 21 mall purchases O01 to O21, with zero-padded order names and times T1 to T21.
    for (int i = 1; i <= 21; ++i) {
        const std::string order = "O" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        admin({"purchase", "add", "--code", kCode, "--order", order, "--price", "10", "--amount", "0.5", "--time",
            "T" + std::to_string(i)});
    }
    const auto page1 = split(body("action=getmalllist&code=" + kCode + "&page=1"), '|');
    // A full first page is 20 records plus the total: 21 fields.
    ASSERT_EQ(page1.size(), 21u);
    EXPECT_EQ(page1.front(), "O21,T21,10,0.5,待确认,0");
    EXPECT_EQ(page1[19], "O02,T2,10,0.5,待确认,0");
    EXPECT_EQ(page1.back(), "21");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=2"), "O01,T1,10,0.5,待确认,0|21");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=3"), "21");
    // A page with a leading zero is read as page 2.
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=02"), "O01,T1,10,0.5,待确认,0|21");

    for (const char* action : {"getlist", "getmalllist"})
        for (const std::string page : {"0", "-1", "abc", "", "1.5", "1234567890", "1%20"}) {
            const auto a = softconn(std::string("action=") + action + "&code=" + kCode + "&page=" + page);
            EXPECT_EQ(a.status, 400) << action << " page " << page;
            EXPECT_FALSE(a.body.empty());
        }
    // A missing page is refused too.
    EXPECT_EQ(softconn("action=getlist&code=" + kCode).status, 400);
}

TEST_F(ServiceTest, RegistrationAndSignIn)
{
    // What the installation recorded before it registered.
    admin({"purchase", "add", "--code", kCode, "--order", "DD1", "--price", "100", "--amount", "5", "--time", "T1"});
    admin({"confirm", "--code", kCode});
    ASSERT_EQ(body("action=editmail&mail=old@example.com&code=" + kCode), "1");

    const std::string reg = "action=reg&code=" + kCode + "&username=" + kZhangSan + "&password=";
    // "0" means registered; the same name again answers "1".
    EXPECT_EQ(body(reg + kGbkPassword), "0");
    EXPECT_EQ(body(reg + "other"), "1");

    const std::string login = "action=login&code=555&username=" + kZhangSan + "&password=";
    const std::string first = body(login + kGbkPassword);
    // The login answer is "10|", the payout account, "^", then the account's code; the code sent
    // with the login plays no part.
    ASSERT_EQ(first.rfind("10|old@example.com^", 0), 0u) << first;
    // The account's code is strong and new; the installation's records and
    // its withdrawable amount moved to it.
    const std::string code = code_of(first);
    EXPECT_TRUE(is_strong_code(code)) << code;
    EXPECT_NE(code, kCode);
    // The same password bytes, percent-encoded, sign in the same way.
    EXPECT_EQ(body(login + encode(kGbkPassword)), first); // the same bytes, percent-encoded
    EXPECT_EQ(body("action=getmalllist&code=" + code + "&page=1"), "DD1,T1,100,5,已确认,1|1");
    EXPECT_EQ(body("action=gettxlist&code=" + code), "5");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "0");
    EXPECT_EQ(body("action=gettxlist&code=" + kCode), "0");

    EXPECT_EQ(body(login + "wrong"), "0");
    // Both a wrong and an empty password answer "0".
    EXPECT_EQ(body(login), "0");
    EXPECT_EQ(body("action=login&code=555&username=nobody&password=x"), "0");

    // Registering while signed in (the client then sends the account's
    // code) takes nothing from the first account.
    EXPECT_EQ(body("action=reg&code=" + code + "&username=second&password=pw"), "0");
    EXPECT_EQ(body("action=gettxlist&code=" + code), "5");

    EXPECT_EQ(body("action=editmail&mail=" + kGbkAlipay + "@example.com&code=" + code), "1");
    // The change of payout account is accepted, but sign-in still shows the old one until the
    // cooling-off passes.
    EXPECT_EQ(body(login + kGbkPassword), "10|old@example.com^" + code) << "a changed account waits its cooling-off";

    // Neither the database nor the log holds the password or the query.
    const std::string stored = everything_stored(dir.db());
    // An argon2id hash is stored, and the password appears in neither its UTF-8 nor its GBK form.
    EXPECT_NE(stored.find("$argon2id$"), std::string::npos);
    for (const auto& secret : {std::string("密码"), kGbkPassword}) EXPECT_EQ(stored.find(secret), std::string::npos);
}

TEST_F(ServiceTest, AccountWithShortCodeGetsStrongOneAtSignIn)
{
    // An account made before accounts had strong codes.
    {
        // The store is scoped so that it closes before the service handles the next request.
        Store store(dir.db());
        ASSERT_TRUE(store.create_account("old", hash_password("pw", PasswordCost::minimal()), "", kCode, 10));
        // The account is created with kCode itself as its code and given a payout account before
        // any sign-in.
        store.set_alipay(kCode, "me@example.com", {0, 0});
    }
    admin({"purchase", "add", "--code", kCode, "--order", "DD1", "--price", "100", "--amount", "5", "--time", "T1"});
    // Signing in replaces the short code with a strong one and moves the purchase added under
    // kCode to it.
    const std::string answer = body("action=login&code=1&username=old&password=pw");
    const std::string code = code_of(answer);
    EXPECT_TRUE(is_strong_code(code)) << answer;
    EXPECT_EQ(answer, "10|me@example.com^" + code);
    EXPECT_EQ(body("action=getmalllist&code=" + code + "&page=1"), "DD1,T1,100,5,待确认,0|1");
    EXPECT_EQ(body("action=getmalllist&code=" + kCode + "&page=1"), "0");
    // A second sign-in keeps the code it was given the first time.
    EXPECT_EQ(body("action=login&code=1&username=old&password=pw"), answer) << "the strong code stays";
}

TEST_F(ServiceTest, HostileValuesAreKeptAsPlainText)
{
    const std::string names[] = {
        "x' OR '1'='1", "Robert'); DROP TABLE accounts;--", "<script>a,b|c^d</script>", "%41%", "   "};
    int n = 0;
    for (const auto& name : names) {
        const std::string code = "C" + std::to_string(n++);
        // Each password adds quotes, "&", "|" and "%" to its name, so both fields carry
        // separators.
        const std::string password = "p'; --&|%" + name;
        // Percent-encoded, so every byte of the name and password reaches the service as written.
        EXPECT_EQ(body("action=reg&code=" + code + "&username=" + encode(name) + "&password=" + encode(password)), "0")
            << name;
        const std::string answer =
            body("action=login&code=1&username=" + encode(name) + "&password=" + encode(password));
        // No payout account is set, so nothing stands between "10|" and "^".
        EXPECT_EQ(answer, "10|^" + code_of(answer)) << name;
        EXPECT_TRUE(is_strong_code(code_of(answer))) << name;
    }
    // A name shaped like an injection signs in to nothing.
    EXPECT_EQ(body("action=login&code=1&username=" + encode("x' OR '1'='2") + "&password=x"), "0");

    // An Alipay account full of separators cannot break the login answer.
    const std::string signin =
        "action=login&code=1&username=" + encode(names[0]) + "&password=" + encode("p'; --&|%" + names[0]);
    const std::string code = code_of(body(signin));
    EXPECT_EQ(body("action=editmail&mail=" + encode("a,b|c^d'; DROP TABLE clients;--") + "&code=" + code), "1");
    // The payout account's ",", "|" and "^" come back full-width, so the login answer keeps its
    // three parts.
    EXPECT_EQ(body(signin), "10|a，b｜c＾d'; DROP TABLE clients;--^" + code);

    // Pages escape what they show.
    admin({"mall", "add", "--kind", "4", "--name", "<b>\"坏\"&</b>", "--url", "https://example.com/?a=1&b=2"});
    const auto page = get("/malllistsoft.aspx?kind=4&code=C0");
    // The mall name appears only HTML-escaped on its page.
    EXPECT_NE(page.body.find("&lt;b&gt;&quot;坏&quot;&amp;&lt;/b&gt;"), std::string::npos);
    EXPECT_EQ(page.body.find("<b>\""), std::string::npos);
}

TEST_F(ServiceTest, BadRequestsAreRefusedAndChangeNothing)
{
    ASSERT_EQ(body("action=editmail&mail=bob@example.com&code=" + kCode), "1");
    ASSERT_EQ(body("action=reg&code=" + kCode + "&username=bob&password=pw"), "0");
    const std::string login = "action=login&code=1&username=bob&password=pw";
    // The sign-in answer before the bad requests, compared after them.
    const std::string before = body(login);
    ASSERT_EQ(before, "10|bob@example.com^" + code_of(before));
    const std::string notice = body("action=checklog");

    // 70 parameters beyond the action, more than the service accepts.
    std::string many_params = "/softconn.aspx?action=checklog";
    for (int i = 0; i < 70; ++i) many_params += "&p" + std::to_string(i) + "=1";
    const std::string c = "&code=" + kCode;
    // Malformed, badly encoded, oversized or missing values get 400; an unknown mall or path gets
    // 404.
    const struct {
        std::string target;
        int status;
    } cases[] = {
        {"/softconn.aspx?action=nosuch", 400},
        {"/softconn.aspx", 400},
        {"/softconn.aspx?action=getlist&page=1", 400},
        {"/softconn.aspx?action=getlist&code=12'--&page=1", 400},
        {"/softconn.aspx?action=gettxlist&code=%27%20OR%201=1", 400},
        {"/softconn.aspx?action=gettxlist&code=" + std::string(40, '1'), 400},
        {"/softconn.aspx?action=editmail&mail=evil%G1" + c, 400},
        {"/softconn.aspx?action=editmail&mail=evil%00x" + c, 400},
        {"/softconn.aspx?action=editmail&mail=evil\xFF\xFE" + c, 400},
        {"/softconn.aspx?action=editmail&mail=evil%D5" + c, 400},
        {"/softconn.aspx?action=editmail&mail=" + std::string(200, 'a') + c, 400},
        {"/softconn.aspx?action=editmail&mail=" + c, 400},
        {"/softconn.aspx?action=tixian&mail=evil%" + c, 400},
        {"/softconn.aspx?action=reg" + c + "&username=%C3%28&password=x", 400},
        {"/softconn.aspx?action=reg" + c + "&username=eve", 400},
        {"/softconn.aspx?action=reg" + c + "&username=&password=x", 400},
        {"/softconn.aspx?action=reg" + c + "&username=eve%0A&password=x", 400},
        {"/softconn.aspx?action=reg&code=&username=eve&password=x", 400},
        {"/softconn.aspx?action=login&code=1&username=bob&password=%", 400},
        {"/softconn.aspx?action=getshopinfo&urlstr=" + std::string(3000, 'a') + c, 400},
        {"/softconn.aspx?action=getshopinfo&urlstr=item.htm?id=520001%FF%FF" + c, 400},
        {"/softconn.aspx?action=getshopinfo&urlstr=item.htm?id=520001%0D%0A" + c, 400},
        {"/softconn.aspx?action=getshopinfo&urlstr=x?id=520001&code=1%22", 400},
        {many_params, 400},
        {"/malllistsoft.aspx?kind=abc" + c, 400},
        {"/malllistsoft.aspx?kind=4&code=%3Cscript%3E", 400},
        {"/go?item=abc", 400},
        {"/go", 400},
        {"/go?item=520001&code=1'", 400},
        {"/mallgo?mall=99999", 404},
        {"/nosuch.aspx", 404},
    };
    // Each refusal also carries a non-empty body.
    for (const auto& k : cases) {
        const auto a = get(k.target);
        EXPECT_EQ(a.status, k.status) << k.target;
        EXPECT_FALSE(a.body.empty()) << k.target;
    }

    // After every refusal, the account, the amounts, the list and the notice are as they were
    // before.
    EXPECT_EQ(body(login), before);
    EXPECT_EQ(body("action=login&code=1&username=eve&password=x"), "0");
    EXPECT_EQ(body("action=login&code=1&username=eve&password=a"), "0");
    EXPECT_EQ(body("action=gettxlist&code=" + kCode), "0");
    EXPECT_EQ(body("action=getlist&code=" + kCode + "&page=1"), "0");
    EXPECT_EQ(body("action=checklog"), notice);
}

TEST_F(ServiceTest, PagesAreUtf8Html)
{
    // Each page is served as UTF-8 HTML.
    for (const auto& target : {std::string("/"), std::string("/ly.aspx"), std::string("/jfgift.aspx"),
             "/malllistsoft.aspx?kind=&code=" + kCode}) {
        const auto a = get(target);
        EXPECT_EQ(a.status, 200) << target;
        EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
        EXPECT_NE(a.body.find("<html"), std::string::npos);
    }
    auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    const std::string all = get("/malllistsoft.aspx?kind=&code=" + kCode).body;
    // The page for every kind links 21 malls, each link carrying the client's code.
    EXPECT_EQ(count(all, "/mallgo?mall="), 21u);
    EXPECT_EQ(count(all, "code=" + kCode), 21u);
    // Each listed kind has at least one mall.
    for (const char* kind : {"4", "5", "2", "25", "10", "1", "3", "6", "9", "11", "12", "14", "17", "18", "19", "21",
             "22", "23", "24", "26"})
        EXPECT_GE(count(get(std::string("/malllistsoft.aspx?kind=") + kind + "&code=1").body, "/mallgo?mall="), 1u)
            << kind;
    const std::string beauty = get("/malllistsoft.aspx?kind=25&code=" + kCode).body;
    EXPECT_NE(beauty.find("聚美优品"), std::string::npos);
    EXPECT_EQ(beauty.find("京东商城"), std::string::npos);
    // An unknown kind shows the page's empty-list text rather than an error.
    EXPECT_NE(get("/malllistsoft.aspx?kind=99&code=1").body.find("暂无"), std::string::npos);

    // Follows the first mall link of kind 25, with its "&amp;" turned back into "&".
    const auto at = beauty.find("/mallgo?mall=");
    const std::string href = beauty.substr(at, beauty.find('"', at) - at);
    std::string target;
    for (std::size_t i = 0; i < href.size(); ++i) { // undo the HTML escaping of "&"
        if (href.compare(i, 5, "&amp;") == 0) {
            target += '&';
            i += 4;
        } else {
            target += href[i];
        }
    }
    const auto go = get(target);
    EXPECT_EQ(go.status, 302);
    // The mall redirect leads to the mall's own address.
    EXPECT_EQ(go.location, "http://www.jumei.com/");
}

// A service whose clock the test moves.
class CoolingOffTest : public InProcessTest {
protected:
    // A 72-hour cooling-off, with the clock reading now_ms, so that tests move time by changing
    // the field.
    ServiceOptions options() override
    {
        ServiceOptions o = InProcessTest::options();
        o.cooling_off_seconds = 72 * 3600;
        o.clock = [this] { return now_ms; };
        return o;
    }
    // A purchase added and confirmed makes its amount withdrawable for kCode.
    void earn(const std::string& amount)
    {
        admin({"purchase", "add", "--code", kCode, "--order", "O" + amount, "--price", "100", "--amount", amount});
        admin({"confirm", "--code", kCode});
    }
    // Held payouts are listed against the same 72-hour window the service uses.
    std::string held() { return admin({"payouts", "held", "--cooling-off-hours", "72"}); }
    // Starts at the real time, which the admin commands use.
    std::int64_t now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
};

TEST_F(CoolingOffTest, NewPayoutAccountWaitsItsCoolingOff)
{
    // The first payout account, given with a payout request, takes effect at once and holds
    // nothing.
    earn("10");
    // A first account takes effect at once.
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "1");
    EXPECT_NE(held().find("0 payouts held"), std::string::npos);

    // Another one: the change and the payout to it wait.
    earn("20");
    EXPECT_EQ(body("action=editmail&mail=new@example.com&code=" + kCode), "1");
    // At 71 hours the new account is still pending, so the payout of 20.00 to it is held, listed
    // with the account currently in effect.
    now_ms += 71LL * 3600 * 1000;
    ASSERT_EQ(body("action=tixian&mail=new@example.com&code=" + kCode), "1");
    EXPECT_NE(held().find("20.00\tnew@example.com\tme@example.com"), std::string::npos) << held();
    // 72 hours after it was first asked for, the new account is the code's.
    now_ms += 1LL * 3600 * 1000;
    earn("40");
    ASSERT_EQ(body("action=tixian&mail=new@example.com&code=" + kCode), "1");
    EXPECT_NE(held().find("1 payouts held"), std::string::npos) << held();
    const auto list = split(body("action=gettxlist&code=" + kCode), '|');
    // Three payout records, then the remaining amount 0.
    ASSERT_EQ(list.size(), 4u); // three payouts, none shown paid, and nothing left
    for (int i = 0; i < 3; ++i) EXPECT_EQ(split(list[static_cast<std::size_t>(i)], ',').at(2), "0");
    EXPECT_EQ(list[3], "0");
    // Only 2 of the 3 payouts are marked paid; one is still held.
    EXPECT_NE(admin({"payout", "paid", "--code", kCode}).find("marked 2 payouts paid"), std::string::npos);
}

TEST_F(CoolingOffTest, ChangingBackCancelsThePendingAccount)
{
    ASSERT_EQ(body("action=editmail&mail=me@example.com&code=" + kCode), "1");
    // The owner's account is in effect, and the stranger's is pending.
    ASSERT_EQ(body("action=editmail&mail=thief@example.com&code=" + kCode), "1");
    // The owner's own payout (or account) cancels the pending change.
    earn("5");
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "1");
    // 100 hours later, long past the window, the owner's earlier payout has still cancelled the
    // stranger's change.
    now_ms += 100LL * 3600 * 1000;
    earn("10");
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "1");
    // Everything has been paid out, so a third request answers "0".
    ASSERT_EQ(body("action=tixian&mail=me@example.com&code=" + kCode), "0");
    // Neither payout was held, and both can be marked paid.
    EXPECT_NE(held().find("0 payouts held"), std::string::npos) << held();
    EXPECT_NE(admin({"payout", "paid", "--code", kCode}).find("marked 2 payouts paid"), std::string::npos);
}

TEST_F(ServiceTest, PagesForbidReferrersAndForeignContent)
{
    for (const std::string target : {"/", "/ly.aspx", "/jfgift.aspx", "/malllistsoft.aspx?kind=&code=1"}) {
        const auto r = get(target);
        std::map<std::string, std::string> headers(r.headers.begin(), r.headers.end());
        // Each page forbids referrers and starts its content policy from "default-src 'none'".
        EXPECT_EQ(headers["Referrer-Policy"], "no-referrer") << target;
        EXPECT_EQ(headers["Content-Security-Policy"].rfind("default-src 'none';", 0), 0u) << target;
    }
}

// A click that cannot be recorded still takes the shopper to the shop.
TEST_F(ServiceTest, ClickRedirectsEvenWhenItCannotBeRecorded)
{
    // With the tables for orders and clicks gone, recording the click fails.
    sql_exec(dir.db(), "DROP TABLE orders; DROP TABLE clicks");
    const auto go = get("/go?item=520001&code=" + kCode);
    EXPECT_EQ(go.status, 302);
    // The redirect still happens, with an empty sub-id.
    EXPECT_EQ(go.location, "https://item.taobao.com/item.htm?id=520001&pid=mm_1_2_3&sub=");
}

} // namespace
} // namespace pemvaro::server::test
