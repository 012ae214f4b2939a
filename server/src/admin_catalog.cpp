// The catalogue and the demonstration data: items, malls, the notice, and
// purchases and confirmations by hand.
#include <filesystem>
#include <fstream>

#include "admin_common.h"
#include "money.h"
#include "order_report.h"
#include "store.h"
#include "text.h"

namespace pemvaro::server::admin {

namespace {

// Price and ratio are decimal text read into hundredths when the item is stored; a ratio of "8"
// means 8 percent.
struct DemoItem {
    std::int64_t id;
    const char* name;
    const char* price;
    const char* ratio;
};

constexpr DemoItem kDemoItems[] = {
    {520001, "韩版修身羊毛呢大衣 女款冬季加厚", "398", "8"},
    {520002, "米家电水壶 1.5L 304不锈钢 家用", "79.9", "5.5"},
    {520003, "三只松鼠 坚果大礼包 1480g 每日坚果", "128", "10"},
    {520004, "罗技 M330 静音无线鼠标 办公家用", "99", "6"},
    {520005, "安踏 男子跑步鞋 轻便透气 减震运动鞋", "259", "7"},
    {520006, "飞利浦 电动牙刷 HX6730 声波震动", "299", "12.5"},
};

// These values go to add_mall as they are, without the checks that mall_add applies to its
// options.
struct DemoMall {
    const char* kind;
    const char* name;
    const char* url;
    const char* note;
};

constexpr DemoMall kDemoMalls[] = {
    {"4", "京东商城", "https://www.jd.com/", "最高返4%"},
    {"4", "苏宁易购", "https://www.suning.com/", "最高返3%"},
    {"5", "唯品会", "https://www.vip.com/", "最高返6%"},
    {"2", "美团团购", "https://www.meituan.com/", "返2%"},
    {"25", "聚美优品", "http://www.jumei.com/", "最高返8%"},
    {"10", "国美在线", "https://www.gome.com.cn/", "最高返3%"},
    {"1", "红孩子母婴", "http://www.redbaby.com.cn/", "最高返5%"},
    {"3", "当当网", "http://www.dangdang.com/", "图书返6%"},
    {"6", "得力办公商城", "https://www.nbdeli.com/", "返4%"},
    {"9", "乐淘网", "http://www.letao.com/", "最高返7%"},
    {"11", "梦芭莎", "http://www.moonbasa.com/", "最高返10%"},
    {"12", "花礼网", "https://www.hua.com/", "返8%"},
    {"14", "迪卡侬", "https://www.decathlon.com.cn/", "返3%"},
    {"17", "春水堂", "http://www.chunshuitang.com/", "返15%"},
    {"18", "途虎养车", "https://www.tuhu.cn/", "返4%"},
    {"19", "中粮我买网", "http://www.womai.com/", "返5%"},
    {"21", "携程旅行", "https://www.ctrip.com/", "酒店返5%"},
    {"22", "橡果国际", "http://www.akgoo.com/", "返6%"},
    {"23", "中关村在线商城", "https://www.zol.com.cn/", "返2%"},
    {"24", "京东大药房", "https://www.jd.com/", "返4%"},
    {"26", "周大福网上商城", "https://www.ctf.com.cn/", "返3%"},
};

} // namespace

int demo(const Options& o, std::ostream& out)
{
    // Defaults to the local address; the base plus "/" becomes the notice's link.
    const std::string base = o.has("public-base") ? checked_url(o.get("public-base"), "--public-base")
                                                  : std::string("http://127.0.0.1:8080");
    Store store(o.get("db"));
    for (const auto& d : kDemoItems)
        store.put_item({d.id, d.name, *parse_hundredths(d.price), *parse_hundredths(d.ratio)});
    for (const auto& m : kDemoMalls) store.add_mall(m.kind, m.name, m.url, m.note);
    store.set_notice({"欢迎使用Pemvaro返利！通过返款链接购买的宝贝，确认收货后即可提取返现。", base + "/"});
    // An order report beside the database, as the affiliate programme would
    // send it for the first click on the first demo item: the walk-through
    // imports it once that click is made.
    const auto report = std::filesystem::path(database_folder(o.get("db"))) / "demo-report.csv";
    // The report is written only when missing, so a second demo run keeps an existing file while
    // the store calls above run again.
    if (!std::filesystem::exists(report)) {
        std::ofstream f(report, std::ios::binary);
        f << "order_no,sub_id,item_id,item_name,paid,commission,status,time\n"
          << "DEMO1,1,520001," << csv_field(kDemoItems[0].name) << ",398.00,39.80,paid,2026-01-01 10:00:00\n";
        // The stream state is checked after both writes, so a failed open or a failed write gives
        // the same error.
        if (!f) throw std::runtime_error("cannot write " + report.string());
    }
    out << "demo data: " << std::size(kDemoItems) << " items, " << std::size(kDemoMalls)
        << " malls, 1 notice; an order report in " << report.string() << "\n";
    return 0;
}

// The id must parse as a positive decimal. The ratio, in hundredths, must lie in 1..10000, so
// values from "0.01" to "100" percent pass.
int item_add(const Options& o, std::ostream& out)
{
    auto id = parse_decimal(o.get("id"));
    if (!id || *id <= 0) throw UsageError("--id must be a positive item number");
    const std::int64_t ratio = checked_money(o.get("ratio"), "--ratio");
    if (ratio <= 0 || ratio > 10000) throw UsageError("--ratio must be a percentage above 0 and at most 100");
    Store store(o.get("db"));
    // All checks run before the item is built, and the name is passed with a limit of 200.
    store.put_item({*id, checked_text(o.get("name"), "--name", 200), checked_money(o.get("price"), "--price"), ratio});
    out << "item " << *id << " saved\n";
    return 0;
}

int item_remove(const Options& o, std::ostream& out)
{
    // Unlike item_add, any parsed id is accepted here. A missing item becomes a runtime error,
    // which the command line turns into exit status 1.
    auto id = parse_decimal(o.get("id"));
    if (!id) throw UsageError("--id must be an item number");
    Store store(o.get("db"));
    if (!store.remove_item(*id)) throw std::runtime_error("no item " + o.get("id"));
    out << "item " << *id << " removed\n";
    return 0;
}

int confirm(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    Store store(o.get("db"));
    const auto r = store.confirm(code);
    // Prints the count of purchases and the amount that store.confirm reports, with the amount
    // formatted by format_compact.
    out << "confirmed " << r.purchases << " purchases, " << format_compact(r.amount) << " added\n";
    return 0;
}

int notice_set(const Options& o, std::ostream& out)
{
    std::string text = checked_text(o.get("text"), "--text", 1000);
    // Raised as a usage error, so the command exits with status 2 and the store is never opened.
    if (text.find('|') != std::string::npos) throw UsageError("--text must not contain \"|\"");
    // The link is everything after the first "|" of the answer, so it may
    // hold "|" itself; it only has to be a web address.
    std::string link;
    if (o.has("link")) {
        link = checked_text(o.get("link"), "--link", 1024);
        // The prefix is tested with rfind at position 0, and a space anywhere in the link refuses
        // it.
        if ((link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) || link.find(' ') != std::string::npos)
            throw UsageError("--link must be an http:// or https:// address without blanks");
    }
    Store store(o.get("db"));
    store.set_notice({text, link});
    out << "notice set\n";
    return 0;
}

int notice_clear(const Options& o, std::ostream& out)
{
    Store store(o.get("db"));
    store.clear_notice();
    out << "notice cleared\n";
    return 0;
}

int mall_add(const Options& o, std::ostream& out)
{
    // All four values are checked before the store is opened, so a refused value leaves the
    // database untouched.
    const std::string kind = checked_kind(o.get("kind"));
    const std::string name = checked_text(o.get("name"), "--name", 200);
    const std::string url = checked_url(o.get("url"), "--url");
    const std::string note = checked_text(o.get("note"), "--note", 200, true);
    Store store(o.get("db"));
    out << "mall " << store.add_mall(kind, name, url, note) << " saved\n";
    return 0;
}

int purchase_add(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    const std::string order = checked_text(o.get("order"), "--order", 64);
    // Time is optional in the usage and is checked like the note, with the extra true argument.
    const std::string time = checked_text(o.get("time"), "--time", 32, true);
    const auto price = checked_money(o.get("price"), "--price");
    const auto amount = checked_money(o.get("amount"), "--amount");
    Store store(o.get("db"));
    // Prints whatever add_mall_purchase returns for the new purchase.
    out << "purchase " << store.add_mall_purchase(code, order, time, price, amount) << " recorded\n";
    return 0;
}

} // namespace pemvaro::server::admin
