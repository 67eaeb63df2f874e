// slotserial/common.cpp: integer fields and reply readers shared by the
// slot-serial, 42000-series and counter families.
#include "slotserial/common.h"

#include <limits>

namespace ctlio::slotserial {

// Accepts "  +12" but not "12 " or "+-5": blanks are skipped only in front, and one sign at most
// is taken before the digits.
std::optional<int64_t> parse_integer(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
  if (i >= field.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < field.size(); ++i) {
    char c = field[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Keeps the next step inside 64 bits: v is at most 2^60 - 1 here, and ten times that plus 9
    // still fits. Anything turned away would exceed the int64_t limit anyway.
    if (v > (std::numeric_limits<uint64_t>::max() >> 4)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The magnitude is tested before the sign is applied, so the negation can't overflow; -2^63
  // itself is refused.
  if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
  int64_t s = static_cast<int64_t>(v);
  return negative ? -s : s;
}

std::optional<uint32_t> parse_count(std::string_view field) {
  auto v = parse_integer(field);
  if (!v || *v < 0 || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<uint32_t> parse_signed(std::string_view field) {
  auto v = parse_integer(field);
  if (!v || *v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  // -1 becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(static_cast<int32_t>(*v));
}

}  // namespace ctlio::slotserial
