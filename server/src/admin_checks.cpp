/*
 * Checks the values an operator passes to a command, each check returning the value as given or
 * throwing a UsageError whose message names it, so a caller can check a value where it first takes
 * it from the Options. It also reads whole-number options within a range, whole files and the
 * current Unix time.
 */
#include "admin_common.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "money.h"
#include "text.h"

namespace pemvaro::server::admin {

// The checks run in this order and the first failure gives the message; max_bytes counts bytes,
// not characters, so multi-byte UTF-8 text reaches the limit sooner.
std::string checked_text(const std::string& value, const std::string& what, std::size_t max_bytes, bool allow_empty)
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
    // Uses checked_text's default of allow_empty false, so an empty address fails here with the
    // "must not be empty" message.
    checked_text(value, what, 1024);
    const bool http = value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0;
    if (!http || value.find_first_of(" ,|\"<>") != std::string::npos)
        throw UsageError(what + " must be an http:// or https:// address without blanks, \",\" or \"|\"");
    return value;
}

std::string checked_kind(const std::string& value)
{
    // Returns the text itself, not the parsed number.
    if (!parse_decimal(value, 4)) throw UsageError("a mall kind is a category number such as 4 or 25");
    return value;
}

std::int64_t number_option(
    const Options& o, const std::string& name, std::int64_t least, std::int64_t most, std::int64_t fallback)
{
    // An absent option returns the fallback without checking it against least and most.
    if (!o.has(name)) return fallback;
    auto v = parse_decimal(o.get(name), 9);
    // With least 1 and most 64, "--threads 0" throws "--threads must be 1 to 64".
    if (!v || *v < least || *v > most)
        throw UsageError("--" + name + " must be " + std::to_string(least) + " to " + std::to_string(most));
    return *v;
}

std::string read_whole(const std::string& path)
{
    // Binary mode keeps the bytes exactly as they are on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::int64_t unix_now()
{
    // Reads the system clock, so the value follows any change to the clock.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace pemvaro::server::admin
