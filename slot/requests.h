// slot/requests.h: one typed call per slot-driver request. Each builds its
// own record, fills exactly the words the driver reads (every other word
// stays 0) and gives back the words the driver answers in.
//
// A bad or unopened slot is refused before any request (BadArgument, EBADF);
// a request the driver turns down is Refused with its errno.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "slot/slot_ioctl.h"

namespace ctlio::slot::requests {

// Register space of any slot (0 to 9).
Result<uint8_t> read_byte(int slot, uint32_t offset);
Result<void> write_byte(int slot, uint32_t offset, uint8_t value);
Result<uint8_t> read_back_byte(int slot, uint32_t offset);  // an output register as the driver holds it
Result<uint16_t> read_word(int slot, uint32_t offset);
Result<void> write_word(int slot, uint32_t offset, uint16_t value);
// Asks the driver to send `signo` to process `pid` on the slot's interrupt.
Result<void> set_signal(int slot, int signo, int pid);

// Requests of the backplane controller (slot 0).
Result<uint32_t> system_status();
Result<void> select_slot(uint32_t mask);  // routes the backplane serial channel
Result<uint8_t> eep_read(uint16_t address);
Result<void> eep_write(uint16_t address, uint8_t value);
Result<void> eep_write_enable();
Result<void> eep_write_disable();
struct SerialNumber {
  uint32_t hi;  // bytes 0..3, most significant first
  uint32_t lo;  // bytes 4..7
};
Result<SerialNumber> read_sn();
Result<uint8_t> sram_read(uint32_t address);
Result<void> sram_write(uint32_t address, uint8_t value);
Result<void> wdt_enable(uint32_t timeout, uint32_t key);
Result<void> wdt_disable(uint32_t key);
Result<uint32_t> wdt_sw_event();
Result<void> wdt_clear_sw_event(uint32_t value);
Result<void> timer_enable(uint32_t value);
Result<void> timer_disable();
Result<void> set_led(uint32_t led, uint32_t value);
Result<uint32_t> read_rotary();
Result<void> set_atom_led(uint32_t led, uint32_t state);

// The slot family's public results: a failed request is -1.
inline int status(const Result<void>& r) { return r ? 0 : -1; }

}  // namespace ctlio::slot::requests
