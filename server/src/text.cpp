/*
 * Stateless byte and text helpers for request handling: decoding query values, converting GBK to
 * UTF-8, checking UTF-8 and control bytes, escaping answer fields and HTML, ASCII case folding,
 * and parsing decimals, item ids and client codes. Each function reads one view and returns a
 * fresh string or optional, except the append_ forms, which write at the end of the caller's
 * string. answer_field wraps append_answer_field, and find_item_id leans on ascii_lower and
 * parse_decimal. The character tests here are plain ASCII comparisons, so no locale changes them.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace pemvaro::server {

namespace {

// Either case counts; -1 marks a byte that is not a hexadecimal digit, which percent_decode treats
// as a broken escape.
int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}
bool is_alnum(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Deleter that lets unique_ptr close the iconv descriptor on every return path, failing ones
// included.
struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

} // namespace

std::optional<std::string> percent_decode(std::string_view in)
{
    std::string out;
    out.reserve(in.size());
    // Example: "a%2Fb+c" gives "a/b c", while "%2" or "%G1" gives nullopt; a decoded byte is not
    // checked further, so "%00" yields a zero byte.
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%') {
            // Both digits must exist: for "%4" at i = 0 of size 2, 2 >= 2 refuses it.
            if (i + 2 >= in.size()) return std::nullopt;
            const int hi = hex_value(in[i + 1]);
            const int lo = hex_value(in[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> gbk_to_utf8(std::string_view in)
{
    if (in.empty()) return std::string();
    // A descriptor per call: iconv state must not be shared between the
    // server's worker threads, and opening one is cheap next to a request.
    iconv_t raw = iconv_open("UTF-8", "GBK");
    if (raw == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, IconvCloser> cd(raw);

    // iconv takes non-const char pointers and advances them, so the input is copied first; output
    // room is three bytes per input byte plus slack, cut back to what was written.
    std::string input(in);
    std::string out(in.size() * 3 + 4, '\0');
    char* src = input.data();
    std::size_t src_left = input.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    // The first call fails on an invalid or cut-off sequence; the second, with no input, writes
    // any pending shift sequence before the length is taken.
    if (iconv(raw, &src, &src_left, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    if (iconv(raw, nullptr, nullptr, &dst, &dst_left) == static_cast<std::size_t>(-1)) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

bool valid_utf8(std::string_view in)
{
    std::size_t i = 0;
    while (i < in.size()) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // C0 and C1 could only start overlong two-byte forms, so two-byte leads start at C2; F4 is
        // the last lead that can reach U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07u;
        } else
            return false;
        if (i + len > in.size()) return false;
        // Each continuation byte must be 10xxxxxx and adds six bits to the code point.
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0u) != 0x80u) return false;
            cp = (cp << 6) | (c & 0x3Fu);
        }
        // Example: E0 80 80 decodes to 0, below 0x800 (overlong); ED A0 80 to 0xD800 (surrogate);
        // F4 90 80 80 to 0x110000; each is refused.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool has_control(std::string_view in)
{
    for (char c : in) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 text is not flagged.
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

std::string answer_field(std::string_view in)
{
    std::string out;
    append_answer_field(out, in);
    return out;
}

namespace {

// The bytes that cannot stand in a field.
constexpr auto kSpecial = [] {
    // Every byte below 0x20, the three separators and DEL; all other bytes, UTF-8 ones included,
    // are copied as they are.
    std::array<bool, 256> t{};
    for (int b = 0; b < 0x20; ++b) t[static_cast<std::size_t>(b)] = true;
    for (unsigned char c : {',', '|', '^', '\x7F'}) t[c] = true;
    return t;
}();

// Whether one of eight bytes is such a byte, all eight at once: a byte
// below 0x20, or one equal to a separator or DEL.
bool any_special(std::uint64_t v)
{
    // has_zero sets the high bit of a zero byte, and XOR with a repeated separator turns matching
    // bytes to zero; the first term does the same for bytes below 0x20. A borrow can mark a byte
    // above a real hit but never appears without one, so the yes-or-no answer is exact.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    const auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return (((v - ones * 0x20) & ~v & highs) | has_zero(v ^ (ones * ',')) | has_zero(v ^ (ones * '|')) |
               has_zero(v ^ (ones * '^')) | has_zero(v ^ (ones * 0x7F))) != 0;
}

} // namespace

void append_answer_field(std::string& out, std::string_view in)
{
    // Every record's texts pass through here, and most hold none of those
    // bytes: they are looked for eight at a time, and the plain runs
    // between them are copied whole.
    std::size_t run = 0;
    // run is where the bytes not yet copied to out begin.
    std::size_t i = 0;
    while (i < in.size()) {
        // A clean word is skipped but not copied yet, so a field with no special byte reaches out
        // in the single append at the end.
        if (i + 8 <= in.size()) {
            std::uint64_t word;
            std::memcpy(&word, in.data() + i, sizeof word);
            if (!any_special(word)) {
                i += 8;
                continue;
            }
        }
        // Otherwise this word, or the last bytes fewer than eight, is walked byte by byte.
        // Example: "ab,c" appends "ab", then U+FF0C, sets run to 3, and the final append adds "c".
        for (const std::size_t end = std::min(i + 8, in.size()); i < end; ++i) {
            const char c = in[i];
            if (!kSpecial[static_cast<unsigned char>(c)]) continue;
            // The plain bytes before this one go first, then its replacement: a full-width form
            // for a separator, one blank for a control byte or DEL.
            out.append(in.data() + run, i - run);
            if (c == ',')
                out += "\xEF\xBC\x8C"; // U+FF0C
            else if (c == '|')
                out += "\xEF\xBD\x9C"; // U+FF5C
            else if (c == '^')
                out += "\xEF\xBC\xBE"; // U+FF3E
            else
                out.push_back(' ');
            run = i + 1;
        }
    }
    out.append(in.data() + run, in.size() - run);
}

void append_integer(std::string& out, std::int64_t n)
{
    // 24 bytes hold any int64 in decimal, the longest being -9223372036854775808 at 20, so
    // to_chars has room and its end pointer bounds the copy.
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
}

std::string html_escape(std::string_view in)
{
    std::string out;
    out.reserve(in.size() + 16);
    // Both quote kinds are escaped, so the result fits in element text and in either kind of
    // quoted attribute.
    for (char c : in) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string ascii_lower(std::string_view in)
{
    std::string out(in);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // Sizes are compared first, so std::equal reads b only as far as a; only A to Z fold, and
    // bytes from 0x80 up must match exactly.
    return a.size() == b.size() &&
        std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
}

std::optional<std::int64_t> parse_decimal(std::string_view in, std::size_t max_digits)
{
    // At most 18 digits keeps v below 10^18, which int64 holds, so the loop cannot overflow; a
    // sign, blank or empty text is refused.
    if (in.empty() || in.size() > max_digits || in.size() > 18) return std::nullopt;
    std::int64_t v = 0;
    for (char c : in) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<std::int64_t> find_item_id(std::string_view link)
{
    // Lowered once, so "ID=" and "ItemId=" match as well.
    const std::string text = ascii_lower(link);
    // All of "id=" is searched before "itemid=". In "?itemid=7&id=9" the "id=" inside "itemid="
    // follows "m" and does not count, so 9 is returned.
    for (std::string_view name : {std::string_view("id="), std::string_view("itemid=")}) {
        std::size_t pos = 0;
        while ((pos = text.find(name, pos)) != std::string::npos) {
            const bool starts_param = pos == 0 || text[pos - 1] == '?' || text[pos - 1] == '&' ||
                text[pos - 1] == ';' || text[pos - 1] == '#';
            const std::size_t digits = pos + name.size();
            std::size_t end = digits;
            while (end < text.size() && is_digit(text[end])) ++end;
            // A hit with no digits, more than 18, or the value zero is passed over, and the search
            // resumes one byte further on.
            if (starts_param && end > digits) {
                if (auto id = parse_decimal(std::string_view(text).substr(digits, end - digits)); id && *id > 0)
                    return id;
            }
            pos += 1;
        }
    }
    return std::nullopt;
}

bool valid_code(std::string_view code)
{
    // Only 1 to 32 ASCII letters and digits pass.
    if (code.empty() || code.size() > 32) return false;
    for (char c : code)
        if (!is_alnum(c)) return false;
    return true;
}

} // namespace pemvaro::server
