// The service's units that take request values apart: target splitting,
// query parsing, percent-decoding, GBK to UTF-8, the UTF-8 check, item-id
// extraction, answer-field and HTML escaping, decimal and money parsing. The
// first input byte picks the unit; the rest is the value.
#include "FuzzCheck.h"
#include "money.h"
#include "query.h"
#include "text.h"

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server = pemvaro::server;

namespace {

// Compares only the ASCII range, so bytes of a multi-byte character never count as digits,
// whatever the locale.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Accepts both letter cases, so "%2f" and "%2F" are both valid escapes in the percent-decoding
// check.
bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Strict UTF-8 worked out from the code points.
bool referenceUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and
        // 11110xxx 4. A continuation byte (10xxxxxx) or a byte from 0xF8 up in lead position gives
        // 0 and fails.
        std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        // Keeps only the lead byte's payload bits: 0x7F >> 2 is 0x1F (5 bits) for two bytes, 0x0F
        // for three and 0x07 for four.
        std::uint32_t cp = len == 1 ? b : b & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogate halves. For example,
        // C0 80 decodes to 0, which is below the two-byte minimum of 0x80.
        if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// Lowers ASCII letters only, so other bytes pass unchanged and the length stays the same.
std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Rebuilds the expected decoding independently and compares the decoder against it on every input.
void checkPercent(std::string_view in)
{
    const std::optional<std::string> out = server::percent_decode(in);
    std::string expected;
    bool valid = true;
    // A '+' becomes a space and each %XX becomes one byte. A '%' without two hex digits after it
    // makes the whole input invalid and ends the loop.
    for (std::size_t i = 0; i < in.size() && valid; ++i) {
        if (in[i] == '%') {
            // Both digits must lie inside the input. For "a%4" (size 3) at i = 1, the test 3 < 3
            // is false, so the input is invalid.
            valid = i + 2 < in.size() && isHex(in[i + 1]) && isHex(in[i + 2]);
            if (valid) expected.push_back(static_cast<char>(std::stoi(std::string(in.substr(i + 1, 2)), nullptr, 16)));
            // Skips the two hex digits. When the escape is invalid, the loop stops anyway through
            // its valid test.
            i += 2;
        } else {
            expected.push_back(in[i] == '+' ? ' ' : in[i]);
        }
    }
    // The decoder must refuse exactly the inputs the reference refuses and must agree byte for
    // byte on the rest.
    FUZZ_CHECK(out.has_value() == valid);
    if (out) FUZZ_CHECK(*out == expected);
}

// Converts UTF-8 back to GBK with one iconv call. Any conversion failure, including a character
// with no GBK form, gives nullopt.
std::optional<std::string> utf8ToGbk(const std::string& in)
{
    iconv_t cd = iconv_open("GBK", "UTF-8");
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1));
    std::string input = in;
    // The buffer is sized from the input, and the unused tail of dstLeft bytes is cut off once the
    // call succeeds.
    std::string out(in.size() * 2 + 4, '\0');
    char* src = input.data();
    std::size_t srcLeft = input.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return std::nullopt;
    out.resize(out.size() - dstLeft);
    return out;
}

