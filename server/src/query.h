// Splitting a request target into path and query parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemvaro::server {

// Views into the target given, which must outlive them.
struct Target {
    std::string_view path; // raw, not decoded
    std::string_view query; // after the first "?", without any "#" fragment
};

Target split_target(std::string_view target);

// Query parameters as they came, values still percent-encoded. Values are
// decoded by the handler that uses them, so a malformed stray parameter (a
// piece of a pasted link split at its own "&") does not spoil a request.
class Query {
public:
    static Query parse(std::string_view query);

    // Parameter names compare without regard to ASCII case.
    std::optional<std::string_view> first(std::string_view name) const;
    std::optional<std::string_view> last(std::string_view name) const;
    std::size_t size() const { return params_.size(); }

private:
    // Where a name and its value stand in text_: one copy of the query for
    // all of them, and a Query may move without its parameters.
    struct Param {
        std::uint32_t name = 0;
        std::uint32_t name_size = 0;
        std::uint32_t value = 0;
        std::uint32_t value_size = 0;
    };
    std::string_view name(const Param& p) const { return std::string_view(text_).substr(p.name, p.name_size); }
    std::string_view value(const Param& p) const { return std::string_view(text_).substr(p.value, p.value_size); }

    std::string text_;
    std::vector<Param> params_;
};

} // namespace pemvaro::server
