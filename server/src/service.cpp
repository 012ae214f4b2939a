#include "service.h"

#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "money.h"
#include "pages.h"
#include "password.h"
#include "query.h"
#include "text.h"

namespace pemvaro::server {

namespace {

constexpr std::int64_t kStartingPoints = 10;
constexpr std::size_t kMaxPage = 9; // digits

// Thrown by the parameter readers; becomes a 400 with its text.
struct BadRequest {
    std::string why;
};

Response text(std::string body, int status = 200)
{
    Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Response html(std::string body)
{
    Response r;
    r.content_type = "text/html; charset=utf-8";
    r.body = std::move(body);
    return r;
}

Response redirect(std::string location)
{
    Response r;
    r.status = 302;
    r.location = std::move(location);
    r.body = "Found";
    return r;
}

std::string_view need(const Query& q, std::string_view name, bool last = false)
{
    auto v = last ? q.last(name) : q.first(name);
    if (!v) throw BadRequest{"missing parameter " + std::string(name)};
    return *v;
}

std::string decoded(std::string_view raw, std::string_view name, std::size_t max_bytes)
{
    auto v = percent_decode(raw);
    if (!v) throw BadRequest{"invalid percent sequence in " + std::string(name)};
    if (v->size() > max_bytes) throw BadRequest{"parameter " + std::string(name) + " is too long"};
    return *v;
}

// User names travel as percent-encoded UTF-8.
std::string utf8_value(std::string_view raw, std::string_view name, std::size_t max_bytes)
{
    std::string v = decoded(raw, name, max_bytes);
    if (!valid_utf8(v)) throw BadRequest{"parameter " + std::string(name) + " is not UTF-8"};
    if (has_control(v)) throw BadRequest{"control character in " + std::string(name)};
    return v;
}

// Passwords, Alipay accounts, links and kinds travel as GBK bytes.
std::string gbk_value(std::string_view raw, std::string_view name, std::size_t max_bytes)
{
    const std::string bytes = decoded(raw, name, max_bytes);
    auto v = gbk_to_utf8(bytes);
    if (!v) throw BadRequest{"parameter " + std::string(name) + " is not GBK text"};
    if (has_control(*v)) throw BadRequest{"control character in " + std::string(name)};
    return *v;
}

// A pasted link arrives as GBK bytes, but may carry the marketplace's own
// percent-encoded UTF-8 (a search word, a title); it is only searched for
// the item id, so either reading will do. Anything else is refused.
std::string link_value(std::string_view raw)
{
    const std::string bytes = decoded(raw, "urlstr", 2048);
    std::optional<std::string> v = gbk_to_utf8(bytes);
    if (!v && valid_utf8(bytes)) v = bytes;
    if (!v) throw BadRequest{"parameter urlstr is neither GBK nor UTF-8 text"};
    if (has_control(*v)) throw BadRequest{"control character in urlstr"};
    return *v;
}

std::string code_value(std::string_view raw)
{
    std::string v = decoded(raw, "code", 64);
    if (!valid_code(v)) throw BadRequest{"invalid client code"};
    return v;
}

std::string code_param(const Query& q, bool last = false)
{
    return code_value(need(q, "code", last));
}

std::int64_t page_param(const Query& q)
{
    const std::string raw = decoded(need(q, "page"), "page", 32);
    auto page = parse_decimal(raw, kMaxPage);
    if (!page || *page < 1) throw BadRequest{"page must be a number from 1"};
    return *page;
}

std::string list_answer(const std::vector<std::string>& records, std::int64_t summary_total)
{
    std::string out;
    for (const auto& r : records) {
        out += r;
        out.push_back('|');
    }
    out += std::to_string(summary_total);
    return out;
}

class Handler {
public:
    Handler(StorePool& pool, const ServiceOptions& options, const std::string& dummy_hash, const Query& q)
        : pool_(pool)
        , options_(options)
        , dummy_hash_(dummy_hash)
        , q_(q)
    {}

    Response checklog()
    {
        auto store = pool_.acquire();
        auto n = store->notice();
        if (!n) return text("");
        // The first "|" ends the message, so none may stand inside it.
        return text(answer_field(n->message) + "|" + n->link);
    }

    Response getshopinfo()
    {
        const std::string link = link_value(need(q_, "urlstr"));
        // The link goes into the query unencoded, so its own "&code=" or
        // "&id=" may come first; the client's code is the last one.
        std::optional<std::string> code;
        if (q_.last("code")) code = code_param(q_, true);
        auto id = find_item_id(link);
        if (!id) {
            // "...?spm=x&id=5" is cut at its "&": the id arrives as a parameter.
            for (std::string_view name : {"id", "itemid"})
                if (auto raw = q_.first(name); raw && !id)
                    if (auto v = percent_decode(*raw)) id = parse_decimal(*v);
        }
        if (!id || *id <= 0) return text("");
        auto store = pool_.acquire();
        auto item = store->item(*id);
        if (!item) return text("");
        std::string rebate_link = options_.public_base + "/go?item=" + std::to_string(item->id);
        if (code) rebate_link += "&code=" + *code;
        return text(answer_field(item->name) + "," + rebate_link + "," + format_compact(item->price) + "," +
            format_compact(item->ratio) + "," + format_fixed2(rebate_of(item->price, item->ratio)));
    }

    Response getlist()
    {
        const std::string code = code_param(q_);
        const std::int64_t page = page_param(q_);
        auto store = pool_.acquire();
        auto p = store->market_purchases(code, page);
        std::vector<std::string> records;
        for (const auto& r : p.records)
            records.push_back(answer_field(r.name) + "," + format_compact(r.ratio) + "%," + format_compact(r.amount) +
                "," + (r.paid ? "1" : "0"));
        return text(list_answer(records, p.total));
    }

    Response getmalllist()
    {
        const std::string code = code_param(q_);
        const std::int64_t page = page_param(q_);
        auto store = pool_.acquire();
        auto p = store->mall_purchases(code, page);
        std::vector<std::string> records;
        for (const auto& r : p.records)
            records.push_back(answer_field(r.order) + "," + answer_field(r.time) + "," + format_compact(r.price) + "," +
                format_compact(r.amount) + "," + (r.paid ? "已确认" : "待确认") + "," + (r.paid ? "1" : "0"));
        return text(list_answer(records, p.total));
    }

    Response login()
    {
        (void)code_param(q_);
        const std::string name = utf8_value(need(q_, "username"), "username", 90);
        const std::string password = gbk_value(need(q_, "password"), "password", 128);
        if (name.empty() || password.empty()) return text("0");
        std::optional<Account> account;
        {
            auto store = pool_.acquire();
            account = store->account(name);
        }
        // The hash check runs without holding a database connection.
        if (!account) {
            (void)verify_password(dummy_hash_, password);
            return text("0");
        }
        if (!verify_password(account->password_hash, password)) return text("0");
        auto store = pool_.acquire();
        return text(
            std::to_string(account->points) + "|" + answer_field(store->alipay(account->code)) + "^" + account->code);
    }

    Response reg()
    {
        const std::string code = code_param(q_);
        const std::string name = utf8_value(need(q_, "username"), "username", 90);
        const std::string password = gbk_value(need(q_, "password"), "password", 128);
        if (name.empty()) throw BadRequest{"empty user name"};
        if (password.empty()) throw BadRequest{"empty password"};
        {
            auto store = pool_.acquire();
            if (store->account(name)) return text("1"); // spares the hashing; the insert still decides
        }
        const std::string hash = hash_password(password, options_.password_cost);
        auto store = pool_.acquire();
        return text(store->create_account(name, hash, code, kStartingPoints) ? "0" : "1");
    }

    Response gettxlist()
    {
        const std::string code = code_param(q_);
        auto store = pool_.acquire();
        auto s = store->payouts(code);
        std::string out;
        for (const auto& p : s.payouts)
            out += answer_field(p.time) + "," + format_compact(p.amount) + "," + (p.paid ? "1" : "0") + "|";
        return text(out + format_compact(s.withdrawable));
    }

    Response tixian()
    {
        const std::string mail = gbk_value(need(q_, "mail"), "mail", 128);
        const std::string code = code_param(q_);
        if (mail.empty()) throw BadRequest{"empty Alipay account"};
        auto store = pool_.acquire();
        return text(store->withdraw(code, mail) ? "1" : "0");
    }

    Response editmail()
    {
        const std::string mail = gbk_value(need(q_, "mail"), "mail", 128);
        const std::string code = code_param(q_);
        if (mail.empty()) throw BadRequest{"empty Alipay account"};
        auto store = pool_.acquire();
        store->set_alipay(code, mail);
        return text("1");
    }

    Response mall_directory()
    {
        std::string kind;
        if (auto raw = q_.first("kind")) kind = gbk_value(*raw, "kind", 8);
        if (!kind.empty() && !parse_decimal(kind, 4)) throw BadRequest{"kind must be a category number"};
        std::string code;
        if (auto raw = q_.first("code")) code = code_value(*raw);
        auto store = pool_.acquire();
        return html(mall_directory_page(kind, code, store->malls(kind)));
    }

    Response go()
    {
        const std::string raw = decoded(need(q_, "item"), "item", 32);
        auto id = parse_decimal(raw);
        if (!id || *id <= 0) throw BadRequest{"item must be a number"};
        if (q_.first("code")) {
            const std::string code = code_param(q_);
            auto store = pool_.acquire();
            if (auto item = store->item(*id)) store->record_click(code, *item);
        }
        return redirect("https://item.taobao.com/item.htm?id=" + std::to_string(*id));
    }

    Response mallgo()
    {
        const std::string raw = decoded(need(q_, "mall"), "mall", 32);
        auto id = parse_decimal(raw);
        if (!id) throw BadRequest{"mall must be a number"};
        if (q_.first("code")) (void)code_param(q_);
        auto store = pool_.acquire();
        auto mall = store->mall(*id);
        if (!mall) return text("no such mall", 404);
        return redirect(mall->url);
    }

    Response home() { return html(home_page(pool_.acquire()->notice())); }
    Response feedback() { return html(feedback_page()); }
    Response gifts() { return html(gifts_page()); }

private:
    StorePool& pool_;
    const ServiceOptions& options_;
    const std::string& dummy_hash_;
    const Query& q_;
};

// Every address the service answers. A path with an action answers only
// through its "action" parameter; a path without one answers as a whole.
struct Route {
    std::string_view path; // lower case
    std::string_view action;
    Response (Handler::*handler)();
};

constexpr Route kRoutes[] = {
    {"/softconn.aspx", "checklog", &Handler::checklog},
    {"/softconn.aspx", "getshopinfo", &Handler::getshopinfo},
    {"/softconn.aspx", "getlist", &Handler::getlist},
    {"/softconn.aspx", "getmalllist", &Handler::getmalllist},
    {"/softconn.aspx", "login", &Handler::login},
    {"/softconn.aspx", "reg", &Handler::reg},
    {"/softconn.aspx", "gettxlist", &Handler::gettxlist},
    {"/softconn.aspx", "tixian", &Handler::tixian},
    {"/softconn.aspx", "editmail", &Handler::editmail},
    {"/malllistsoft.aspx", {}, &Handler::mall_directory},
    {"/go", {}, &Handler::go},
    {"/mallgo", {}, &Handler::mallgo},
    {"/", {}, &Handler::home},
    {"/index.aspx", {}, &Handler::home},
    {"/ly.aspx", {}, &Handler::feedback},
    {"/jfgift.aspx", {}, &Handler::gifts},
};

// The route of a request; nullptr for an unknown path. Sets `logged` to
// what the access log may show: the action's or the path's own name,
// never what the client sent.
const Route* find_route(std::string_view path, const Query& query, std::string& logged)
{
    bool known_path = false;
    for (const auto& r : kRoutes) {
        if (r.path != path) continue;
        known_path = true;
        if (r.action.empty()) {
            logged = std::string(r.path);
            return &r;
        }
    }
    if (!known_path) return nullptr;
    const auto raw = query.first("action");
    if (!raw) throw BadRequest{"missing parameter action"};
    for (const auto& r : kRoutes)
        if (r.path == path && iequals(*raw, r.action)) {
            logged = "action=" + std::string(r.action);
            return &r;
        }
    throw BadRequest{"unknown action"};
}

} // namespace

Service::Service(StorePool& pool, ServiceOptions options)
    : pool_(pool)
    , options_(std::move(options))
    , dummy_hash_(hash_password("pemvaro-dummy-password", options_.password_cost))
{}

Response Service::handle(const Request& request)
{
    const Target target = split_target(request.target);
    const std::string path = ascii_lower(target.path);
    const Query query = Query::parse(target.query);
    Handler h(pool_, options_, dummy_hash_, query);
    std::string action = "-"; // the log never shows what the client sent
    try {
        if (request.method != "GET") {
            Response r = text("method not allowed\n", 405);
            r.action = "-";
            return r;
        }
        if (target.query.size() > 4096 || query.size() > 64) throw BadRequest{"query too long"};
        const Route* route = find_route(path, query, action);
        Response r = route ? (h.*(route->handler))() : text("not found\n", 404);
        r.action = action;
        return r;
    } catch (const BadRequest& e) {
        Response r = text("bad request: " + e.why + "\n", 400);
        r.action = action;
        return r;
    } catch (const std::exception& e) {
        std::cerr << "pemvaro-server: " << action << " failed: " << e.what() << '\n';
        Response r = text("internal error\n", 500);
        r.action = action;
        return r;
    }
}

} // namespace pemvaro::server
