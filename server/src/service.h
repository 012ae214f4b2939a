// The request router: one request in, one complete answer out. It knows
// nothing of sockets, so it is tested without any network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "password.h"
#include "store.h"

namespace pemvaro::server {

struct Request {
    std::string method;
    std::string target;
    std::string peer; // the client's address, without its port
};

struct Response {
    int status = 200;
    std::string_view content_type = "text/plain; charset=utf-8"; // fixed text
    std::string body;
    std::string location; // set on redirections
    std::vector<std::pair<std::string, std::string>> headers; // further headers
    // What the access log may show: fixed text of the service's own, never
    // a value the client sent.
    std::string_view action;
    std::string code; // the code named, masked for the log ("…1234")
};

// The limits against guessing and flooding, per peer address unless said
// otherwise. A shopper using the client never meets them. They are counted
// in this process's memory: several service nodes on one database count
// each on its own, so over N nodes an address may reach N times each limit
// (the cooling-off of a new Alipay account lives in the database and holds
// across nodes).
struct Limits {
    // Distinct codes never seen before that one address may name per
    // minute (lists, payouts, account changes, clicks); then 429.
    int unknown_codes_per_minute = 20;
    int block_minutes = 10;
    // Wrong sign-ins before the back-off starts, per user name and per
    // address; the back-off starts at a second and doubles up to 15 minutes.
    int login_failures_per_name = 5;
    int login_failures_per_address = 20;
    int registrations_per_hour = 10;
};

inline constexpr const char* kDefaultItemTemplate =
    "https://item.taobao.com/item.htm?id={item}&pid={affiliate}&sub={click}";

// The template with "{item}", "{affiliate}" and "{click}" filled in.
std::string fill_link(
    std::string_view link_template, std::string_view item, std::string_view affiliate, std::string_view click);

struct ServiceOptions {
    // Where rebate links point; no trailing "/".
    std::string public_base = "http://127.0.0.1:8080";
    PasswordCost password_cost = PasswordCost::interactive();
    // Where a click on a rebate link goes: the operator's affiliate id and
    // the click's id (the sub-id the order reports carry back) filled in.
    std::string affiliate_id;
    std::string item_template = kDefaultItemTemplate;
    Limits limits;
    // A new Alipay account for a code that has one takes effect after this.
    std::int64_t cooling_off_seconds = 72 * 3600;
    // Password hashing runs on these threads; this many more sign-ins may
    // wait, beyond them login and reg answer 503.
    int hash_threads = 2;
    int hash_queue = 8;
    // Unix time in milliseconds; tests set their own.
    std::function<std::int64_t()> clock;
};

class Service {
public:
    Service(StorePool& pool, ServiceOptions options);
    ~Service();

    // The answer, or nullopt when it comes later: sign-ins and
    // registrations hash a password on the hashing threads and hand their
    // answer to `later` from there.
    std::optional<Response> start(const Request& request, std::function<void(Response)> later);
    // Waits for the answer, however it comes.
    Response handle(const Request& request);

    struct Shared;

private:
    std::unique_ptr<Shared> shared_;
};

} // namespace pemvaro::server
