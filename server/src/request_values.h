// Reading the values of a request: each parameter decoded, converted and
// checked as the client sends it, or refused with a reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "query.h"

namespace pemvaro::server {

// Thrown by the parameter readers; becomes a 400 with its text.
struct BadRequest {
    std::string why;
};

std::string_view need(const Query& q, std::string_view name, bool last = false);
// Percent-decoded, at most `max_bytes`.
std::string decoded(std::string_view raw, std::string_view name, std::size_t max_bytes);
// User names travel as percent-encoded UTF-8.
std::string utf8_value(std::string_view raw, std::string_view name, std::size_t max_bytes);
// Passwords, Alipay accounts, links and kinds travel as GBK bytes.
std::string gbk_value(std::string_view raw, std::string_view name, std::size_t max_bytes);
// A pasted link: GBK, or the marketplace's own percent-encoded UTF-8.
std::string link_value(std::string_view raw);
std::string code_value(std::string_view raw);
std::string code_param(const Query& q, bool last = false);
std::int64_t page_param(const Query& q);

} // namespace pemvaro::server
