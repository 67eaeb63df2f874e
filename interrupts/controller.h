// interrupts/controller.h: the backplane's interrupt controller in the
// system register space (slot 9).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

#include "slot/slot_access.h"

namespace ctlio::interrupts {

// Register offsets.
constexpr uint32_t kDispatchDone = 3, kSources = 5, kSecondLevel = 7, kRisingEnable = 8,
                   kRisingAck = 9, kLevelEnable = 10, kLevelAck = 11, kFallingEnable = 12,
                   kFallingAck = 13, kBattery = 14, kTimeOutFirst = 16, kTimeOutSecond = 18,
                   kTimer1 = 28, kTimer2 = 30, kMasterMask = 34, kEndOfInterrupt = 0xFF22;
// Slots with a bit in the 8-bit masks.
constexpr int kMaskSlots = 8;

inline std::optional<uint8_t> read_reg(uint32_t offset) {
  bool ok = false;
  uint8_t v = slot::read_byte(kSystemSlot, offset, &ok);
  if (!ok) return std::nullopt;
  return v;
}

inline int write_reg(uint32_t offset, uint8_t value) {
  return slot::write_byte(kSystemSlot, offset, value);
}

// Read, change, write; nothing is written when the read fails.
inline int set_bits(uint32_t offset, uint8_t mask) {
  auto v = read_reg(offset);
  return v ? write_reg(offset, static_cast<uint8_t>(*v | mask)) : -1;
}
inline int clear_bits(uint32_t offset, uint8_t mask) {
  auto v = read_reg(offset);
  return v ? write_reg(offset, static_cast<uint8_t>(*v & ~mask)) : -1;
}

// Source enables (offset 5): the register reads back the source status,
// not the enables, so the last enables written are kept here and changed
// bit by bit. The result of the write.
int change_source_enables(uint8_t set, uint8_t clear);
int write_source_enables(uint8_t value);

// Trigger types back to rising edge.
void reset_trigger_types();

// First failure of a sequence of register steps.
inline int first_failure(std::initializer_list<int> results) {
  for (int r : results)
    if (r != 0) return r;
  return 0;
}

}  // namespace ctlio::interrupts
