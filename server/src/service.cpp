#include "service.h"

#include <array>
#include <chrono>
#include <exception>
#include <future>
#include <iostream>
#include <optional>
#include <string_view>

#include "money.h"
#include "pages.h"
#include "password.h"
#include "query.h"
#include "rate_limits.h"
#include "request_values.h"
#include "text.h"
#include "work_pool.h"

namespace pemvaro::server {

namespace {

constexpr std::int64_t kStartingPoints = 10;
// Thrown where a limit is met; becomes a 429.
struct TooManyRequests {};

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
    // The directory's links carry the client's code: no page may pass its
    // address on, and a page runs nothing and loads nothing from elsewhere.
    r.headers = {{"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; base-uri 'none'; form-action 'none'; "
            "frame-ancestors 'none'"}};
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

std::int64_t system_clock_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string masked(std::string_view code)
{
    return code.size() <= 4 ? "…" + std::string(code) : "…" + std::string(code.substr(code.size() - 4));
}

} // namespace

// What every request of one service shares: the store, the settings, the
// limits and the hashing threads.
struct Service::Shared {
    Shared(StorePool& p, ServiceOptions o)
        : pool(p)
        , options(std::move(o))
        , dummy_hash(hash_password("pemvaro-dummy-password", options.password_cost))
        , unknown_codes(options.limits.unknown_codes_per_minute, 60'000, options.limits.block_minutes * 60'000LL)
        , registrations(options.limits.registrations_per_hour, 3'600'000, 3'600'000)
        , login_names(options.limits.login_failures_per_name, 1000, 15 * 60'000)
        , login_addresses(options.limits.login_failures_per_address, 1000, 15 * 60'000)
        , hashing(options.hash_threads, options.hash_queue)
    {
        if (!options.clock) options.clock = system_clock_ms;
    }

    AccountChange account_change() const { return {options.clock() / 1000, options.cooling_off_seconds}; }

    StorePool& pool;
    ServiceOptions options;
    // Checked against when a name is unknown, so that it answers no faster
    // than a wrong password.
    std::string dummy_hash;
    WindowLimiter unknown_codes;
    WindowLimiter registrations;
    BackoffLimiter login_names;
    BackoffLimiter login_addresses;
    WorkPool hashing; // last: its threads end before the rest goes
};

namespace {

// A handler either answers at once or leaves a job for the hashing threads.
struct Outcome {
    Response now;
    std::function<Response()> later;
};

class Handler {
public:
    Handler(Service::Shared& shared, const Request& request, const Query& q)
        : s_(shared)
        , peer_(address_key(request.peer))
        , q_(q)
    {}

    const std::string& code_seen() const { return code_seen_; }

    Outcome checklog()
    {
        auto store = s_.pool.acquire();
        auto n = store->notice();
        if (!n) return {text("")};
        // The first "|" ends the message, so none may stand inside it.
        return {text(answer_field(n->message) + "|" + n->link)};
    }

    Outcome getshopinfo()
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
        if (!id || *id <= 0) return {text("")};
        auto store = s_.pool.acquire();
        auto item = store->item(*id);
        if (!item) return {text("")};
        std::string rebate_link = s_.options.public_base + "/go?item=" + std::to_string(item->id);
        if (code) rebate_link += "&code=" + *code;
        return {text(answer_field(item->name) + "," + rebate_link + "," + format_compact(item->price) + "," +
            format_compact(item->ratio) + "," + format_fixed2(rebate_of(item->price, item->ratio)))};
    }

    // A page of the code's list, written as its rows are read: the answer
    // is most of what a list costs beside its read. `read` reads the page
    // from the store into the answer.
    template <class Read> Outcome list_page(std::size_t bytes_per_row, Read read)
    {
        const std::string code = client_code();
        const std::int64_t page = page_param(q_);
        // The page tells whether the code is known: one statement, one
        // read of the database, answers the guard and the list.
        refuse_if_blocked();
        std::string out;
        out.reserve(kPageSize * bytes_per_row + 16);
        const PageTotal p = read(*s_.pool.acquire_reading(), code, page, out);
        // Nothing read may be answered for an address over its limit.
        note_code(code, p.known);
        append_integer(out, p.total);
        return {text(std::move(out))};
    }

    Outcome getlist()
    {
        return list_page(64, [](Store& store, const std::string& code, std::int64_t page, std::string& out) {
            return store.market_page(code, page, [&out](const MarketRow& r) {
                append_answer_field(out, r.name);
                out += ',';
                append_compact(out, r.ratio);
                out += "%,";
                append_compact(out, r.amount);
                out += r.paid ? ",1|" : ",0|";
            });
        });
    }

    Outcome getmalllist()
    {
        return list_page(96, [](Store& store, const std::string& code, std::int64_t page, std::string& out) {
            return store.mall_page(code, page, [&out](const MallRow& r) {
                append_answer_field(out, r.order);
                out += ',';
                append_answer_field(out, r.time);
                out += ',';
                append_compact(out, r.price);
                out += ',';
                append_compact(out, r.amount);
                out += r.paid ? ",已确认,1|" : ",待确认,0|";
            });
        });
    }

    Outcome login()
    {
        (void)code_param(q_);
        const std::string name = utf8_value(need(q_, "username"), "username", 90);
        const std::string password = gbk_value(need(q_, "password"), "password", 128);
        if (name.empty() || password.empty()) return {text("0")};
        const std::int64_t now = s_.options.clock();
        if (s_.login_names.locked(name, now) || s_.login_addresses.locked(peer_, now)) throw TooManyRequests{};
        std::optional<Account> account = s_.pool.acquire()->account(name);
        // The hash check runs on the hashing threads, without holding a
        // database connection.
        return {{}, [&s = s_, peer = peer_, name, password, account]() {
                    const bool right = account ? verify_password(account->password_hash, password)
                                               : (verify_password(s.dummy_hash, password), false);
                    const std::int64_t now = s.options.clock();
                    if (!right) {
                        s.login_names.failure(name, now);
                        s.login_addresses.failure(peer, now);
                        return text("0");
                    }
                    s.login_names.success(name);
                    auto store = s.pool.acquire();
                    // An account made with a short code gets a strong one,
                    // its records with it.
                    std::string code = account->code;
                    if (!is_strong_code(code)) code = store->replace_account_code(name, code, strong_code());
                    Response r = text(std::to_string(account->points) + "|" +
                        answer_field(store->alipay(code, s.account_change())) + "^" + code);
                    r.code = masked(code);
                    return r;
                }};
    }

    Outcome reg()
    {
        const std::string code = client_code();
        const std::string name = utf8_value(need(q_, "username"), "username", 90);
        const std::string password = gbk_value(need(q_, "password"), "password", 128);
        if (name.empty()) throw BadRequest{"empty user name"};
        if (password.empty()) throw BadRequest{"empty password"};
        // Every attempt counts: each one costs a hash.
        if (!s_.registrations.hit(peer_, std::to_string(s_.options.clock()) + name, s_.options.clock()))
            throw TooManyRequests{};
        if (s_.pool.acquire()->account(name)) return {text("1")}; // spares the hashing; the insert still decides
        return {{}, [&s = s_, code, name, password]() {
                    const std::string hash = hash_password(password, s.options.password_cost);
                    // The account gets a strong code of its own; what the
                    // installation recorded so far moves to it.
                    const bool created =
                        s.pool.acquire()->create_account(name, hash, code, strong_code(), kStartingPoints);
                    return text(created ? "0" : "1");
                }};
    }

    Outcome gettxlist()
    {
        const std::string code = client_code();
        auto store = s_.pool.acquire();
        guard_code(*store, code);
        auto p = store->payouts(code);
        std::string out;
        for (const auto& x : p.payouts)
            out += answer_field(x.time) + "," + format_compact(x.amount) + "," + (x.paid ? "1" : "0") + "|";
        return {text(out + format_compact(p.withdrawable))};
    }

    Outcome tixian()
    {
        const std::string mail = gbk_value(need(q_, "mail"), "mail", 128);
        const std::string code = client_code();
        if (mail.empty()) throw BadRequest{"empty Alipay account"};
        auto store = s_.pool.acquire();
        guard_code(*store, code);
        // A payout to an account that is not yet the code's own is held for
        // the operator; the answer does not tell.
        return {text(store->withdraw(code, mail, s_.account_change()) ? "1" : "0")};
    }

    Outcome editmail()
    {
        const std::string mail = gbk_value(need(q_, "mail"), "mail", 128);
        const std::string code = client_code();
        if (mail.empty()) throw BadRequest{"empty Alipay account"};
        auto store = s_.pool.acquire();
        guard_code(*store, code);
        store->set_alipay(code, mail, s_.account_change());
        return {text("1")};
    }

    Outcome mall_directory()
    {
        std::string kind;
        if (auto raw = q_.first("kind")) kind = gbk_value(*raw, "kind", 8);
        if (!kind.empty() && !parse_decimal(kind, 4)) throw BadRequest{"kind must be a category number"};
        std::string code;
        if (auto raw = q_.first("code")) code = code_value(*raw);
        auto store = s_.pool.acquire();
        return {html(mall_directory_page(kind, code, store->malls(kind)))};
    }

    Outcome go()
    {
        const std::string raw = decoded(need(q_, "item"), "item", 32);
        auto id = parse_decimal(raw);
        if (!id || *id <= 0) throw BadRequest{"item must be a number"};
        const std::int64_t click = record_click("item", *id);
        return {redirect(fill_link(s_.options.item_template, std::to_string(*id), s_.options.affiliate_id,
            click ? std::to_string(click) : std::string()))};
    }

    Outcome mallgo()
    {
        const std::string raw = decoded(need(q_, "mall"), "mall", 32);
        auto id = parse_decimal(raw);
        if (!id) throw BadRequest{"mall must be a number"};
        std::optional<Mall> mall = s_.pool.acquire()->mall(*id);
        if (!mall) return {text("no such mall", 404)};
        const std::int64_t click = record_click("mall", *id);
        // A mall's address may be a template of its own.
        return {redirect(fill_link(
            mall->url, std::to_string(*id), s_.options.affiliate_id, click ? std::to_string(click) : std::string()))};
    }

    Outcome home() { return {html(home_page(s_.pool.acquire()->notice()))}; }
    Outcome feedback() { return {html(feedback_page())}; }
    Outcome gifts() { return {html(gifts_page())}; }

private:
    // A click with the client's code: its id, or 0 when there is no code or
    // it was not recorded. The shopper reaches the shop whatever happens to
    // the record.
    std::int64_t record_click(std::string_view kind, std::int64_t target)
    {
        if (!q_.first("code")) return 0;
        const std::string code = client_code();
        try {
            auto store = s_.pool.acquire();
            guard_code(*store, code);
            return store->record_click(code, kind, target);
        } catch (const TooManyRequests&) {
            // Not recorded: the address named too many new codes.
        } catch (const std::exception& e) {
            std::cerr << "pemvaro-server: a click could not be recorded: " << e.what() << '\n';
        }
        return 0;
    }

    std::string client_code()
    {
        std::string code = code_param(q_);
        code_seen_ = masked(code);
        return code;
    }

    // Guessing codes is refused: an address that names too many codes the
    // service has never seen is blocked for a while from everything that
    // names a code, known or not, so that the answers cannot tell which
    // codes exist.
    void guard_code(Store& store, const std::string& code)
    {
        refuse_if_blocked();
        note_code(code, store.known_code(code));
    }
    void refuse_if_blocked()
    {
        if (s_.unknown_codes.blocked(peer_, s_.options.clock())) throw TooManyRequests{};
    }
    // A code the service has not seen counts against the address; nothing
    // read for it may be answered once the address is over its limit.
    void note_code(const std::string& code, bool known)
    {
        if (!known && !s_.unknown_codes.hit(peer_, code, s_.options.clock())) throw TooManyRequests{};
    }

    Service::Shared& s_;
    std::string peer_;
    const Query& q_;
    std::string code_seen_;
};

// Every address the service answers. A path with an action answers only
// through its "action" parameter; a path without one answers as a whole.
struct Route {
    std::string_view path; // lower case
    std::string_view action;
    Outcome (Handler::*handler)();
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

// What the access log shows of a route: "action=" and its action, or its
// path. Made once, so that no request pays for it.
std::string_view logged_name(const Route& route)
{
    static const auto names = [] {
        std::array<std::string, std::size(kRoutes)> n;
        for (std::size_t i = 0; i < n.size(); ++i)
            n[i] =
                kRoutes[i].action.empty() ? std::string(kRoutes[i].path) : "action=" + std::string(kRoutes[i].action);
        return n;
    }();
    return names[static_cast<std::size_t>(&route - kRoutes)];
}

// The route of a request; nullptr for an unknown path. Sets `logged` to
// what the access log may show: the action's or the path's own name,
// never what the client sent.
const Route* find_route(std::string_view path, const Query& query, std::string_view& logged)
{
    bool known_path = false;
    for (const auto& r : kRoutes) {
        if (r.path != path) continue;
        known_path = true;
        if (r.action.empty()) {
            logged = logged_name(r);
            return &r;
        }
    }
    if (!known_path) return nullptr;
    const auto raw = query.first("action");
    if (!raw) throw BadRequest{"missing parameter action"};
    for (const auto& r : kRoutes)
        if (r.path == path && iequals(*raw, r.action)) {
            logged = logged_name(r);
            return &r;
        }
    throw BadRequest{"unknown action"};
}

} // namespace

std::string fill_link(
    std::string_view link_template, std::string_view item, std::string_view affiliate, std::string_view click)
{
    std::string out;
    for (std::size_t i = 0; i < link_template.size();) {
        bool filled = false;
        for (const auto& [name, value] :
            {std::pair{std::string_view("{item}"), item}, std::pair{std::string_view("{affiliate}"), affiliate},
                std::pair{std::string_view("{click}"), click}}) {
            if (link_template.compare(i, name.size(), name) == 0) {
                out += value;
                i += name.size();
                filled = true;
                break;
            }
        }
        if (!filled) out.push_back(link_template[i++]);
    }
    return out;
}

Service::Service(StorePool& pool, ServiceOptions options)
    : shared_(std::make_unique<Shared>(pool, std::move(options)))
{}

Service::~Service() = default;

std::optional<Response> Service::start(const Request& request, std::function<void(Response)> later)
{
    const Target target = split_target(request.target);
    const std::string path = ascii_lower(target.path);
    const Query query = Query::parse(target.query);
    Handler h(*shared_, request, query);
    std::string_view action = "-"; // the log never shows what the client sent
    auto finish = [&action, &h](Response r) {
        r.action = action;
        if (r.code.empty()) r.code = h.code_seen();
        return r;
    };
    // What a handler throws, as an answer.
    auto refusal = [&action](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const BadRequest& b) {
            return text("bad request: " + b.why + "\n", 400);
        } catch (const TooManyRequests&) {
            return text("too many requests, try again later\n", 429);
        } catch (const std::exception& x) {
            std::cerr << "pemvaro-server: " << action << " failed: " << x.what() << '\n';
        } catch (...) {
            std::cerr << "pemvaro-server: " << action << " failed\n";
        }
        return text("internal error\n", 500);
    };
    try {
        if (request.method != "GET") return finish(text("method not allowed\n", 405));
        if (target.query.size() > 4096 || query.size() > 64) throw BadRequest{"query too long"};
        const Route* route = find_route(path, query, action);
        if (!route) return finish(text("not found\n", 404));
        Outcome o = (h.*(route->handler))();
        if (!o.later) return finish(std::move(o.now));
        Response meta = finish({});
        const bool queued = shared_->hashing.try_post(
            [job = std::move(o.later), later = std::move(later), meta = std::move(meta), refusal]() mutable {
                Response r;
                try {
                    r = job();
                } catch (...) {
                    r = refusal(std::current_exception());
                }
                r.action = meta.action;
                if (r.code.empty()) r.code = meta.code;
                later(std::move(r));
            });
        if (!queued) return finish(text("busy, try again later\n", 503));
        return std::nullopt;
    } catch (...) {
        return finish(refusal(std::current_exception()));
    }
}

Response Service::handle(const Request& request)
{
    std::promise<Response> answer;
    auto future = answer.get_future();
    if (auto now = start(request, [&answer](Response r) { answer.set_value(std::move(r)); })) return *now;
    return future.get();
}

} // namespace pemvaro::server
