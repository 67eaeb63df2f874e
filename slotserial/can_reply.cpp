// slotserial/can_reply.cpp: command texts, frames and reply readers of the
// CAN gateway.
#include "slotserial/can_reply.h"

#include <cstdio>

#include "slotserial/common.h"

namespace ctlio::slotserial::can {
namespace {

constexpr int32_t kErrorCodes[12] = {25, 25, 25, 25, 0, 25, 26, 22, 25, 25, 23, 21};
constexpr uint32_t kRates[12] = {5000, 10000, 20000, 25000, 50000, 100000, 125000, 200000, 250000, 500000, 800000, 1000000};
constexpr uint32_t kStandardLargest = 0x7FF;
constexpr uint32_t kExtendedLargest = 0x1FFFFFFF;
constexpr uint8_t kRemoteBit = 0x40, kExtendedBit = 0x80;

char at(std::string_view s, size_t i) { return i < s.size() ? s[i] : '\0'; }

bool leads_ok(std::string_view reply) { return !reply.empty() && reply[0] != '?'; }

}  // namespace

int32_t map_error(uint8_t value) { return value >= 1 && value <= 12 ? kErrorCodes[value - 1] : 0; }

int32_t error_reply(std::string_view reply) {
  auto v = parse_hex_at(reply, 1, 2);
  if (at(reply, 0) != '?' || !v) return kMalformed;
  const int32_t code = map_error(static_cast<uint8_t>(*v));
  return code != 0 ? code : kMalformed;
}

int32_t judge_ack(std::string_view reply, char expected) {
  if (!reply.empty() && reply[0] == expected) return 0;
  if (at(reply, 0) == '?') return error_reply(reply);
  return kMalformed;
}

std::optional<std::pair<uint8_t, uint8_t>> parse_config(std::string_view reply) {
  auto a = parse_hex_at(reply, 1, 1), b = parse_hex_at(reply, 2, 1);
  if (!leads_ok(reply) || !a || !b) return std::nullopt;
  return std::make_pair(static_cast<uint8_t>(*a), static_cast<uint8_t>(*b));
}

std::optional<Baud> parse_baud(std::string_view reply) {
  auto index = parse_hex_at(reply, 1, 1);
  if (!leads_ok(reply) || !index) return std::nullopt;
  if (*index <= 11) return Baud{kRates[*index], 0, 0};
  auto b0 = parse_hex_at(reply, 2, 2), b1 = parse_hex_at(reply, 4, 2);
  if (!b0 || !b1) return std::nullopt;
  return Baud{0, static_cast<uint8_t>(*b0), static_cast<uint8_t>(*b1)};
}

std::optional<std::pair<uint32_t, uint32_t>> parse_mask(std::string_view reply) {
  auto code = parse_hex_at(reply, 1, 8), mask = parse_hex_at(reply, 9, 8);
  if (!leads_ok(reply) || !code || !mask) return std::nullopt;
  return std::make_pair(*code, *mask);
}

std::optional<std::pair<uint8_t, uint8_t>> parse_status(std::string_view reply) {
  auto status = parse_hex_at(reply, 1, 2), second = parse_hex_at(reply, 3, 1);
  if (!leads_ok(reply) || !status || !second) return std::nullopt;
  return std::make_pair(static_cast<uint8_t>(*status), static_cast<uint8_t>(*second));
}

uint8_t baud_index(uint32_t rate) {
  for (uint8_t i = 0; i < 12; ++i)
    if (kRates[i] == rate) return i;
  return 12;
}

void baud_command(uint32_t rate, uint8_t btr0, uint8_t btr1, char* out) {
  const uint8_t index = baud_index(rate);
  if (index < 12) btr0 = btr1 = 0;
  std::snprintf(out, 16, "P1%01X%02X%02X", index, btr0, btr1);
}

size_t frame_command(const Frame& f, const uint8_t* data, std::span<uint8_t, kFrameCommandCapacity> out) {
  if (f.length > 8 || f.id > (f.extended ? kExtendedLargest : kStandardLargest)) return 0;
  const size_t payload = f.remote ? 0 : f.length;
  if (payload > 0 && data == nullptr) return 0;
  size_t n = 0;
  out[n++] = 'F';
  out[n++] = static_cast<uint8_t>((f.extended ? 5 : 3) + payload);
  out[n++] = static_cast<uint8_t>(f.length | (f.remote ? kRemoteBit : 0) | (f.extended ? kExtendedBit : 0));
  if (f.extended) {
    const uint32_t v = f.id << 3;  // the 29-bit identifier in the top bits
    for (int shift = 24; shift >= 0; shift -= 8) out[n++] = static_cast<uint8_t>(v >> shift);
  } else {
    const auto v = static_cast<uint16_t>(f.id << 5);  // the 11-bit identifier in the top bits
    out[n++] = static_cast<uint8_t>(v >> 8);
    out[n++] = static_cast<uint8_t>(v);
  }
  for (size_t i = 0; i < payload; ++i) out[n++] = data[i];
  out[n++] = '\r';
  return n;
}

int32_t parse_frame_reply(std::span<const uint8_t> reply, Frame& f, std::array<uint8_t, 8>& data) {
  if (reply.empty()) return kMalformed;
  if (reply[0] == '?') return error_reply({reinterpret_cast<const char*>(reply.data()), reply.size()});
  // The count in byte 1 covers byte 2 to the end of the data.
  if (reply.size() < 5 || reply[1] + size_t{2} != reply.size()) return kMalformed;
  const uint8_t info = reply[2];
  Frame out;
  out.length = info & 0x0F;
  out.extended = (info & kExtendedBit) != 0;
  out.remote = (info & kRemoteBit) != 0;
  if (out.length > 8) return kMalformed;
  size_t head;
  if (out.extended) {
    head = 7;
    if (reply.size() < head) return kMalformed;
    const uint32_t v = uint32_t{reply[3]} << 24 | uint32_t{reply[4]} << 16 | uint32_t{reply[5]} << 8 | reply[6];
    out.id = v >> 3;
  } else {
    head = 5;
    out.id = uint32_t{reply[3]} * 8 + reply[4] / 32u;
  }
  const size_t payload = out.remote ? 0 : out.length;
  if (reply.size() != head + payload) return kMalformed;
  for (size_t i = 0; i < payload; ++i) data[i] = reply[head + i];
  f = out;
  return 0;
}

}  // namespace ctlio::slotserial::can
