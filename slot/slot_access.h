// slot/slot_access.h: the slot layer as the other library units use it. The
// register and controller requests themselves are the typed calls of
// slot/requests.h (`slot::requests::read_byte` and so on).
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

}  // namespace ctlio::slot
