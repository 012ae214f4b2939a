// Addresses and Location headers as a hostile service could write them. The
// first byte picks a code page with or without double-byte characters; the
// rest is an address, a line feed, and a Location value taken against it
// (against the service's own address when the first does not parse). Every
// address that comes out must be safe to put on the wire and must read back
// as itself.
#include "FuzzCheck.h"
#include "service/WireAddress.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

using pemvaro::wire::WireAddress;

namespace {

bool hostCharacter(char ch)
{
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == '_';
}

void checkAddress(const WireAddress& a)
{
    FUZZ_CHECK(!a.host.empty());
    if (a.host.front() == '[') {
        FUZZ_CHECK(a.host.back() == ']');
    } else {
        for (const char ch : a.host) FUZZ_CHECK(hostCharacter(ch));
    }
    FUZZ_CHECK(a.port != 0);
    // Nothing in the target can end the request line, split it or carry a fragment.
    FUZZ_CHECK(!a.target.empty() && a.target.front() == '/');
    for (const char ch : a.target) {
        const auto b = static_cast<unsigned char>(ch);
        FUZZ_CHECK(b > 0x20 && b != 0x7F && ch != '#');
    }
    FUZZ_CHECK(a.path().find('?') == std::string::npos);

    // Written out and read again, it is the same address, whether handed to
    // the channel or met in a Location header.
    const auto again = pemvaro::wire::parseAbsolute(a.text());
    FUZZ_CHECK(again && *again == a);
    const auto followed = pemvaro::wire::resolveLocation(a, a.text());
    FUZZ_CHECK(followed && *followed == a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool doubleByte = (data[0] & 1) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto newline = input.find('\n');
    const std::string_view address = input.substr(0, newline);
    const std::string_view location =
        newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

    auto current = pemvaro::wire::parseAddress(address, doubleByte);
    if (current)
        checkAddress(*current);
    else
        current = pemvaro::wire::parseAbsolute("http://127.0.0.1:8080/softconn.aspx?action=checklog");

    const auto next = pemvaro::wire::resolveLocation(*current, location);
    if (!next) return 0;
    checkAddress(*next);
    // A location that names no host keeps the current host, port and scheme.
    std::string_view trimmed = location;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    if (!trimmed.starts_with("//") && trimmed.find("://") == std::string_view::npos) {
        FUZZ_CHECK(next->host == current->host && next->port == current->port && next->https == current->https);
    }
    return 0;
}
