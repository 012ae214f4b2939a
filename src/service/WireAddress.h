#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where one GET goes, and how an address handed to the channel or met in a
// Location header becomes that. Pure functions of their input: no sockets,
// no settings, so tests and the fuzzer drive them with plain bytes.
namespace pemvaro::wire {

struct WireAddress {
    bool https = false;
    std::string host; // as written, IPv6 literals in brackets
    unsigned short port = 80;
    std::string target; // path and query as they go on the wire, never empty

    bool defaultPort() const { return port == (https ? 443 : 80); }
    // The target up to its query.
    std::string path() const { return target.substr(0, target.find('?')); }
    // The host without the brackets of an IPv6 literal.
    std::string bareHost() const;
    // The value of the Host header: the port only when it is not the scheme's own.
    std::string hostHeader() const;
    // The address written out again ("http://host:port/target").
    std::string text() const;

    bool operator==(const WireAddress&) const = default;
};

// "\" becomes "/", except where it is the second byte of a double-byte
// character (GBK trail bytes include 0x5C) when the code page has them.
std::string replaceBackslashes(std::string_view in, bool doubleByteCodepage);

// The request target for the part of an address after its host: the fragment
// cut off, a "/" put in front when missing, and the bytes that would end or
// split the request line (controls, blank, DEL) percent-encoded. Every other
// byte, 0x80 and above included, stands as it is.
std::string requestTarget(std::string_view rest);

// An absolute http or https address; nothing for any other scheme, a host
// that is not a name or an IP literal, or a port outside 1 to 65535.
std::optional<WireAddress> parseAbsolute(std::string_view text);

// An address as callers hand it to the channel: backslashes replaced first.
std::optional<WireAddress> parseAddress(std::string_view text, bool doubleByteCodepage);

// The address a Location header points to, taken against the current one;
// nothing when it names a scheme other than http and https or is empty.
std::optional<WireAddress> resolveLocation(const WireAddress& current, std::string_view location);

} // namespace pemvaro::wire
