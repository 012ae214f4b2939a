#include "admin.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "http_server.h"
#include "money.h"
#include "pages.h"
#include "store.h"
#include "text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pemvaro::server {

namespace {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of one command: "--name value" pairs, each at most once.
class Options {
public:
    std::map<std::string, std::string> values;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    std::string get(const std::string& name, std::string fallback = {}) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

std::string checked_text(
    const std::string& value, const std::string& what, std::size_t max_bytes, bool allow_empty = false)
{
    if (!allow_empty && value.empty()) throw UsageError(what + " must not be empty");
    if (value.size() > max_bytes) throw UsageError(what + " is too long");
    if (!valid_utf8(value)) throw UsageError(what + " is not UTF-8");
    if (has_control(value)) throw UsageError(what + " contains a control character");
    return value;
}

std::string checked_code(const std::string& value)
{
    if (!valid_code(value)) throw UsageError("a client code is 1 to 32 ASCII letters and digits");
    return value;
}

std::int64_t checked_money(const std::string& value, const std::string& what)
{
    auto v = parse_hundredths(value);
    if (!v) throw UsageError(what + " must be a number with at most two decimals");
    return *v;
}

std::string checked_url(const std::string& value, const std::string& what)
{
    checked_text(value, what, 1024);
    const bool http = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
    if (!http || value.find_first_of(" ,|\"<>") != std::string::npos)
        throw UsageError(what + " must be an http:// or https:// address without blanks, \",\" or \"|\"");
    return value;
}

std::string checked_kind(const std::string& value)
{
    if (!parse_decimal(value, 4)) throw UsageError("a mall kind is a category number such as 4 or 25");
    return value;
}

// A whole number option within [least, most], or its default.
std::int64_t number_option(
    const Options& o, const std::string& name, std::int64_t least, std::int64_t most, std::int64_t fallback)
{
    if (!o.has(name)) return fallback;
    auto v = parse_decimal(o.get(name), 9);
    if (!v || *v < least || *v > most)
        throw UsageError("--" + name + " must be " + std::to_string(least) + " to " + std::to_string(most));
    return *v;
}

// The access log goes to stderr, or to a file only its owner can read.
void open_log(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open log " + path + ": " + std::strerror(errno));
    if (::dup2(fd, STDERR_FILENO) < 0) throw std::runtime_error("cannot write the log to " + path);
    ::close(fd);
}

int serve(const Options& o, std::ostream& out)
{
    const Listen listen = parse_listen(o.get("listen", "127.0.0.1:8080"));
    ServerOptions server_options;
    server_options.threads =
        static_cast<int>(number_option(o, "threads", 1, 64, std::max(2u, std::thread::hardware_concurrency())));
    // Descriptors beyond the connections: the database, its journal, the log.
    const std::size_t descriptors = raise_descriptor_limit();
    const auto room = static_cast<std::int64_t>(descriptors > 128 ? descriptors - 64 : descriptors / 2);
    server_options.max_connections = static_cast<std::size_t>(
        number_option(o, "max-connections", 1, 1'000'000, std::min<std::int64_t>(room, 10000)));
    server_options.max_connections_per_address =
        static_cast<std::size_t>(number_option(o, "max-connections-per-address", 1, 1'000'000, 64));

    ServiceOptions options;
    if (o.has("public-base")) {
        std::string base = checked_url(o.get("public-base"), "--public-base");
        while (base.size() > 8 && base.back() == '/') base.pop_back();
        options.public_base = base;
    }
    Limits& l = options.limits;
    l.unknown_codes_per_minute =
        static_cast<int>(number_option(o, "unknown-codes-per-minute", 1, 100000, l.unknown_codes_per_minute));
    l.block_minutes = static_cast<int>(number_option(o, "block-minutes", 1, 10000, l.block_minutes));
    l.login_failures_per_name =
        static_cast<int>(number_option(o, "login-failures-per-name", 1, 100000, l.login_failures_per_name));
    l.login_failures_per_address =
        static_cast<int>(number_option(o, "login-failures-per-address", 1, 100000, l.login_failures_per_address));
    l.registrations_per_hour =
        static_cast<int>(number_option(o, "registrations-per-hour", 1, 100000, l.registrations_per_hour));
    options.cooling_off_seconds = number_option(o, "cooling-off-hours", 0, 100000, 72) * 3600;
    options.hash_threads = static_cast<int>(number_option(o, "hash-threads", 1, 16, options.hash_threads));
    options.hash_queue = static_cast<int>(number_option(o, "hash-queue", 0, 10000, options.hash_queue));
    if (o.has("log")) open_log(o.get("log"));

    StorePool pool(o.get("db"));
    HttpServer server(listen);
    if (!o.has("public-base")) {
        const bool v6 = listen.host.find(':') != std::string::npos;
        options.public_base =
            "http://" + (v6 ? "[" + listen.host + "]" : listen.host) + ":" + std::to_string(server.port());
    }
    Service service(pool, options);
    out << "pemvaro-server listening on " << listen.host << ":" << server.port() << std::endl;
    server.run(service, server_options);
    out << "pemvaro-server stopped" << std::endl;
    return 0;
}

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

int demo(const Options& o, std::ostream& out)
{
    const std::string base = o.has("public-base") ? checked_url(o.get("public-base"), "--public-base")
                                                  : std::string("http://127.0.0.1:8080");
    Store store(o.get("db"));
    for (const auto& d : kDemoItems)
        store.put_item({d.id, d.name, *parse_hundredths(d.price), *parse_hundredths(d.ratio)});
    for (const auto& m : kDemoMalls) store.add_mall(m.kind, m.name, m.url, m.note);
    store.set_notice({"欢迎使用Pemvaro返利！通过返款链接购买的宝贝，确认收货后即可提取返现。", base + "/"});
    out << "demo data: " << std::size(kDemoItems) << " items, " << std::size(kDemoMalls) << " malls, 1 notice\n";
    return 0;
}

int item_add(const Options& o, std::ostream& out)
{
    auto id = parse_decimal(o.get("id"));
    if (!id || *id <= 0) throw UsageError("--id must be a positive item number");
    const std::int64_t ratio = checked_money(o.get("ratio"), "--ratio");
    if (ratio <= 0 || ratio > 10000) throw UsageError("--ratio must be a percentage above 0 and at most 100");
    Store store(o.get("db"));
    store.put_item({*id, checked_text(o.get("name"), "--name", 200), checked_money(o.get("price"), "--price"), ratio});
    out << "item " << *id << " saved\n";
    return 0;
}

int item_remove(const Options& o, std::ostream& out)
{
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
    out << "confirmed " << r.purchases << " purchases, " << format_compact(r.amount) << " added\n";
    return 0;
}

int notice_set(const Options& o, std::ostream& out)
{
    std::string text = checked_text(o.get("text"), "--text", 1000);
    if (text.find('|') != std::string::npos) throw UsageError("--text must not contain \"|\"");
    // The link is everything after the first "|" of the answer, so it may
    // hold "|" itself; it only has to be a web address.
    std::string link;
    if (o.has("link")) {
        link = checked_text(o.get("link"), "--link", 1024);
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
    const std::string time = checked_text(o.get("time"), "--time", 32, true);
    const auto price = checked_money(o.get("price"), "--price");
    const auto amount = checked_money(o.get("amount"), "--amount");
    Store store(o.get("db"));
    out << "purchase " << store.add_mall_purchase(code, order, time, price, amount) << " recorded\n";
    return 0;
}

int payout_paid(const Options& o, std::ostream& out)
{
    const std::string code = checked_code(o.get("code"));
    Store store(o.get("db"));
    out << "marked " << store.mark_payouts_paid(code) << " payouts paid\n";
    return 0;
}

// Payouts to an account that is not (yet) the code's own, for the operator
// to look at: id, time, code, amount, the account asked for and the one in
// effect.
int payouts_held(const Options& o, std::ostream& out)
{
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    Store store(o.get("db"));
    const auto held = store.held_payouts({now, number_option(o, "cooling-off-hours", 0, 100000, 72) * 3600});
    for (const auto& h : held)
        out << h.id << '\t' << h.time << '\t' << h.code << '\t' << format_fixed2(h.amount) << '\t' << h.to << '\t'
            << (h.current.empty() ? "-" : h.current) << '\n';
    out << held.size() << " payouts held\n";
    return 0;
}

int payouts_release(const Options& o, std::ostream& out)
{
    auto id = parse_decimal(o.get("id"));
    if (!id) throw UsageError("--id must be a payout number");
    Store store(o.get("db"));
    if (!store.release_payout(*id)) throw std::runtime_error("no held payout " + o.get("id"));
    out << "payout " << *id << " released\n";
    return 0;
}

// Every command: its words, its options as the usage shows them (an option
// in brackets may be left out, every other one is required), and what runs it.
struct Command {
    std::string_view words;
    std::string_view options;
    int (*run)(const Options&, std::ostream&);
};

constexpr Command kCommands[] = {
    {"serve",
        "--db FILE [--listen 127.0.0.1:8080] [--public-base URL] [--threads N] [--log FILE] "
        "[--max-connections N] [--max-connections-per-address 64] [--unknown-codes-per-minute 20] "
        "[--block-minutes 10] [--login-failures-per-name 5] [--login-failures-per-address 20] "
        "[--registrations-per-hour 10] [--cooling-off-hours 72] [--hash-threads 2] [--hash-queue 8]",
        &serve},
    {"demo", "--db FILE [--public-base URL]", &demo},
    {"item add", "--db FILE --id ID --name NAME --price PRICE --ratio PERCENT", &item_add},
    {"item remove", "--db FILE --id ID", &item_remove},
    {"confirm", "--db FILE --code CODE", &confirm},
    {"notice set", "--db FILE --text TEXT [--link URL]", &notice_set},
    {"notice clear", "--db FILE", &notice_clear},
    {"mall add", "--db FILE --kind KIND --name NAME --url URL [--note TEXT]", &mall_add},
    {"purchase add", "--db FILE --code CODE --order ORDER --price PRICE --amount AMOUNT [--time TIME]", &purchase_add},
    {"payout paid", "--db FILE --code CODE", &payout_paid},
    {"payouts held", "--db FILE [--cooling-off-hours 72]", &payouts_held},
    {"payouts release", "--db FILE --id ID", &payouts_release},
};

std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto start = text.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        const auto end = text.find(' ');
        out.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return out;
}

std::string usage()
{
    std::string out = "usage:\n";
    for (const auto& c : kCommands)
        out += "  pemvaro-server " + std::string(c.words) + " " + std::string(c.options) + "\n";
    return out;
}

// Reads "--name value" pairs against the command's usage.
Options parse_options(const Command& c, const std::vector<std::string>& args, std::size_t from)
{
    std::map<std::string, bool> known; // name -> required
    for (auto w : words_of(c.options)) {
        const bool optional = w.front() == '[';
        if (optional) w.remove_prefix(1);
        if (w.rfind("--", 0) == 0) known.emplace(std::string(w.substr(2)), !optional);
    }
    Options o;
    for (std::size_t i = from; i < args.size(); i += 2) {
        const std::string& key = args[i];
        if (key.size() < 3 || key.rfind("--", 0) != 0) throw UsageError("unexpected argument: " + key);
        const std::string name = key.substr(2);
        if (!known.count(name)) throw UsageError("unknown option: " + key);
        if (i + 1 >= args.size()) throw UsageError("option " + key + " needs a value");
        if (!o.values.emplace(name, args[i + 1]).second) throw UsageError("option " + key + " given twice");
    }
    for (const auto& [name, required] : known)
        if (required && !o.has(name)) throw UsageError("missing option --" + name);
    return o;
}

int dispatch(const std::vector<std::string>& a, std::ostream& out)
{
    if (a.empty()) throw UsageError("no command given (try --help)");
    if (a[0] == "--help" || a[0] == "help" || a[0] == "-h") {
        out << usage();
        return 0;
    }
    for (const auto& c : kCommands) {
        const auto words = words_of(c.words);
        if (a.size() < words.size() || !std::equal(words.begin(), words.end(), a.begin())) continue;
        return c.run(parse_options(c, a, words.size()), out);
    }
    throw UsageError("unknown command: " + a[0] + " (try --help)");
}
} // namespace

int run_command_line(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // The database holds every code, the Alipay accounts and the password
    // hashes: whatever is created is readable by its owner only.
    ::umask(077);
    try {
        return dispatch(args, out);
    } catch (const UsageError& e) {
        err << "pemvaro-server: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        err << "pemvaro-server: " << e.what() << '\n';
        return 1;
    }
}

} // namespace pemvaro::server
