// serial/remote/text.h: number texts of the ASCII protocol, in the C locale
// whatever the application's locale is.
//
// Parsing is strict about what a reply must hold (at least one digit, hex
// digits where hex is expected), so a short or garbled reply is a wrong
// reply and never a value. Formatting starts from a float's shortest decimal
// text, so 0.02 goes out as 0.02 and not as the 0.0199... that the binary
// value would truncate to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ctlio::serial::remote {

// s.substr() that never throws: empty when `pos` lies beyond the text.
inline std::string_view part(std::string_view s, size_t pos, size_t n = std::string_view::npos) {
  return pos > s.size() ? std::string_view{} : s.substr(pos, n);
}

// A decimal number at the start of `s` as strtod would read it in the C
// locale (leading blanks, sign, digits, point, exponent), without inf/nan.
// Nothing when no digit starts it.
std::optional<double> parse_decimal(std::string_view s);
// The whole of `s` must be the number (trailing blanks allowed).
std::optional<double> parse_decimal_exact(std::string_view s);
// Exactly `s.size()` hex digits (either case).
std::optional<uint32_t> parse_hex(std::string_view s);
// Exactly `s.size()` decimal digits.
std::optional<uint32_t> parse_digits(std::string_view s);
// One hex digit's value, or -1.
int from_hex_digit(char c);
// The upper-case hex digit of the low 4 bits of `v`.
constexpr char to_hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }
// A digit character's value ('0' to '9'), or -1.
inline int from_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// A decimal value in fixed notation from its shortest text: `decimals`
// digits after the point, rounded half away from zero, or cut when
// `truncate` is set. Nothing for NaN or infinity.
struct Fixed {
  bool negative = false;
  std::string integer;   // at least one digit
  std::string fraction;  // exactly `decimals` digits
};
std::optional<Fixed> to_fixed(double v, int decimals, bool truncate = false);
std::optional<Fixed> to_fixed(float v, int decimals, bool truncate = false);

// printf-like fixed fields: `width` characters at least, zero-padded after
// the sign, a '+' for non-negative values when `plus`. Nothing for NaN,
// infinity, or a text longer than `width` when `exact` is set.
std::optional<std::string> fixed_field(float v, int width, int decimals, bool plus, bool exact = true);
// A non-negative value cut (not rounded) to `decimals`, with exactly
// `integers` integer digits, zero-padded. Nothing for a negative value, NaN,
// infinity or a value with more integer digits.
std::optional<std::string> truncated_field(float v, int integers, int decimals);

}  // namespace ctlio::serial::remote
