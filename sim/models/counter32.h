// sim/models/counter32.h: the eight-channel 32-bit counter/frequency module
// with its 93C46 settings EEPROM.
//
// Registers: 0 reads the ID 0x71 (bit 0 low while the EEPROM is busy with
// a write and selected) and takes the inversion bits; 1 carries the EEPROM
// lines (bit 0 CS, bit 1 SK, bit 2 DI; read bit 0 DO); 2 firmware; 3 LED;
// 4 pulse/direction pairs; 5, 6 filter enables (channels 0-3, 4-7); 7 input
// read-back selector (0/4 after inversion, 8/12 after the filter too);
// 8 frequency enables; 9 eleven-period measurement; 10 A/B phase pairs
// (with the pair's bit in 4); 11 edge-detect bits; 16 latch selector
// (n counter, n + 8 period), 17 write 0 latches, 16..19 read the latched
// value LSB first; 19 write clears the channels of its mask; 24..26 filter
// widths of groups 0-1, 2-3, 4-7, byte by byte as register 27 selects.
#pragma once

#include <array>
#include <memory>

#include "sim/models/microwire_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API Counter32Module : public RegisterDevice, public MicrowireEepromCarrier {
 public:
  static constexpr uint8_t kId = 0x71;
  explicit Counter32Module(std::shared_ptr<MicrowireEepromChip> eeprom = nullptr, uint8_t firmware = 3);

  // Physical stimulus. Rising edges on an input: an independent channel
  // counts them; on a pulse/direction pair the even input's pulses count up
  // (direction input high) or down (low); an A/B pair counts quadrature
  // steps (positive steps count up).
  void pulses(unsigned channel, uint32_t count);
  void quadrature(unsigned pair, int64_t steps);
  void set_level(unsigned channel, bool level);
  // A periodic signal on an input (0 stops it: the period register keeps
  // its last value until the channel is cleared).
  void set_frequency(unsigned channel, double hz);
  // A measured period of `counts` reference counts, as the register shows it.
  void set_period_count(unsigned channel, uint32_t counts) {
    hz_[channel & 7] = 0;
    periods_[channel & 7] = counts;
  }

  // What the module holds.
  uint32_t counter(unsigned channel) const { return counters_[channel & 7]; }
  void set_counter(unsigned channel, uint32_t v) { counters_[channel & 7] = v; }
  uint32_t period(unsigned channel) const;
  uint16_t filter_count(unsigned group) const { return widths_[group % 3]; }
  uint8_t inversion() const { return xor_; }
  uint8_t led() { return reg(3); }
  MicrowireEepromChip& eeprom() override { return *eeprom_; }
  std::shared_ptr<MicrowireEepromChip> eeprom_chip() const { return eeprom_; }

 private:
  bool pair_pulse_dir(unsigned pair) const;
  bool pair_ab(unsigned pair) const;
  void count_up_down(unsigned pair, bool up, uint32_t n);

  std::shared_ptr<MicrowireEepromChip> eeprom_;
  std::array<uint32_t, 8> counters_{};
  std::array<uint32_t, 8> periods_{};
  std::array<double, 8> hz_{};
  std::array<uint16_t, 3> widths_{};
  uint8_t xor_ = 0, levels_ = 0, selector_ = 0, width_byte_ = 0;
  uint32_t latched_ = 0;
};

}  // namespace ctlio::sim
