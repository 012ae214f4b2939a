// Splitting a request target into path and query parameters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemvaro::server {

struct Target {
    std::string path; // raw, not decoded
    std::string query; // after the first "?", without any "#" fragment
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
    struct Param {
        std::string name;
        std::string value;
    };
    std::vector<Param> params_;
};

} // namespace pemvaro::server
