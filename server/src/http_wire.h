// The bytes of one exchange: a request's head read without keeping its
// fields, and an answer's head written straight into the bytes sent. Both
// run for every request, so neither allocates once its buffers have grown.
#pragma once

#include <boost/beast/http/basic_parser.hpp>

#include <string>
#include <string_view>

#include "service.h"

namespace pemvaro::server {

// The request line of a request and what its fields decide: whether the
// connection stays open and whether a Transfer-Encoding came. The method and
// target go into strings kept from one request to the next.
class RequestHead final : public boost::beast::http::basic_parser<true> {
public:
    RequestHead(std::string& method, std::string& target)
        : method_(method)
        , target_(target)
    {}

    unsigned version() const { return version_; }
    // As the first Connection field says, by the rules of the version: an
    // HTTP/1.1 request stays open unless it says "close", an HTTP/1.0 one
    // only when it says "keep-alive".
    bool keeps_alive() const;
    bool has_transfer_encoding() const { return transfer_encoding_; }

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;
    using field = boost::beast::http::field;
    using verb = boost::beast::http::verb;

    void on_request_impl(verb, string_view method, string_view target, int version, error_code&) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(field name, string_view, string_view value, error_code&) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(boost::optional<std::uint64_t> const&, error_code&) override {}
    std::size_t on_body_impl(string_view, error_code& ec) override;
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view, error_code& ec) override;
    void on_finish_impl(error_code&) override {}

    std::string& method_;
    std::string& target_;
    unsigned version_ = 11;
    bool connection_seen_ = false;
    bool says_close_ = false;
    bool says_keep_alive_ = false;
    bool transfer_encoding_ = false;
};

// Appends the status line and the headers of `r` for a request of HTTP
// `version` (11 for 1.1), ending with the blank line; the body follows.
// Server, Content-Type, Cache-Control, Location when set, r.headers in
// order, Connection where the version needs it to say what `keep_alive`
// says, and Content-Length.
void append_head(std::string& out, const Response& r, unsigned version, bool keep_alive);

} // namespace pemvaro::server
