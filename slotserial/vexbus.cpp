// slotserial/vexbus.cpp: the Vexbus serial gateway. Every function is one
// exchange on the shared call mechanism; the gateway writes its groups most
// significant first and answers some fields in reversed order.
#include <array>

#include "ctlio/vexbus.h"
#include "slotserial/common.h"

using namespace ctlio::serial::remote;
using namespace ctlio::slotserial;

namespace {

// Sized for the exchange limit, so no reply can overrun them.
std::array<char, kReplyCapacity> szCmdVB{};
std::array<char, kReplyCapacity> szRecVB{};
// No echo buffers in this family.
const Family kFamily{szCmdVB, szRecVB, 0};

// Null pointers are answered with this too, before anything is sent.
constexpr uint16_t kRange = 24;  // count, group, channel or kind out of range

constexpr unsigned kGroups = 8;          // groups of one image half
constexpr uint16_t kOutGroups = 16;      // "#AASG" takes groups below this
constexpr uint16_t kLastReadGroup = 8;   // "@AAGG" takes groups up to this
constexpr uint16_t kLastReadBit = 127;   // "@AAGC" takes channels up to this
constexpr uint16_t kLastOutBit = 0xFFF;  // what the three digits of "#AASC" hold
constexpr uint32_t kWordLimit = 0xFFFF;

// The public functions all go through here, each with its own command, reply expectation and
// bad_status. The Link is built afresh for every call, while the buffers in kFamily are shared by
// all of them.
Reply exchange(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, const Command& c,
               Expect expect, uint16_t bad_status) {
  Link link;
  link.port = port;
  link.address = address;
  link.checksum = checksum;
  link.timeout = timeout;
  return Call(kFamily, link, nullptr, nullptr).exchange(c, expect, bad_status, false);
}

}  // namespace

// The four counts are three hex digits each, at positions 3, 6, 9 and 12. They are collected in n
// first, so a field that does not parse returns kBadReply with none of the caller's counts
// changed.
CTLIO_API uint16_t GetChCount_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t* count1,
                                 uint16_t* count2, uint16_t* count3, uint16_t* count4) {
  if (!count1 || !count2 || !count3 || !count4) return kRange;
  Command c('$', address);
  c.put("GC");
  Reply r = exchange(port, address, checksum, timeout, c, gt(15), kRange);
  if (r.status != kOk) return r.status;
  std::array<uint16_t, 4> n{};
  for (size_t k = 0; k < n.size(); ++k) {
    auto v = parse_hex_at(r.data, 3 + 3 * k, 3);
    if (!v) return kBadReply;
    n[k] = static_cast<uint16_t>(*v);
  }
  *count1 = n[0];
  *count2 = n[1];
  *count3 = n[2];
  *count4 = n[3];
  return kOk;
}

// count only confirms the size of the caller's array: the command takes exactly eight groups. The
// values are all checked before the command is built, so a single one above 0xFFFF means that
// nothing is sent.
CTLIO_API uint16_t DigitalOutAll_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t count,
                                    const uint32_t* values) {
  if (count != kGroups || values == nullptr) return kRange;
  for (unsigned k = 0; k < kGroups; ++k)
    if (values[k] > kWordLimit) return kValueRange;
  Command c('@', address);
  // values[7] goes first and values[0] last. The test compares k before lowering it, so the body
  // sees 7 down to 0 although the counter is unsigned.
  for (unsigned k = kGroups; k-- > 0;) c.hex(values[k], 4);
  return exchange(port, address, checksum, timeout, c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t DigitalOutGroup_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t group,
                                      uint32_t value) {
  // The group is checked before the value, so a call with both wrong gets kRange; DigitalOutBit_VB
  // checks in the opposite order.
  if (group >= kOutGroups) return kRange;
  if (value > kWordLimit) return kValueRange;
  Command c('#', address);
  c.put("SG").hex(group, 2).hex(value, 4);
  return exchange(port, address, checksum, timeout, c, gt(1), kValueRange).status;
}

CTLIO_API uint16_t DigitalOutBit_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout, uint16_t channel,
                                    uint32_t value) {
  if (value > 1) return kValueRange;
  if (channel > kLastOutBit) return kRange;
  Command c('#', address);
  c.put("SC").hex(channel, 3).digit(value);
  return exchange(port, address, checksum, timeout, c, gt(1), kRange).status;
}

