// slotserial/common.h: what the slot-serial, 42000-series and counter
// families share on top of the protocol call mechanism.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "serial/remote/call.h"
#include "serial/remote/command_table.h"
#include "serial/remote/text.h"

namespace ctlio::slotserial {

using serial::remote::Call;
using serial::remote::Command;
using serial::remote::Reply;

// The status words of the _5K, _42K and counter families, as
// ctlio/slotserial.h documents them: the mechanism's (0 success, 1/2/15
// from the exchange, 12 wrong reply, 13 parameter, 17 code, 19/20 range
// texts; serial/remote/call.h) and these.
inline constexpr uint16_t kValueRange = 4;         // value, bit value or slot that does not fit
inline constexpr uint16_t kChannelRange = 18;      // channel or bit number
inline constexpr uint16_t kCounterChannel = 21;    // counter channel or reading mode
inline constexpr uint16_t kDiCounterChannel = 24;  // digital-input counter channel
inline constexpr uint16_t kEnableFailed = 100;     // the enable exchange of SetAlarmMode_5K failed

// Echo buffers of these families' callers hold 100 bytes.
inline constexpr size_t kEchoCapacity = 100;

// The buffers of the 42000-series unit, which the counter unit shares.
const serial::remote::Family& series_family();

inline Call series_call(const uint32_t* params, char* send_text, char* reply_text) {
  return Call(series_family(), serial::remote::link_of(params), send_text, reply_text);
}

// A module code and the largest channel its commands take.
using Channels = serial::remote::table::Code;
using serial::remote::table::find_code;

// A decimal integer filling the whole field: leading blanks, an optional
// sign, at least one digit. Nothing otherwise or beyond 64 bits.
std::optional<int64_t> parse_integer(std::string_view field);
// An unsigned count that fits 32 bits.
std::optional<uint32_t> parse_count(std::string_view field);
// A signed count that fits 32 bits, as its two's complement word.
std::optional<uint32_t> parse_signed(std::string_view field);
// A hex field of exactly its width (1 to 8 digits).
inline std::optional<uint32_t> parse_hex_at(std::string_view data, size_t at, size_t width) {
  if (at + width > data.size()) return std::nullopt;
  return serial::remote::parse_hex(data.substr(at, width));
}

}  // namespace ctlio::slotserial
