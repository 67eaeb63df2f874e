// slot/slot_access.h: the slot layer as the other library units use it. The
// register and controller requests themselves are the typed calls of
// slot/requests.h (`slot::requests::read_byte` and so on), which new code uses.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "slot/requests.h"
#include "slot/slot_ioctl.h"

namespace ctlio::slot {

// True for slot numbers 0 to 9.
constexpr bool valid(int slot) { return slot >= 0 && slot < kSlotCount; }

// The open descriptor of a slot, or 0 when the slot is bad or not open.
int descriptor(int slot);

// The system register space (slot 9): interrupt controller, tick counter,
// switches, battery and slot count.
Result<uint8_t> read_system_register(uint32_t offset);
Result<void> write_system_register(uint32_t offset, uint8_t value);

// Earlier forms of the byte accessors, kept for the units that still use
// them: `ok` tells whether the driver answered (a failed read gives 0), the
// write gives 0 or -1.
inline uint8_t read_byte(int slot, uint32_t offset, bool* ok) {
  auto v = requests::read_byte(slot, offset);
  if (ok) *ok = v.ok();
  return v.value_or(0);
}
inline uint8_t read_back_byte(int slot, uint32_t offset, bool* ok) {
  auto v = requests::read_back_byte(slot, offset);
  if (ok) *ok = v.ok();
  return v.value_or(0);
}
inline int write_byte(int slot, uint32_t offset, uint8_t value) {
  return requests::status(requests::write_byte(slot, offset, value));
}

}  // namespace ctlio::slot
