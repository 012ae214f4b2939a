#include "request_values.h"

#include "text.h"

namespace pemvaro::server {

namespace {

constexpr std::size_t kMaxPage = 9; // digits

} // namespace

std::string_view need(const Query& q, std::string_view name, bool last)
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

std::string code_param(const Query& q, bool last)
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

} // namespace pemvaro::server
