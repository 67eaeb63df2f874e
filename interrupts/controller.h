// interrupts/controller.h: the backplane's interrupt controller in the
// system register space (slot 9).
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/result.h"
#include "slot/slot_access.h"

namespace ctlio::interrupts {

// Register offsets.
constexpr uint32_t kDispatchDone = 3, kSources = 5, kSecondLevel = 7, kRisingEnable = 8,
                   kRisingAck = 9, kLevelEnable = 10, kLevelAck = 11, kFallingEnable = 12,
                   kFallingAck = 13, kBattery = 14, kTimeOutFirst = 16, kTimeOutSecond = 18,
                   kTimer1 = 28, kTimer2 = 30, kMasterMask = 34, kEndOfInterrupt = 0xFF22;
// Slots with a bit in the 8-bit masks.
constexpr int kMaskSlots = 8;

using slot::read_system_register;
using slot::write_system_register;

// Read, change, write; nothing is written when the read fails.
inline Result<void> set_bits(uint32_t offset, uint8_t mask) {
  auto v = read_system_register(offset);
  if (!v) return v.failure();
  return write_system_register(offset, static_cast<uint8_t>(*v | mask));
}
inline Result<void> clear_bits(uint32_t offset, uint8_t mask) {
  auto v = read_system_register(offset);
  if (!v) return v.failure();
  return write_system_register(offset, static_cast<uint8_t>(*v & ~mask));
}

// Source enables (offset 5): the register reads back the source status,
// not the enables, so the last enables written are kept here and changed
// bit by bit.
Result<void> change_source_enables(uint8_t set, uint8_t clear);
Result<void> write_source_enables(uint8_t value);

// Trigger types back to rising edge.
void reset_trigger_types();

// First failure of a sequence of register steps (every step has run).
inline Result<void> first_failure(std::initializer_list<Result<void>> results) {
  for (const Result<void>& r : results)
    if (!r) return r;
  return {};
}

// The controller's time-out timer: its source bit (2) goes off, then the
// first value goes to 16/17 and the second to 18/19.
inline Result<void> load_timeout_timer(uint8_t first_low, uint8_t first_high, uint8_t second_low,
                                       uint8_t second_high) {
  return first_failure({change_source_enables(0, 0x04), write_system_register(kTimeOutFirst, first_low),
                        write_system_register(kTimeOutFirst + 1, first_high),
                        write_system_register(kTimeOutSecond, second_low),
                        write_system_register(kTimeOutSecond + 1, second_high)});
}

// The interrupt functions' public results: 0, or -1 for a refused step.
inline int status(const Result<void>& r) { return slot::requests::status(r); }

}  // namespace ctlio::interrupts
