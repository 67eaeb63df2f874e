// slot/slot_access.h: the slot layer as the other library units use it.
#pragma once

#include "slot/slot_ioctl.h"

namespace ctlio::slot {

// True for slot numbers 0 to 9.
constexpr bool valid(int slot) { return slot >= 0 && slot < kSlotCount; }

// The open descriptor of a slot, or 0 when the slot is bad or not open.
int descriptor(int slot);

// Issues one request with `arg` on the slot's descriptor. Returns the
// driver's result, or -1 (errno EBADF) for a bad or unopened slot, in which
// case no request is made.
int request(int slot, unsigned long code, slot_io_arg& arg);

// The byte and word accessors without the C wrappers; `ok` tells whether the
// driver answered.
uint8_t read_byte(int slot, uint32_t offset, bool* ok = nullptr);
int write_byte(int slot, uint32_t offset, uint8_t value);
uint8_t read_back_byte(int slot, uint32_t offset, bool* ok = nullptr);

}  // namespace ctlio::slot
