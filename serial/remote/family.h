// serial/remote/family.h: the remote-module family's buffers and call setup,
// shared by its units (analog, digital, counter, watchdog and status).
#pragma once

#include <cstdint>

#include "serial/remote/call.h"
#include "serial/remote/command_table.h"
#include "serial/remote/text.h"

namespace ctlio::serial::remote {

// The family's status words, as ctlio/remote.h documents them: the
// mechanism's (0 success, 1/2/15 from the exchange, 12 wrong reply, 13
// parameter, 17 code, 19/20 range texts; serial/remote/call.h) and these.
inline constexpr uint16_t kValueRange = 4;         // value out of range or not representable
inline constexpr uint16_t kChannelRange = 18;
inline constexpr uint16_t kCounterChannel = 21;    // counter number
inline constexpr uint16_t kCounterValue = 22;
inline constexpr uint16_t kGateMode = 23;
inline constexpr uint16_t kDiCounterChannel = 24;  // digital-input counter channel

// Echo buffers of this family's callers hold 100 bytes.
inline constexpr size_t kEchoCapacity = 100;

const Family& family();

// The family's members written as table rows run on its buffers.
inline table::Dialect dialect() { return {family()}; }

inline Call call_of(const uint16_t* params, char* send_text, char* reply_text) {
  return Call(family(), link_of(params), send_text, reply_text);
}
inline Call call_of(const uint32_t* params, char* send_text, char* reply_text) {
  return Call(family(), link_of(params), send_text, reply_text);
}

}  // namespace ctlio::serial::remote
