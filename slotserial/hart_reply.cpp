// slotserial/hart_reply.cpp: readers of the HART gateway's replies.
#include "slotserial/hart_reply.h"

#include <array>
#include <climits>
#include <string>

#include "serial/remote/text.h"

namespace ctlio::slotserial::hart {
namespace {

using serial::remote::parse_decimal_exact;
using serial::remote::parse_hex;

}  // namespace

// Fields are cut at their boundaries and converted one by one into a local array, so out is
// written only after all eight have parsed. A reply refused with kBadReply leaves the caller's
// values as they were.
uint16_t parse_all_decimal(std::string_view reply, std::span<float, kChannels> out) {
  std::array<float, kChannels> v{};
  size_t n = 0;
  uint16_t status = 0;
  // Fields start at a sign, or after a blank that stands where a field
  // begins (positions 1, 8, 15, ...); the blank itself is dropped.
  const size_t end = reply.size();
  size_t start = 1;
  // p runs one past the last character so that the end of the reply closes the last field, which
  // no sign or blank follows.
  for (size_t p = 1; p <= end; ++p) {
    const char c = p < end ? reply[p] : '\0';
    const bool sign = (c == '+' || c == '-') && p != 1;
    // With a blank at position 8, (8 - 1) % 7 is 0: the field at 1 to 7 is closed and the next one
    // starts at 9. A blank at 1 closes an empty field, which is skipped below.
    const bool blank = c == ' ' && (p - 1) % 7 == 0;
    if (p < end && !sign && !blank) continue;
    std::string field(reply.substr(start, p - start));
    start = blank ? p + 1 : p;
    if (field.empty()) continue;
    if (n == kChannels) return kBadReply;
    if (field == "-0000") {
      // Converted as it stands, this text would give plain zero; the substitute makes the stored
      // reading -9999.
      field = "-9999";
      status = kUnderRange;
    } else if (field.starts_with("+9999") || field.starts_with("+999.99")) {
      status = kOverRange;
    } else if (field == "-999.99" || field == "-9999.9") {
      status = kUnderRange;
    }
    auto x = parse_decimal_exact(field);
    if (!x) return kBadReply;
    v[n++] = static_cast<float>(*x);
  }
  if (n != kChannels) return kBadReply;
  std::copy(v.begin(), v.end(), out.begin());
  return status;
}

uint16_t parse_all_hex(std::string_view reply, std::span<uint16_t, kChannels> out) {
  std::array<uint16_t, kChannels> v{};
  size_t n = 0;
  for (size_t p = 1; p < reply.size(); p += 4) {
    auto x = p + 4 <= reply.size() ? parse_hex(reply.substr(p, 4)) : std::nullopt;
    if (!x || n == kChannels) return kBadReply;
    v[n++] = static_cast<uint16_t>(*x);
  }
  if (n != kChannels) return kBadReply;
  std::copy(v.begin(), v.end(), out.begin());
  return 0;
}

uint16_t decimal_range(std::string_view reply) {
  if (reply.starts_with(">-0000")) return kUnderRange;
  if (reply.starts_with(">+9999") || reply == ">+9999.9" || reply == ">+999.99") return kOverRange;
  return 0;
}

uint16_t hex_range(std::string_view reply) {
  if (reply.starts_with(">-0000") || reply.starts_with(">8000")) return kUnderRange;
  if (reply.starts_with(">+9999") || reply.starts_with(">7FFF")) return kOverRange;
  return 0;
}

std::optional<int32_t> reported_error(std::string_view raw) {
  if (raw.size() <= 5) return std::nullopt;
  std::string_view s = raw.substr(5);
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= s.size() || s[i] != '-') return std::nullopt;
  ++i;
  int64_t v = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
    if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
  if (digits == 0 || v == 0) return std::nullopt;
  return v > -int64_t{INT32_MIN} ? INT32_MIN : static_cast<int32_t>(-v);
}

int32_t parse_recv(std::string_view reply, HartFrame& frame, ByteTrace trace) {
  if (reply.empty() || reply[0] != '>') return kBadReply;
  if (reply.size() > 3 && reply[3] == 'R') return kNoFrame;
  size_t pos = 5;
  auto next = [&]() -> std::optional<uint8_t> {
    auto v = pos + 2 <= reply.size() ? parse_hex(reply.substr(pos, 2)) : std::nullopt;
    if (v) pos += 2;
    return v ? std::optional<uint8_t>(static_cast<uint8_t>(*v)) : std::nullopt;
  };
  HartFrame f = frame;
  unsigned preamble = 0;
  auto preamble_byte = [&] {
    auto v = pos + 2 <= reply.size() ? parse_hex(reply.substr(pos, 2)) : std::nullopt;
    return v && *v == 0xFF;
  };
  while (preamble_byte()) {
    ++preamble;
    pos += 2;
  }
  f.preambleCount = static_cast<uint8_t>(preamble);
  auto delimiter = next();
  if (!delimiter) return kBadReply;
  f.delimiter = *delimiter;
  // A delimiter of 0x86 has the top bit set and takes five address bytes, 0x06 takes one.
  const size_t address_bytes = (*delimiter & 0x80) ? 5 : 1;
  for (size_t i = 0; i < 5; ++i) {
    f.address[i] = 0;
    if (i >= address_bytes) continue;
    auto a = next();
    if (!a) return kBadReply;
    f.address[i] = *a;
  }
  // The declarators are initialised from left to right, so the four reads follow the order of the
  // reply.
  auto command = next(), count = next(), hi = next(), lo = next();
  if (!command || !count || !hi || !lo) return kBadReply;
  f.command = *command;
  f.byteCount = *count;
  f.status = static_cast<uint16_t>(*hi << 8 | *lo);
  // The count includes the two status bytes already read, so a count of 6 leaves four data bytes.
  // The test for 3 comes first because a count of 0 or 1 minus 2u would wrap to a huge limit.
  for (unsigned i = 0; *count >= 3 && i < *count - 2u; ++i) {
    const size_t at = pos;
    auto b = next();
    if (!b) return kBadReply;
    f.data[i] = *b;
    if (trace) trace(reply.substr(at, 2), *b);
  }
  frame = f;
  return 0;
}

}  // namespace ctlio::slotserial::hart
