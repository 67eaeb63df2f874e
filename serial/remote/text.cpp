// serial/remote/text.cpp: locale-independent number texts of the protocol.
#include "serial/remote/text.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ctlio::serial::remote {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The shortest decimal text of `v` as sign, digits and a decimal exponent:
// value = 0.d1d2d3... x 10^point.
struct Decimal {
  // Kept even for -0; fixed_of later drops the sign of a result that is zero.
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  // 12.5 has digits "125" and point 2; 0.05 has digit "5" and point -1.
  int point = 0;
};

// Works on the shortest text that reads back as the same F, so rounding and cutting later follow
// the decimal digits a user would see, not the binary expansion. Infinity and NaN give null.
template <class F>
std::optional<Decimal> decompose(F v) {
  if (!std::isfinite(v)) return std::nullopt;
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  if (ec != std::errc{}) return std::nullopt;
  std::string_view t(buf, static_cast<size_t>(end - buf));
  Decimal d;
  if (!t.empty() && t[0] == '-') {
    d.negative = true;
    t.remove_prefix(1);
  }
  size_t e = t.find('e');
  std::string_view mant = t.substr(0, e);
  int exp = 0;
  // from_chars does not accept a leading '+', so the one in an exponent such as "e+01" is stepped
  // over.
  std::from_chars(t.data() + e + 1 + (t[e + 1] == '+' ? 1 : 0), t.data() + t.size(), exp);
  for (char c : mant)
    if (is_digit(c)) d.digits.push_back(c);
  // to_chars puts one digit before the point, while Decimal has none there, so the exponent grows
  // by one.
  d.point = exp + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;  // zero (sign kept for -0)
  return d;
}

// Works on text throughout. For 2.345 with two decimals, int_len is 1 + 2 = 3, "234" is kept, and
// the dropped '5' raises it to "235", split as "2" and "35". With `truncate` the dropped digits
// are ignored.
template <class F>
std::optional<Fixed> fixed_of(F v, int decimals, bool truncate) {
  auto d = decompose(v);
  if (!d) return std::nullopt;
  // All digits of the value at the scale 10^-decimals, as text.
  std::string scaled;  // integer digits of value * 10^decimals, before rounding
  int int_len = d->point + decimals;  // digits of the scaled integer part
  bool round_up = false;
  // The value is below one unit of the last decimal. At int_len 0 its first digit is the first one
  // dropped, so 0.05 with one decimal rounds to 0.1. Below 0 it is under half a unit and stays
  // zero.
  if (int_len <= 0) {
    scaled = "0";
    // Only the first dropped digit matters for rounding half away from zero.
    round_up = !truncate && int_len == 0 && !d->digits.empty() && d->digits[0] >= '5';
  } else {
    // Digits run out when the value ends in zeros: 1500 is held as "15" with point 4 and needs two
    // zeros added.
    for (int i = 0; i < int_len; ++i)
      scaled.push_back(static_cast<size_t>(i) < d->digits.size() ? d->digits[static_cast<size_t>(i)] : '0');
    size_t next = static_cast<size_t>(int_len);
    round_up = !truncate && next < d->digits.size() && d->digits[next] >= '5';
  }
  if (round_up) {
    // The carry runs leftward through nines. 9.996 with two decimals goes from "999" to "000", and
    // i ending below 0 adds the leading '1' for "10.00".
    int i = static_cast<int>(scaled.size()) - 1;
    for (; i >= 0; --i) {
      if (scaled[static_cast<size_t>(i)] == '9') {
        scaled[static_cast<size_t>(i)] = '0';
      } else {
        ++scaled[static_cast<size_t>(i)];
        break;
      }
    }
    if (i < 0) scaled.insert(scaled.begin(), '1');
  }
  // Guarantees one integer digit ahead of the decimals: 0.05 with two decimals is "5" here and
  // must become "005" to split into "0" and "05".
  if (scaled.size() < static_cast<size_t>(decimals) + 1)
    scaled.insert(scaled.begin(), static_cast<size_t>(decimals) + 1 - scaled.size(), '0');
  Fixed f;
  f.integer = scaled.substr(0, scaled.size() - static_cast<size_t>(decimals));
  f.fraction = scaled.substr(scaled.size() - static_cast<size_t>(decimals));
  size_t nz = f.integer.find_first_not_of('0');
  f.integer = nz == std::string::npos ? "0" : f.integer.substr(nz);
  bool zero = f.integer == "0" && f.fraction.find_first_not_of('0') == std::string::npos;
  // A small negative value that ends up as zero loses its sign: -0.004 with two decimals is
  // "0.00".
  f.negative = d->negative && !zero;
  return f;
}

}  // namespace

