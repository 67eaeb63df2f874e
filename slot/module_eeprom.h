// slot/module_eeprom.h: a module's 24-series I2C EEPROM (2 K bytes: eight
// blocks of 256, 16-byte pages) whose lines are one register of its slot,
// driven bit by bit (slot/chip/i2c_bitbang.h). The addressing, paging and
// argument checks live here once; the register-7 functions (EEP_) and the
// multi-function module's register-23 ones (EEP_81) are two wirings of it.
//
// Every call checks its slot (0 to 8), block and address before any register
// is touched, and returns the public results of the EEP_ functions.
#pragma once

#include <cstdint>
#include <span>

#include "slot/chip/i2c_bitbang.h"

namespace ctlio::slot {

class ModuleEeprom {
 public:
  static constexpr int kSlots = 9, kBlocks = 8, kBlockSize = 256, kPageSize = 16;
  enum Status : int {
    kOk = 0,
    kBadSlot = -1,  // slot outside 0 to 8, or a register access failed
    kNoAck = -2,
    kBadAddress = -9,
    kBadBlock = -10,
    kBadBuffer = -11,
  };

  // `ack`: per slot, the acknowledge byte last read (0 = acknowledged);
  // `tries`, when given, receives the tries of the last acknowledge polling.
  constexpr ModuleEeprom(const chip::I2cLines& lines, std::span<uint8_t, kSlots> ack, uint32_t* tries = nullptr)
      : lines_(lines), ack_(ack), tries_(tries) {}

  // Lines idle: write-control 0, SCL 1, drive 0, SDA 0.
  int init(int slot) const;
  // The byte, or a negative result.
  int random_read(int slot, int block, int address) const;
  int read_next(int slot, int block) const;
  int read_char(int slot, int block, int address) const { return random_read(slot, block, address); }
  // `count` bytes from `address`, not past the block; count 0 touches nothing.
  int multi_read(int slot, int block, int address, int count, uint8_t* buffer) const;
  int random_write(int slot, int block, int address, uint8_t value) const;
  // One transfer per page touched, so data never wraps inside a page.
  int multi_write(int slot, int block, int address, int count, const uint8_t* buffer) const;
  int write_enable(int slot) const;
  // Waits for the device's write cycle, then write-control 0.
  int write_protect(int slot) const;
  // Write enable, the bytes, write protect: the first failure is the result,
  // and the lines are left protected whatever happened.
  int store(int slot, int block, int address, int count, const uint8_t* buffer) const;
  int write_char(int slot, int block, int address, uint8_t value) const {
    return store(slot, block, address, 1, &value);
  }
  // The slot's line state written to the register / the register read.
  int put_lines(int slot) const;
  int get_lines(int slot) const;

 private:
  class Bus;
  int read_range(int slot, int block, int address, int count, uint8_t* out) const;
  int write_range(int slot, int block, int address, int count, const uint8_t* data) const;

  chip::I2cLines lines_;
  std::span<uint8_t, kSlots> ack_;
  uint32_t* tries_;
};

}  // namespace ctlio::slot
