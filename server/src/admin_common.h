// What the commands of pemvaro-server share: their options, the checks of
// the values given, and the commands themselves by file.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace pemvaro::server::admin {

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of one command: "--name value" pairs and flags, each at most
// once, and the arguments that are not options.
class Options {
public:
    std::map<std::string, std::string> values;
    std::vector<std::string> arguments;

    bool has(const std::string& name) const { return values.count(name) != 0; }
    std::string get(const std::string& name, std::string fallback = {}) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

std::string checked_text(
    const std::string& value, const std::string& what, std::size_t max_bytes, bool allow_empty = false);
std::string checked_code(const std::string& value);
std::int64_t checked_money(const std::string& value, const std::string& what);
std::string checked_url(const std::string& value, const std::string& what);
std::string checked_kind(const std::string& value);
// A whole number option within [least, most], or its default.
std::int64_t number_option(
    const Options& o, const std::string& name, std::int64_t least, std::int64_t most, std::int64_t fallback);
// The whole content of a file the operator named.
std::string read_whole(const std::string& path);
// Unix seconds now.
std::int64_t unix_now();

using CommandFn = int (*)(const Options&, std::ostream&);

// admin_serve.cpp
int serve(const Options& o, std::ostream& out);
// admin_catalog.cpp
int demo(const Options& o, std::ostream& out);
int item_add(const Options& o, std::ostream& out);
int item_remove(const Options& o, std::ostream& out);
int confirm(const Options& o, std::ostream& out);
int notice_set(const Options& o, std::ostream& out);
int notice_clear(const Options& o, std::ostream& out);
int mall_add(const Options& o, std::ostream& out);
int purchase_add(const Options& o, std::ostream& out);
// admin_payouts.cpp
int payout_paid(const Options& o, std::ostream& out);
int payouts_held(const Options& o, std::ostream& out);
int payouts_release(const Options& o, std::ostream& out);
int payouts_export(const Options& o, std::ostream& out);
int payouts_settle(const Options& o, std::ostream& out);
// admin_orders.cpp
int orders_import(const Options& o, std::ostream& out);
int orders_sample(const Options& o, std::ostream& out);
// admin_report.cpp
int report(const Options& o, std::ostream& out);

} // namespace pemvaro::server::admin
