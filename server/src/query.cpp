#include "query.h"

#include "text.h"

namespace pemvaro::server {

Target split_target(std::string_view target)
{
    if (auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    Target t;
    const auto q = target.find('?');
    if (q == std::string_view::npos) {
        t.path = std::string(target);
    } else {
        t.path = std::string(target.substr(0, q));
        t.query = std::string(target.substr(q + 1));
    }
    return t;
}

Query Query::parse(std::string_view query)
{
    Query out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        const auto eq = part.find('=');
        Param p;
        p.name = std::string(part.substr(0, eq));
        if (eq != std::string_view::npos) p.value = std::string(part.substr(eq + 1));
        out.params_.push_back(std::move(p));
    }
    return out;
}

std::optional<std::string_view> Query::first(std::string_view name) const
{
    for (const auto& p : params_)
        if (iequals(p.name, name)) return std::string_view(p.value);
    return std::nullopt;
}

std::optional<std::string_view> Query::last(std::string_view name) const
{
    for (auto it = params_.rbegin(); it != params_.rend(); ++it)
        if (iequals(it->name, name)) return std::string_view(it->value);
    return std::nullopt;
}

} // namespace pemvaro::server