int from_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a number at the start of the text and ignores what follows it, so "12.5 V" gives 12.5. Use
// parse_decimal_exact where trailing text must be an error.
std::optional<double> parse_decimal(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Digits or a point and a digit must follow: no inf, nan or hex floats.
  if (i >= s.size()) return std::nullopt;
  if (!is_digit(s[i]) && !(s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1]))) return std::nullopt;
  if (s[i] == '0' && i + 1 < s.size() && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    double zero = 0.0;
    return negative ? -zero : zero;  // strtod reads "0x" alone as 0
  }
  double v = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::fixed | std::chars_format::scientific);
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  if (ec != std::errc{}) return std::nullopt;
  (void)p;
  // The sign was taken off earlier, so v is not negative and this one test covers both directions.
  if (v > FLT_MAX) return std::nullopt;  // every value goes into a float
  return negative ? -v : v;
}

// Allows only spaces around the number; any other trailing character makes it null.
std::optional<double> parse_decimal_exact(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size()) return std::nullopt;
  double v = 0;
  auto [p, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::fixed | std::chars_format::scientific);
  if (ec != std::errc{} || !std::isfinite(v) || v > FLT_MAX) return std::nullopt;
  for (const char* q = p; q < s.data() + s.size(); ++q)
    if (*q != ' ') return std::nullopt;
  // from_chars takes a '-' itself, so without this test "+-5" would pass as a number.
  if (!is_digit(s[i]) && s[i] != '.') return std::nullopt;
  return s[start] == '-' ? -v : v;
}

std::optional<uint32_t> parse_hex(std::string_view s) {
  // Eight hex digits fill 32 bits exactly, so the sum below cannot overflow.
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    int d = from_hex_digit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

std::optional<uint32_t> parse_digits(std::string_view s) {
  // Nine digits reach at most 999999999, which fits in 32 bits; ten might not.
  if (s.empty() || s.size() > 9) return std::nullopt;
  uint32_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

std::optional<Fixed> to_fixed(double v, int decimals, bool truncate) { return fixed_of(v, decimals, truncate); }
// A separate overload, so that a float is taken by its own shortest text: 0.1f is "0.1" here,
// where widening it to double first would bring in extra digits.
std::optional<Fixed> to_fixed(float v, int decimals, bool truncate) { return fixed_of(v, decimals, truncate); }

// Zeros go between the sign and the digits: -1.5 with width 7 and three decimals gives "-01.500".
// A text longer than `width` is null when `exact` is set and is otherwise returned at full length.
std::optional<std::string> fixed_field(float v, int width, int decimals, bool plus, bool exact) {
  auto f = to_fixed(v, decimals);
  if (!f) return std::nullopt;
  std::string body = f->integer;
  if (decimals > 0) body += "." + f->fraction;
  std::string sign = f->negative ? "-" : (plus ? "+" : "");
  int pad = width - static_cast<int>(sign.size() + body.size());
  std::string out = sign + std::string(pad > 0 ? static_cast<size_t>(pad) : 0, '0') + body;
  if (exact && out.size() > static_cast<size_t>(width)) return std::nullopt;
  return out;
}

std::optional<std::string> truncated_field(float v, int integers, int decimals) {
  if (!std::isfinite(v) || v < 0) return std::nullopt;
  auto f = to_fixed(v, decimals, true);
  // This test also protects the subtraction below, which is unsigned and would wrap if the integer
  // part were longer than `integers`.
  if (!f || f->integer.size() > static_cast<size_t>(integers)) return std::nullopt;
  return std::string(static_cast<size_t>(integers) - f->integer.size(), '0') + f->integer + "." + f->fraction;
}

}  // namespace ctlio::serial::remote
