// sim/models/encoder.h: the three-channel 32-bit encoder module (basic and
// extended variants) and the three-axis 16-bit encoder module.
//
// 32-bit module, channel c: 5c + 1 control (basic: bit 0 inversion, bits
// 1-2 mode, bits 3-5 line states with the index last; extended: bits 0-2
// inversion, bits 3-4 mode, bits 5-7 line states); a control write of 0
// resets the count (to the preset on the extended variant); a write of 0 to
// 5c + 2 latches the count into 5c + 2 .. 5c + 5. Register 45 reads 1 on the
// extended variant. Basic: 16 firmware, 4c + 17 period of the input (100 MHz
// counts), 29 index-latch enables (bits 0-2) and latched flags (bits 4-6),
// 30 strobe (a channel's bit re-arms its latch). Extended: 16 + c filter
// level, 19 and 95 set up at init, 4c + 20 preset, 32 external-trigger
// control, 4c + 33 position latched by the external trigger, 12c + 46 first
// compare position, 12c + 50 distance (24 bits), 12c + 53 bit 0 compare
// output enable, 12c + 54 next compare position, 82 firmware, 4c + 83
// index-latched position (a write of 0 clears it). Multi-byte values are
// least significant byte first.
//
// 16-bit module: 0 reads 13; writes of 0, 1, 2 are the X, Y, Z control
// bytes (bits 0-1 byte select, 00 latches and shows the low byte, 01 the
// high byte; bit 2 low holds the counter at 0); reads of 1, 2, 3 are the X,
// Y, Z data; 4 the index lines.
#pragma once

#include <array>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API Encoder32Module : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 0x32;
  Encoder32Module(bool extended, uint8_t firmware);

  // Motion of a channel's encoder (signed counts), its three input lines
  // and an index pulse; a pulse on the external trigger input.
  void move(unsigned channel, int32_t counts);
  void set_lines(unsigned channel, uint8_t lines) { lines_[channel % 3] = lines & 7; }
  void index_pulse(unsigned channel);
  void external_trigger();
  void set_frequency(unsigned channel, double hz);

  int32_t position(unsigned channel) const { return static_cast<int32_t>(pos_[channel % 3]); }
  int trigger_pulses(unsigned channel) const { return trig_pulses_[channel % 3]; }
  bool extended() const { return extended_; }

 private:
  uint32_t get32(uint32_t first) { return reg(first) | reg(first + 1) << 8 | reg(first + 2) << 16 | uint32_t{reg(first + 3)} << 24; }
  void set32(uint32_t first, uint32_t v) {
    for (uint32_t i = 0; i < 4; ++i) reg(first + i) = static_cast<uint8_t>(v >> (8 * i));
  }
  bool extended_;
  std::array<uint32_t, 3> pos_{};
  std::array<uint8_t, 3> control_{}, lines_{};
  std::array<int, 3> trig_pulses_{};
};

class CTLIO_SIM_API Encoder16Module : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 13;
  Encoder16Module();

  void move(unsigned axis, int32_t counts);  // axis 1..3
  void set_index(uint8_t lines) { reg(4) = lines & 7; }
  uint16_t count(unsigned axis) const { return counts_[(axis - 1) % 3]; }
  uint8_t control(unsigned axis) const { return control_[(axis - 1) % 3]; }

 private:
  std::array<uint16_t, 3> counts_{}, latched_{};
  std::array<uint8_t, 3> control_{0x07, 0x07, 0x07};
};

}  // namespace ctlio::sim
