// slotserial/common.cpp: integer fields and reply readers shared by the
// slot-serial, 42000-series and counter families.
#include "slotserial/common.h"

#include <limits>

namespace ctlio::slotserial {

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
    if (v > (std::numeric_limits<uint64_t>::max() >> 4)) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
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
  return static_cast<uint32_t>(static_cast<int32_t>(*v));
}

uint16_t read_hex_field(Call& call, const Command& c, int length, int at, int digits, uint32_t& out,
                        uint32_t mask, uint16_t unfit) {
  Reply rep = call.exchange(c, serial::remote::bang(length), unfit);
  if (rep.status != serial::remote::kOk) return rep.status;
  auto v = parse_hex_at(rep.data, static_cast<size_t>(at), static_cast<size_t>(digits));
  if (!v) return serial::remote::kBadReply;
  out = *v & mask;
  return serial::remote::kOk;
}

uint16_t read_ranged_decimal(Call& call, const Command& c, uint16_t unfit, float* out) {
  out[0] = 0.0f;
  Reply rep = call.exchange(c, serial::remote::gt(), unfit);
  if (rep.status != serial::remote::kOk) return rep.status;
  auto v = serial::remote::parse_decimal_exact(rep.data.substr(1));
  if (!v) return serial::remote::kBadReply;
  out[0] = static_cast<float>(*v);
  if (rep.data == ">-0000") return serial::remote::kUnderRange;
  if (rep.data == ">+9999") return serial::remote::kOverRange;
  return serial::remote::kOk;
}

}  // namespace ctlio::slotserial