void checkGbk(std::string_view in)
{
    // Checks the conversion result against facts that hold whatever the mapping table holds.
    const std::optional<std::string> out = server::gbk_to_utf8(in);
    bool ascii = true;
    for (const char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Pure ASCII must always be accepted and must come back unchanged.
    if (ascii) {
        FUZZ_CHECK(out && *out == in);
        return;
    }
    // Other input may be refused, so only accepted output is checked.
    if (!out) return;
    FUZZ_CHECK(server::valid_utf8(*out));
    // Each input byte may grow to at most three UTF-8 bytes; a two-byte GBK character becomes at
    // most a three-byte UTF-8 one.
    FUZZ_CHECK(out->size() <= in.size() * 3);
    // Back to GBK gives the very bytes that came.
    const std::optional<std::string> back = utf8ToGbk(*out);
    FUZZ_CHECK(back && *back == in);
}

void checkUtf8(std::string_view in)
{
    // Compares the validator with the reference on every input. The control check is compared with
    // a byte scan in which bytes below 0x20 and DEL count and bytes from 0x80 up do not.
    FUZZ_CHECK(server::valid_utf8(in) == referenceUtf8(in));
    bool control = false;
    for (const char c : in) control = control || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    FUZZ_CHECK(server::has_control(in) == control);
}

void checkAnswerField(std::string_view in)
{
    const std::string out = server::answer_field(in);
    std::size_t separators = 0;
    // The length rule fixes the net growth at two bytes for each ',', '|' or '^' and at none for
    // any other byte. For example, "a,b" (3 bytes, one separator) must give 5 bytes.
    for (const char c : in) separators += c == ',' || c == '|' || c == '^';
    FUZZ_CHECK(out.size() == in.size() + 2 * separators);
    FUZZ_CHECK(out.find_first_of(",|^") == std::string::npos);
    FUZZ_CHECK(!server::has_control(out));
    // Valid input must stay valid, so no replacement may split a multi-byte character.
    if (server::valid_utf8(in)) FUZZ_CHECK(server::valid_utf8(out));
    // Fields stay fields: a record made of it splits where it was joined.
    const std::string record = out + "," + out + "|" + out;
    // With an escaped field of 3 bytes, the first ',' must sit at 3 and the last '|' at 7.
    FUZZ_CHECK(record.find(',') == out.size() && record.rfind('|') == 2 * out.size() + 1);

    // Decodes the escaped HTML with the five entities. Any other '&' sequence or any raw <, >,
    // quote or apostrophe left over fails, and the decoded text must equal the input.
    const std::string html = server::html_escape(in);
    FUZZ_CHECK(html.find_first_of("<>\"'") == std::string::npos);
    std::string plain;
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '&') {
            plain.push_back(html[i]);
            continue;
        }
        bool known = false;
        for (const auto& [entity, ch] : {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                 {"&quot;", '"'}, {"&#39;", '\''}}) {
            if (std::string_view(html).substr(i).starts_with(entity)) {
                plain.push_back(ch);
                // Steps past the entity; the -1 offsets the loop's own ++i.
                i += entity.size() - 1;
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    FUZZ_CHECK(plain == in);
}

void checkItemId(std::string_view link)
{
    const std::optional<std::int64_t> id = server::find_item_id(link);
    // Every "id=" or "itemid=" that starts a parameter, in the order tried.
    const std::string text = lower(link);
    std::optional<std::int64_t> expected;
    for (const std::string_view name : {std::string_view("id="), std::string_view("itemid=")}) {
        // The scan stops at the first hit, so the earliest qualifying "id=" wins. "itemid=" is
        // tried only when no "id=" gave a value.
        for (std::size_t pos = 0; !expected && pos + name.size() <= text.size(); ++pos) {
            if (std::string_view(text).substr(pos, name.size()) != name) continue;
            // A name counts only at the start or right after ?, & , ; or #. So "xid=5" is skipped
            // and "?id=5" is taken, and the "id=" inside "?itemid=" never matches because it
            // follows 'm'.
            if (pos != 0 && std::string_view("?&;#").find(text[pos - 1]) == std::string_view::npos) continue;
            std::size_t end = pos + name.size();
            while (end < text.size() && isDigit(text[end])) ++end;
            const std::size_t digits = end - pos - name.size();
            // An empty value or more than 18 digits is passed over. Eighteen digits stay below
            // 10^18, so stoll cannot overflow.
            if (digits == 0 || digits > 18) continue;
            const std::int64_t value = std::stoll(text.substr(pos + name.size(), digits));
            // A zero value such as "id=0" is ignored, and the scan goes on to later matches.
            if (value > 0) expected = value;
        }
        if (expected) break;
    }
    FUZZ_CHECK(id == expected);
}

void checkQuery(std::string_view target)
{
    const server::Target t = server::split_target(target);
    // Drops everything from the first '#' on. Without a '#', find returns npos and the whole
    // target is kept.
    const std::string_view beforeHash = target.substr(0, target.find('#'));
    FUZZ_CHECK(t.path.find('?') == std::string::npos && t.path.find('#') == std::string::npos);
    FUZZ_CHECK(t.query.find('#') == std::string::npos);
    // Without a '?', the path is all of the text before the fragment and the query is empty.
    // Otherwise path, '?' and query must rebuild that text, so the split falls at the first '?'.
    if (beforeHash.find('?') == std::string_view::npos)
        FUZZ_CHECK(t.path == beforeHash && t.query.empty());
    else
        FUZZ_CHECK(std::string(t.path) + "?" + std::string(t.query) == beforeHash);

    const server::Query q = server::Query::parse(t.query);
    std::vector<std::pair<std::string, std::string>> params;
    std::size_t start = 0;
    // Reference split: pieces between '&' with empty ones dropped, the name before the first '='
    // and the value after it (empty when there is no '='). For example, "a=1&&b" gives (a, 1) and
    // (b, ""). The <= also handles a trailing piece and an empty query.
    while (start <= t.query.size()) {
        const std::size_t amp = std::min(t.query.find('&', start), t.query.size());
        const std::string part(t.query.substr(start, amp - start));
        if (!part.empty()) {
            const std::size_t eq = part.find('=');
            params.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
        }
        start = amp + 1;
    }
    FUZZ_CHECK(q.size() == params.size());
    for (const auto& [name, value] : params) {
        std::optional<std::string> first;
        std::optional<std::string> last;
        for (const auto& [n, v] : params) {
            // Names match case-insensitively. first holds the earliest match's value and last the
            // latest.
            if (lower(n) == lower(name)) {
                if (!first) first = v;
                last = v;
            }
        }
        const auto gotFirst = q.first(name);
        // Looks up first with the name as given and last with it lowered, so both lookups must
        // ignore case.
        const auto gotLast = q.last(lower(name));
        FUZZ_CHECK(gotFirst && *gotFirst == *first);
        FUZZ_CHECK(gotLast && *gotLast == *last);
    }
}

void checkNumbers(std::string_view in)
{
    const std::optional<std::int64_t> decimal = server::parse_decimal(in);
    // A decimal is one to eighteen ASCII digits with no sign or blanks, which keeps stoll within
    // int64.
    bool digits = !in.empty() && in.size() <= 18;
    for (const char c : in) digits = digits && isDigit(c);
    FUZZ_CHECK(decimal.has_value() == digits);
    if (decimal) FUZZ_CHECK(*decimal == std::stoll(std::string(in)));

    const std::optional<std::int64_t> money = server::parse_hundredths(in);
    if (money) {
        // An accepted amount must lie between 0 and 10^14 hundredths.
        FUZZ_CHECK(*money >= 0 && *money <= 100'000'000'000'000);
        const std::string compact = server::format_compact(*money);
        // Both written forms must parse back to the very same amount.
        FUZZ_CHECK(server::parse_hundredths(compact) == money);
        FUZZ_CHECK(server::parse_hundredths(server::format_fixed2(*money)) == money);
    }
    // A code is 1 to 32 ASCII letters or digits, in either case.
    FUZZ_CHECK(server::valid_code(in) ==
        (!in.empty() && in.size() <= 32 &&
            lower(in).find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty input has no selector byte.
    if (size == 0) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
    // The selector modulo 7 picks a branch; value 6 falls to the default, which covers numbers.
    switch (data[0] % 7) {
    case 0:
        checkPercent(in);
        break;
    case 1:
        checkGbk(in);
        break;
    case 2:
        checkUtf8(in);
        break;
    case 3:
        checkAnswerField(in);
        break;
    case 4:
        checkItemId(in);
        break;
    case 5:
        checkQuery(in);
        break;
    default:
        checkNumbers(in);
        // A value as a handler takes it: decoded, then read as GBK.
        if (const auto decoded = server::percent_decode(in)) checkGbk(*decoded);
        break;
    }
    return 0;
}
