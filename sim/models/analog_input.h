// sim/models/analog_input.h: the eight-channel analog input module (ID 3):
// a 14-bit converter behind a sixteen-input multiplexer, five ranges and a
// Microwire calibration EEPROM, in each of its board kinds.
//
// Registers. Read: 0 the ID 3; 1, 2 the converter result (14 bits
// left-aligned, low byte first); 3 status (bit 7 ready, bit 6 EEPROM data
// out, bits 1 to 5 the firmware version, whose top bit 5 also says the
// board-kind register exists, bit 0 the single-ended jumper); 4 non-zero
// while the multiplexer settles (kinds 1202 and 19244); 7 the board-kind
// code; 8 bit 0 the D-sub connector. Write: 0 bit 7 starts a conversion
// (kinds other than 1202 and 19244), bit 6 interrupt mode, bits 1 to 3
// EEPROM chip select, clock and data in; 1 channel and range (bits 3-4
// hardware range, bits 0-2 and 7 the channel); 2, 3 the LED pattern; 5
// channel and range on kinds 1202 and 19244 (bits 6-7 range, bits 4-5
// 1 single-ended inputs 0 to 14, 2 inputs from 15 on, 3 differential
// pairs); 7 (kinds 1202 and 19244) starts a conversion.
//
// Ranges (hardware): 0 +-10 V, 1 +-5 V, 2 +-2.5 V, 3 +-1.25 V. Current
// inputs drive a 125 ohm shunt, so 20 mA is 2.5 V. A differential pair n
// reads input n minus input n + 8.
#pragma once

#include <array>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>

#include "sim/models/microwire_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API AnalogInputModule : public RegisterDevice, public MicrowireEepromCarrier {
 public:
  static constexpr uint8_t kId = 3;
  // Board kinds by their library code.
  enum class Kind { K7, K124, K125, K1202, K19244, K1207, K138 };
  struct Config {
    Kind kind = Kind::K124;
    uint8_t firmware = 20;  // 0 to 31; bit 4 follows the kind (register present or not)
    bool single_ended_jumper = false;
    bool d_sub = true;
    std::chrono::microseconds conversion_time{4};
    std::chrono::microseconds mux_settle_time{40};
    bool stuck_busy = false;  // the ready bit never comes
    // The converter's own error, that calibration corrects: code =
    // ideal * gain_error + offset_error (in 14-bit codes).
    double gain_error = 1.0;
    double offset_error = 0.0;
  };

  AnalogInputModule();
  explicit AnalogInputModule(Config c, std::shared_ptr<MicrowireEepromChip> eeprom = nullptr);

  static bool large_eeprom(Kind k) { return k == Kind::K1207 || k == Kind::K19244; }
  static bool wide(Kind k) { return k == Kind::K1202 || k == Kind::K19244; }

  // Stimulus: input n (0 to 15) in volts, or a current into its shunt.
  void set_input(unsigned input, double volts) { inputs_[input & 15] = volts; }
  void set_current(unsigned input, double ma) { inputs_[input & 15] = ma * 0.125; }
  // A wire from another model's output: the input follows `source` (in
  // volts) from now on, instead of a set value.
  void wire(unsigned input, std::function<double()> source) { sources_[input & 15] = std::move(source); }
  double input(unsigned input) const {
    const unsigned i = input & 15;
    return sources_[i] ? sources_[i]() : inputs_[i];
  }
  void set_stuck_busy(bool stuck) { cfg_.stuck_busy = stuck; }

  // The 14-bit code the converter gives for `volts` in a hardware range.
  int code_for(double volts, unsigned hw_range) const;

  // What the module holds.
  const Config& config() const { return cfg_; }
  uint16_t led() const { return led_; }
  bool interrupt_mode() const { return int_mode_; }
  // The selection: hardware range, and the input (or pair + 100 for a
  // differential pair; -1 none).
  unsigned hw_range() const { return range_; }
  int selected() const { return input_; }
  int conversions() const { return conversions_; }
  // Conversions started while the multiplexer was still settling.
  int unsettled_conversions() const { return unsettled_; }
  // Writes of register 0 with bit 7 that started nothing (the kind
  // converts through register 7).
  int ignored_starts() const { return ignored_starts_; }
  MicrowireEepromChip& eeprom() override { return *eeprom_; }
  std::shared_ptr<MicrowireEepromChip> eeprom_chip() const { return eeprom_; }

  // EEPROM images as the factory writes them, in logical words (the
  // module stores them bit-reversed on the 6-bit kinds).
  void put_word(unsigned address, uint16_t value);
  uint16_t word(unsigned address);
  // User and default voltage calibration of a range, current calibration
  // of a channel (kinds 1207 and 19244).
  void put_voltage_calibration(unsigned range, uint16_t gain, int16_t offset, bool user = true, bool defaults = true);
  void put_current_calibration(unsigned channel, uint16_t gain, int16_t offset, bool user = true,
                               bool defaults = true);
  // Every range (and channel) with the gain and offset that cancel the
  // converter's error, the save mark and the dates of a factory.
  void factory_calibrate();
  // The calibration a perfect converter needs, in the units of the words.
  uint16_t ideal_gain() const;
  int16_t ideal_offset() const;

 private:
  double selected_volts() const;
  void start_conversion();
  bool settling() const;
  unsigned voltage_word(unsigned logical) const;

  Config cfg_;
  std::shared_ptr<MicrowireEepromChip> eeprom_;
  std::array<double, 16> inputs_{};
  std::array<std::function<double()>, 16> sources_{};
  unsigned range_ = 0;
  int input_ = 0;
  int previous_input_ = 0;
  uint16_t result_ = 0;
  uint16_t led_ = 0;
  bool int_mode_ = false;
  bool start_line_ = false;
  std::chrono::microseconds ready_at_{0}, settled_at_{0};
  int conversions_ = 0, unsettled_ = 0, ignored_starts_ = 0;
};

}  // namespace ctlio::sim
