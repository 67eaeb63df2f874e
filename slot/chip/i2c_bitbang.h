// slot/chip/i2c_bitbang.h: a two-wire (I2C) bus driven bit by bit through a
// slot register, as the modules' 24-series EEPROMs are wired.
//
// The master's line levels live in four caller-owned cells, in the order
// write-control, SCL, SDA drive enable, SDA level (the layout of the
// exported per-slot line tables). Every line change updates its cell and
// writes the whole register built from the four. SDA is read back from a
// register of its own (often the same one).
//
// A bus object serves one operation on one slot. A register access that
// fails marks the operation failed; the bit sequence still runs to its end
// so the lines are left as the algorithm leaves them. No locks: one caller
// per slot at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "platform/result.h"
#include "slot/chip/chip_api.h"

namespace ctlio::slot::chip {

// Where the lines are: register and bit mask of each line, and where SDA is
// read back.
struct I2cLines {
  uint32_t reg;          // written with the four lines
  uint8_t sda;           // SDA level driven
  uint8_t drive;         // SDA drive enable (1 = the master drives SDA)
  uint8_t scl;
  uint8_t write_control;
  uint32_t sense_reg;    // read for SDA
  uint8_t sense_mask;    // SDA's bit there; 0: any non-zero value is high
};

// Register 7: bit 0 SDA, bit 1 drive enable, bit 2 SCL, bit 3 write-control;
// reading register 7 gives SDA (non-zero = high).
inline constexpr I2cLines kRegister7Lines{7, 0x01, 0x02, 0x04, 0x08, 7, 0};

// Register 23 (the multi-function module's EEPROM): the same lines.
inline constexpr I2cLines kRegister23Lines{23, 0x01, 0x02, 0x04, 0x08, 23, 0};

// Acknowledge polling: a device busy with its write cycle ignores its
// address, so start and control byte are repeated until it answers.
struct I2cPolling {
  uint32_t tries = 10000;
  std::chrono::microseconds deadline{50000};
  std::chrono::microseconds pause{50};
};

class CTLIO_CHIP_API I2cBitBang {
 public:
  enum Line : int { kWriteControl = 0, kScl = 1, kDrive = 2, kSda = 3 };

  // `levels` are the slot's four line cells; `ack` receives the byte read at
  // each acknowledge (0 = acknowledged) and is cleared by every start.
  I2cBitBang(int slot, const I2cLines& lines, std::span<uint8_t, 4> levels, uint8_t& ack);

  bool failed() const { return failed_; }

  // Writes the register from the line cells as they stand.
  void put();
  // Sets one line and writes the register.
  void set(Line line, uint8_t level);
  // Sets one line; the next write carries it.
  void later(Line line, uint8_t level) { levels_[line] = level; }
  // Reads SDA: true = high.
  bool sda_high();

  void start();
  void stop();
  // Eight bits, most significant first.
  void send(uint8_t byte);
  // The ninth clock: true when the device pulled SDA low.
  bool ack();
  uint8_t receive();
  // The master's acknowledge between the bytes of a sequential read.
  void master_ack();

  // Start and `control` until acknowledged; the tries taken are kept in
  // tries(). Times out after the polling limits, then sends a stop. A missing
  // acknowledge of an earlier operation does not skip the polling.
  Result<void> poll(uint8_t control, const I2cPolling& limits = {});
  uint32_t tries() const { return tries_; }

  // The result of an operation that ends here: a failed register access is
  // an Io fault, a missing acknowledge a Refused one.
  Result<void> finish(bool acked) const;

 private:
  int slot_;
  I2cLines lines_;
  std::span<uint8_t, 4> levels_;
  uint8_t& ack_;
  bool failed_ = false;
  uint8_t last_read_ = 0;
  uint32_t tries_ = 0;
};

}  // namespace ctlio::slot::chip
