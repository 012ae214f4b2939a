/*
 * Splits a request target into path and query, and indexes the query's parameters as offsets into
 * a single owned copy of the text. The lookups scan those offsets and compare names without regard
 * to ASCII case, returning values that are still percent-encoded.
 */
#include "query.h"

#include <algorithm>

#include "text.h"

namespace pemvaro::server {

Target split_target(std::string_view target)
{
    // The fragment is cut off first, so a "?" after "#" is not taken as the start of the query.
    // For example, "/a?x=1#f" gives the path "/a" and the query "x=1".
    if (auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    Target t;
    const auto q = target.find('?');
    if (q == std::string_view::npos) {
        t.path = target;
    } else {
        t.path = target.substr(0, q);
        t.query = target.substr(q + 1);
    }
    return t;
}

Query Query::parse(std::string_view query)
{
    Query out;
    out.text_ = std::string(query);
    // One more than the number of "&" is an upper bound on the parameter count, because empty
    // parts are skipped.
    out.params_.reserve(static_cast<std::size_t>(std::count(query.begin(), query.end(), '&')) + 1);
    const std::string_view all(out.text_);
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t amp = std::min(all.find('&', at), all.size());
        const std::string_view part = all.substr(at, amp - at);
        // Empty parts, as in "a&&b" or after a trailing "&", add no parameter. For "a=1&b" the
        // offsets are name 0/1 and value 2/1, then name 4/1 and value 5/0. A parameter without "="
        // has an empty value.
        if (!part.empty()) {
            const std::size_t eq = std::min(part.find('='), part.size());
            Param p;
            p.name = static_cast<std::uint32_t>(at);
            p.name_size = static_cast<std::uint32_t>(eq);
            p.value = static_cast<std::uint32_t>(at + std::min(eq + 1, part.size()));
            p.value_size = static_cast<std::uint32_t>(part.size() - std::min(eq + 1, part.size()));
            out.params_.push_back(p);
        }
        at = amp + 1;
    }
    return out;
}

std::optional<std::string_view> Query::first(std::string_view name) const
{
    // When a name repeats, first returns the earliest value and last returns the latest.
    for (const auto& p : params_)
        if (iequals(this->name(p), name)) return value(p);
    return std::nullopt;
}

std::optional<std::string_view> Query::last(std::string_view name) const
{
    for (auto it = params_.rbegin(); it != params_.rend(); ++it)
        if (iequals(this->name(*it), name)) return value(*it);
    return std::nullopt;
}

} // namespace pemvaro::server
