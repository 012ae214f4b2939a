// The service's small HTML pages. Every text that comes from the database
// or the request is escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store.h"

namespace pemvaro::server {

struct MallKind {
    std::string_view code;
    std::string_view name;
};

// The categories of the client's mall tabs, in tab order (without "all").
const std::vector<MallKind>& mall_kinds();
std::string_view mall_kind_name(std::string_view code);

std::string mall_directory_page(std::string_view kind, std::string_view code, const std::vector<Mall>& malls);
std::string home_page(const std::optional<Notice>& notice);
std::string feedback_page();
std::string gifts_page();

} // namespace pemvaro::server
