// slotserial/hart_reply.h: readers of the HART gateway's replies (pure
// functions, also fuzzed). Replies are without CR and checksum characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "ctlio/hart.h"
#include "serial/remote/call.h"

namespace ctlio::slotserial::hart {

// The mechanism's words (12, 13, 19, 20; serial/remote/call.h) and these.
using serial::remote::kBadReply;
using serial::remote::kParameter;
using serial::remote::kUnderRange;
using serial::remote::kOverRange;
inline constexpr int32_t kNoFrame = 51;
inline constexpr uint16_t kWrongLength = 52;

inline constexpr size_t kChannels = 8;
inline constexpr size_t kDecimalLength = 1 + 8 * 7;  // lead and eight 7-character fields
inline constexpr size_t kHexLength = 1 + 8 * 4;      // lead and eight 4-digit fields

// The eight decimal fields of an all-channel reply: 0, 19 or 20 (the last
// range code), or 12 when a field is not a number or there are not eight.
uint16_t parse_all_decimal(std::string_view reply, std::span<float, kChannels> out);
// The eight 4-digit hex fields: 0, or 12.
uint16_t parse_all_hex(std::string_view reply, std::span<uint16_t, kChannels> out);

// Range codes of single readings (the reply with its lead).
uint16_t decimal_range(std::string_view reply);
uint16_t hex_range(std::string_view reply);

// The negative number the module may report from the reply's 6th character
// on (checked before the lead).
std::optional<int32_t> reported_error(std::string_view raw);

// A "#00HTR" reply: 0 with `frame` filled, 12 (wrong lead or cut short, the
// frame untouched) or 51 (no frame). `trace`, when set, is told each data
// byte with its two digits.
using ByteTrace = void (*)(std::string_view digits, unsigned value);
int32_t parse_recv(std::string_view reply, HartFrame& frame, ByteTrace trace);

}  // namespace ctlio::slotserial::hart
