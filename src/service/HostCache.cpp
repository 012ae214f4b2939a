/*
 * Keeps address lists in a vector keyed by lower-cased host name, searched one entry at a time;
 * store keeps at most one entry per name, drops expired entries, and if still full evicts the
 * entry expiring soonest.
 */
#include "HostCache.h"

#include <algorithm>
#include <cctype>

namespace pemvaro {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

} // namespace

HostCache::Addresses HostCache::find(std::string_view host, Clock::time_point now) const
{
    const std::string key = lower(host);
    // An expired entry gives the empty list here, but it stays in the vector until a later store
    // removes it.
    for (const Entry& e : entries_)
        if (e.host == key) return now < e.expires ? e.addresses : Addresses{};
    return {};
}

void HostCache::store(std::string_view host, Addresses addresses, Clock::time_point now)
{
    if (ttl_.count() <= 0 || capacity_ == 0 || addresses.empty()) return;
    // Removing this host's old entry first keeps each name in the cache once.
    forget(host);
    std::erase_if(entries_, [now](const Entry& e) { return e.expires <= now; });
    if (entries_.size() >= capacity_)
        entries_.erase(std::min_element(
            entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.expires < b.expires; }));
    entries_.push_back({lower(host), std::move(addresses), now + ttl_});
}

void HostCache::forget(std::string_view host)
{
    const std::string key = lower(host);
    std::erase_if(entries_, [&key](const Entry& e) { return e.host == key; });
}

} // namespace pemvaro
