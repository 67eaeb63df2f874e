// sim/models/serial_rom.h: the R3600 board's one-wire serial-number ROM on
// processor I/O ports 0x7C (bit 0: level driven / line read back) and 0x9C
// (bit 0: the board drives the line). Bit 5 of the same ports is the board
// EEPROM's write-protect line (0x9C bit 5 drive, 0x7C bit 5 level).
//
// The ROM answers on the virtual clock: a low pulse of 480 us or more is a
// reset, answered by a presence pulse; a write slot shorter than 15 us is a
// 1; after the read-ROM command (0x33) each read slot gets one bit of the
// 64-bit code, lowest first (a 0 holds the line low for 30 us).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API SerialRom {
 public:
  // Takes over ports 0x7C and 0x9C of the board; other ports still reach
  // the handlers installed before.
  static std::shared_ptr<SerialRom> install(Board& board);

  // Family code, 48-bit serial (lowest byte first) and the CRC over them.
  void set_code(uint8_t family, uint64_t serial);
  std::array<uint8_t, 8> code{};
  void corrupt_crc() { code[7] ^= 0x5A; }
  void stick_low(bool stuck) { stuck_low_ = stuck; }
  void set_present(bool present) { present_ = present; }

  uint8_t data_port() const { return data_; }
  uint8_t dir_port() const { return dir_; }
  bool write_protected() const;  // the EEPROM's WP line (pulled up when not driven)
  int resets() const { return resets_; }
  const std::vector<uint8_t>& commands() const { return commands_; }

  static uint8_t crc8(const uint8_t* data, size_t n);

 private:
  uint32_t read(uint16_t port);
  void write(uint16_t port, uint8_t value);
  bool board_low() const { return (dir_ & 1u) && !(data_ & 1u); }
  bool line_high() const;
  void fell();
  void rose(std::chrono::microseconds low_for);

  enum class State { Idle, Command, Transmit };
  uint8_t data_ = 0x21, dir_ = 0x00;
  bool stuck_low_ = false, present_ = true;
  State state_ = State::Idle;
  int bit_ = 0;
  uint8_t command_ = 0;
  std::chrono::microseconds fell_at_{0}, pull_from_{0}, pull_until_{0};
  int resets_ = 0;
  std::vector<uint8_t> commands_;
};

}  // namespace ctlio::sim
