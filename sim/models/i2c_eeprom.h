// sim/models/i2c_eeprom.h: a 24-series I2C EEPROM chip at pin level.
//
// Drive it with the bus levels the master puts on SCL and SDA (set_scl,
// set_sda: true = high / released) and read what the chip drives on SDA
// (sda_out: false = pulling low). It detects start and stop conditions,
// acknowledges its device address, keeps an address counter, rolls over
// inside a page on writes, and ignores its address (no acknowledge) while a
// write cycle runs on the virtual clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API I2cEepromChip {
 public:
  struct Config {
    size_t size = 2048;      // bytes
    size_t page = 16;        // write page, a power of two
    int address_bytes = 1;   // 1: high address bits in the device address; 2: two address bytes
    uint8_t pins = 0;        // A2..A0 strapping, where the device address has room for it
    std::chrono::microseconds write_time{5000};
  };

  I2cEepromChip();
  explicit I2cEepromChip(Config c);

  // Pins.
  void set_scl(bool high);
  void set_sda(bool high);
  bool sda_out() const { return out_; }
  void set_wp(bool high) { wp_ = high; }

  // Contents and observations.
  std::vector<uint8_t>& memory() { return mem_; }
  const Config& config() const { return cfg_; }
  bool busy() const;
  int write_cycles() const { return write_cycles_; }  // completed page writes
  int refused() const { return refused_; }            // device addresses not acknowledged
  int starts() const { return starts_; }
  int stops() const { return stops_; }
  // Byte counts of the completed page writes, in order.
  const std::vector<size_t>& write_lengths() const { return write_lengths_; }

 private:
  enum class State { Idle, Control, Address, Data, Read, Ignore };
  void start();
  void stop();
  void rising();
  void falling();
  bool take(uint8_t byte);  // a received byte: true to acknowledge
  void load_read();
  bool matches(uint8_t control) const;

  Config cfg_;
  std::vector<uint8_t> mem_;
  bool scl_ = true, sda_ = true, out_ = true, wp_ = false;
  State state_ = State::Idle;
  int bits_ = 0;
  bool in_ack_ = false, master_ack_ = false, clocked_ = false;
  uint8_t shift_ = 0, current_ = 0;
  int address_left_ = 0;     // address bytes still to come
  uint32_t counter_ = 0;     // the chip's address counter
  std::vector<std::pair<uint32_t, uint8_t>> pending_;  // page buffer
  std::chrono::microseconds busy_until_{0};
  int write_cycles_ = 0, refused_ = 0, starts_ = 0, stops_ = 0;
  std::vector<size_t> write_lengths_;
};

// The line byte modules write to drive a 24-series EEPROM: bit 0 SDA, bit 1
// SDA driven, bit 2 SCL, bit 3 write protect. A released SDA is pulled up.
constexpr bool master_sda(uint8_t lines) { return (lines & 0x02) == 0 || (lines & 0x01) != 0; }
// Applies a line byte to the chip. Both lines change on one write; data
// moves while the clock is low, so a rising clock follows the data and a
// falling clock goes first.
CTLIO_SIM_API void drive_lines(I2cEepromChip& chip, uint8_t lines);

}  // namespace ctlio::sim
