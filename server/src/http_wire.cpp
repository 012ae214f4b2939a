/*
 * Reads a request head through Beast's parser callbacks, keeping only the method, the target, the
 * version and what the Connection and Transfer-Encoding fields decide, and refuses any body. It
 * also writes an answer's status line and headers into an output string. The parser fills the
 * caller's method and target strings, the server reads keeps_alive and has_transfer_encoding, and
 * append_head then uses that version and keep-alive choice to write the reply.
 */
#include "http_wire.h"

#include "text.h"

#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>
#include <boost/beast/http/status.hpp>

namespace pemvaro::server {

namespace http = boost::beast::http;

// Copies into the caller's strings rather than new ones, so their capacity carries over between
// requests. Beast gives the version as 10 or 11.
void RequestHead::on_request_impl(verb, string_view method, string_view target, int version, error_code&)
{
    method_.assign(method.data(), method.size());
    target_.assign(target.data(), target.size());
    version_ = static_cast<unsigned>(version);
}

// Every Transfer-Encoding field sets the flag, but only the first Connection field counts; later
// ones are ignored. For example, "Connection: keep-alive, Close" sets neither flag, because token
// matching here is exact.
void RequestHead::on_field_impl(field name, string_view, string_view value, error_code&)
{
    if (name == field::transfer_encoding) {
        transfer_encoding_ = true;
    } else if (name == field::connection && !connection_seen_) {
        connection_seen_ = true;
        http::token_list tokens{value};
        says_close_ = tokens.exists("close");
        says_keep_alive_ = tokens.exists("keep-alive");
    }
}

// Only heads are read; a body is refused before it is read.
std::size_t RequestHead::on_body_impl(string_view, error_code& ec)
{
    // Setting the error makes the parser stop, so the body bytes are never consumed.
    ec = http::error::unexpected_body;
    return 0;
}

std::size_t RequestHead::on_chunk_body_impl(std::uint64_t, string_view, error_code& ec)
{
    ec = http::error::unexpected_body;
    return 0;
}

bool RequestHead::keeps_alive() const
{
    // HTTP/1.0 is version 10.
    if (version_ < 11) return says_keep_alive_;
    return !says_close_;
}

namespace {

void append_field(std::string& out, std::string_view name, std::string_view value)
{
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

} // namespace

void append_head(std::string& out, const Response& r, unsigned version, bool keep_alive)
{
    out += "HTTP/";
    // The version 11 is written as "1" and "1", giving "HTTP/1.1".
    append_integer(out, version / 10);
    out += '.';
    append_integer(out, version % 10);
    out += ' ';
    append_integer(out, r.status);
    out += ' ';
    // The reason phrase comes from the numeric status, for example 404 gives "Not Found".
    const auto reason = http::obsolete_reason(static_cast<http::status>(r.status));
    out.append(reason.data(), reason.size());
    out += "\r\n";
    append_field(out, "Server", "pemvaro-server");
    append_field(out, "Content-Type", r.content_type);
    append_field(out, "Cache-Control", "no-store");
    if (!r.location.empty()) append_field(out, "Location", r.location);
    for (const auto& [name, value] : r.headers) append_field(out, name, value);
    // HTTP/1.1 stays open unless told, HTTP/1.0 closes unless told.
    if (version < 11 && keep_alive) append_field(out, "Connection", "keep-alive");
    if (version >= 11 && !keep_alive) append_field(out, "Connection", "close");
    out += "Content-Length: ";
    // Content-Length is always sent, even for an empty body, so the client can find where the
    // answer ends on a kept-alive connection.
    append_integer(out, static_cast<std::int64_t>(r.body.size()));
    out += "\r\n\r\n";
}

} // namespace pemvaro::server
