// Byte and text helpers shared by the request handlers: percent-decoding,
// GBK conversion, UTF-8 checks, answer-field and HTML escaping.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pemvaro::server {

// Decodes a query value: "%XX" (either case) becomes the byte, "+" a blank.
// A "%" not followed by two hexadecimal digits makes the whole value invalid.
std::optional<std::string> percent_decode(std::string_view in);

// Converts GBK (code page 936) bytes to UTF-8. Invalid or truncated
// sequences give nullopt rather than a lossy guess.
std::optional<std::string> gbk_to_utf8(std::string_view in);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view in);

// True when the text holds a C0 control byte or DEL.
bool has_control(std::string_view in);

// Makes a text safe as one field of a "|"/","-separated answer: the
// separators (and "^", which ends the Alipay part of a login answer) become
// their full-width forms, control bytes become blanks.
std::string answer_field(std::string_view in);
// The same, written at the end of `out`.
void append_answer_field(std::string& out, std::string_view in);
// The decimal digits of `n` (with its sign), written at the end of `out`.
void append_integer(std::string& out, std::int64_t n);

std::string html_escape(std::string_view in);
std::string ascii_lower(std::string_view in);
bool iequals(std::string_view a, std::string_view b);

// A decimal number of 1..max_digits digits, nothing else.
std::optional<std::int64_t> parse_decimal(std::string_view in, std::size_t max_digits = 18);

// The numeric item id of a marketplace link: the digits after "id=" or
// "itemid=" where that name starts a query parameter (so "uid=" or
// "spuid=" never match). Case does not matter.
std::optional<std::int64_t> find_item_id(std::string_view link);

// Client codes are made of ASCII letters and digits (the client makes 12
// digits); anything else is refused before it reaches the store or a link.
bool valid_code(std::string_view code);

} // namespace pemvaro::server
