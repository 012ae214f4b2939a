/*
 * Runs the command line. The leading words pick an entry in the command table, the remaining
 * arguments are checked against that entry's usage string, and the entry's function runs with the
 * resulting options. The same usage strings produce both the help text and the rules of the option
 * parser, so editing a usage string changes what is accepted. Anything thrown during parsing or
 * running becomes a single line on the error stream: exit status 2 for usage errors and 1 for any
 * other exception.
 */
#include "admin.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "admin_common.h"

namespace pemvaro::server {

namespace {

using namespace admin;

// Every command: its words, its options as the usage shows them (an option
// in brackets may be left out, every other one is required), and what runs it.
struct Command {
    // Space-separated words that must equal the leading arguments.
    std::string_view words;
    std::string_view options;
    int (*run)(const Options&, std::ostream&);
};

// dispatch takes the first entry whose words match the leading arguments, so an entry must not
// come after one whose words are a prefix of its own.
constexpr Command kCommands[] = {
    {"serve",
        "--db FILE [--listen 127.0.0.1:8080] [--public-base URL] [--threads N] [--log FILE] "
        "[--affiliate-id ID] [--item-template URL] "
        "[--max-connections N] [--max-connections-per-address 64] [--unknown-codes-per-minute 20] "
        "[--block-minutes 10] [--login-failures-per-name 5] [--login-failures-per-address 20] "
        "[--registrations-per-hour 10] [--cooling-off-hours 72] [--hash-threads 2] [--hash-queue 8] "
        "[--read-snapshot-ms 10]",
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
    {"payouts export", "--db FILE --out BATCH.csv", &payouts_export},
    {"payouts settle", "--db FILE --batch BATCH.csv --result RESULT.csv", &payouts_settle},
    {"orders import", "--db FILE [--rebate-share 80] [--dry-run] REPORT.csv", &orders_import},
    {"orders sample", "--db FILE --code CODE --status STATUS", &orders_sample},
    {"report", "--db FILE [--from DATE] [--to DATE] [--json]", &report},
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
    out += "\n--db FILE is an SQLite database file, created if missing; or a PostgreSQL connection URI\n"
           "(postgresql://USER@HOST:PORT/DATABASE or postgres://...), so that several serve processes\n"
           "share one database. Payouts, registrations, order imports and batch exports stay\n"
           "exactly-once across them, and the cooling-off of a new Alipay account holds for all.\n"
           "The request limits (--unknown-codes-per-minute, --login-failures-*, --registrations-per-hour)\n"
           "are counted by each serve process on its own: behind a load balancer over N processes an\n"
           "address may reach N times each limit.\n";
    return out;
}

// Reads the arguments against the command's usage: "--name VALUE" is
// required, "[--name VALUE]" optional, "[--flag]" a flag without a value,
// and a bare word such as "REPORT.csv" an argument of its own.
Options parse_options(const Command& c, const std::vector<std::string>& args, std::size_t from)
{
    struct Known {
        bool required;
        bool flag;
    };
    std::map<std::string, Known> known;
    std::size_t arguments = 0;
    const auto usage_words = words_of(c.options);
    for (std::size_t i = 0; i < usage_words.size(); ++i) {
        std::string_view w = usage_words[i];
        const bool optional = w.front() == '[';
        if (optional) w.remove_prefix(1);
        if (w.rfind("--", 0) != 0) {
            ++arguments;
            continue;
        }
        const bool flag = w.back() == ']';
        if (flag) w.remove_suffix(1);
        known.emplace(std::string(w.substr(2)), Known{!optional, flag});
        if (!flag) ++i; // its value's placeholder
    }
    Options o;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Anything shorter than three characters or not starting with "--" is positional, so a
        // lone "--" is taken as an argument.
        if (arg.size() < 3 || arg.rfind("--", 0) != 0) {
            if (o.arguments.size() >= arguments) throw UsageError("unexpected argument: " + arg);
            o.arguments.push_back(arg);
            continue;
        }
        const std::string name = arg.substr(2);
        auto k = known.find(name);
        if (k == known.end()) throw UsageError("unknown option: " + arg);
        // A flag is recorded with the value "yes"; has() then reports it as present.
        std::string value = "yes";
        if (!k->second.flag) {
            if (i + 1 >= args.size()) throw UsageError("option " + arg + " needs a value");
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with "--".
            value = args[++i];
        }
        if (!o.values.emplace(name, value).second) throw UsageError("option " + arg + " given twice");
    }
    // Required options are checked only after every argument is read, so their order on the line
    // is free.
    for (const auto& [name, k] : known)
        if (k.required && !o.has(name)) throw UsageError("missing option --" + name);
    if (o.arguments.size() < arguments) throw UsageError("missing argument (try --help)");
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
        // Options start right after the matched words, which is why words.size() is the parser's
        // starting index.
        if (a.size() < words.size() || !std::equal(words.begin(), words.end(), a.begin())) continue;
        return c.run(parse_options(c, a, words.size()), out);
    }
    throw UsageError("unknown command: " + a[0] + " (try --help)");
}

// A refusal is one line, whatever its source wrote (libpq's messages run
// over several lines, the continuation indented).
std::string one_line(std::string_view message)
{
    std::string out;
    bool joined = false; // after a line break, its indentation is dropped
    for (const char c : message) {
        if (c == '\n' || c == '\r') {
            joined = true;
        } else if (joined && (c == ' ' || c == '\t')) {
            continue;
        } else {
            if (joined && !out.empty()) out.push_back(' ');
            joined = false;
            out.push_back(c);
        }
    }
    return out;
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
        err << "pemvaro-server: " << one_line(e.what()) << '\n';
        return 2;
    } catch (const std::exception& e) {
        err << "pemvaro-server: " << one_line(e.what()) << '\n';
        return 1;
    }
}

} // namespace pemvaro::server