CTLIO_API uint16_t DigitalIOReadBackAll_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout,
                                           uint32_t* first, uint32_t* second) {
  if (first == nullptr || second == nullptr) return kRange;
  Command c('@', address);
  Reply r = exchange(port, address, checksum, timeout, c, gt(1 + 16 * 4), kRange);
  if (r.status != kOk) return r.status;
  // Sixteen 4-digit fields fill positions 1 to 64. They are all parsed before either output array
  // is touched, and each array needs room for eight elements.
  std::array<uint32_t, 2 * kGroups> field{};
  for (size_t k = 0; k < field.size(); ++k) {
    auto v = parse_hex_at(r.data, 1 + 4 * k, 4);
    if (!v) return kBadReply;
    field[k] = *v;
  }
  // Field 1 is element 7 of the first array, field 9 element 7 of the second.
  for (unsigned k = 0; k < kGroups; ++k) {
    first[kGroups - 1 - k] = field[k];
    second[kGroups - 1 - k] = field[kGroups + k];
  }
  return kOk;
}

CTLIO_API uint16_t DigitalIOReadBackGroup_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout,
                                             uint8_t kind, uint16_t group, uint32_t* value) {
  // kind is sent as one digit, hence the limit of 9. The group bound is inclusive, so group 8 is
  // accepted, while kOutGroups in DigitalOutGroup_VB is exclusive.
  if (kind > 9 || group > kLastReadGroup || value == nullptr) return kRange;
  Command c('@', address);
  c.put("GG").digit(kind).hex(group, 2);
  Reply r = exchange(port, address, checksum, timeout, c, gt(5), kRange);
  if (r.status != kOk) return r.status;
  // The gateway sends the least significant digit first.
  uint32_t v = 0;
  // Reading from position 4 back to 1 puts the most significant digit in first: a reply of >4321
  // builds 1, 0x12, 0x123 and then 0x1234. Stopping at 1 leaves out the lead character.
  for (size_t i = 4; i >= 1; --i) {
    int d = from_hex_digit(r.data[i]);
    if (d < 0) return kBadReply;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return kOk;
}

CTLIO_API uint16_t DigitalIOReadBackBit_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout,
                                           uint8_t kind, uint16_t channel, uint16_t* value) {
  if (kind > 9 || channel > kLastReadBit || value == nullptr) return kRange;
  Command c('@', address);
  c.put("GC").digit(kind).hex(channel, 3);
  Reply r = exchange(port, address, checksum, timeout, c, gt(2), kRange);
  if (r.status != kOk) return r.status;
  // The digit is stored whole, so the caller can receive 0 to 15 and not just 0 or 1.
  int d = from_hex_digit(r.data[1]);
  if (d < 0) return kBadReply;
  *value = static_cast<uint16_t>(d);
  return kOk;
}

CTLIO_API uint16_t DigitalOnLineStatus_VB(uint8_t port, uint8_t address, uint8_t checksum, uint16_t timeout,
                                          uint8_t kind, uint16_t* flags) {
  if (kind > 9 || flags == nullptr) return kRange;
  Command c('$', address);
  c.put("GS").digit(kind);
  Reply r = exchange(port, address, checksum, timeout, c, gt(3), kRange);
  if (r.status != kOk) return r.status;
  auto v = parse_hex_at(r.data, 1, 2);
  if (!v) return kBadReply;
  // flags needs room for eight entries, and entry k takes bit k: the digits 05 set flags[0] and
  // flags[2] to 1 and the other six to 0.
  for (unsigned k = 0; k < 8; ++k) flags[k] = static_cast<uint16_t>((*v >> k) & 1);
  return kOk;
}
