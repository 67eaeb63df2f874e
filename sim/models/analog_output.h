// sim/models/analog_output.h: the four-channel analog output module with
// its 93C46 calibration EEPROM.
//
// Registers: 0 reads the ID 5 and takes the EEPROM lines (bit 1 CS, bit 2
// SK, bit 3 DI); 1 takes code bits 0 to 7 and reads the EEPROM's DO in
// bit 6; 2 takes code bits 8 to 13 in bits 0 to 5 and the channel in bits 6
// and 7, and that write loads the channel's 14-bit converter; 4 reads the
// firmware version.
//
// Each channel drives its voltage output (+-10 V) and its current output
// (0 to 20 mA) from its converter code, linearly through the two points of
// its own calibration. The factory stores those points in the EEPROM as
// codes, each word bit-reversed (least significant bit first).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/models/microwire_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API AnalogOutputModule : public RegisterDevice, public MicrowireEepromCarrier {
 public:
  static constexpr uint8_t kId = 5;
  static constexpr int kChannels = 4;

  // The codes that give +10 V, -10 V, 20 mA and 0 mA on one channel.
  struct Calibration {
    uint16_t plus10, minus10, ma20, ma0;
  };
  using Calibrations = std::array<Calibration, kChannels>;
  // A module as it leaves the factory: each channel a little off nominal.
  static Calibrations factory();
  // The 64 EEPROM words that hold `cal` (unused words erased).
  static std::vector<uint16_t> image(const Calibrations& cal);

  // The module with `cal` as its converters really behave; its EEPROM
  // (a factory image of `cal` when none is given) may say otherwise.
  explicit AnalogOutputModule(const Calibrations& cal = factory(), std::shared_ptr<MicrowireEepromChip> eeprom = nullptr,
                              uint8_t firmware = 0x10);

  // What the outputs show.
  uint16_t code(unsigned channel) const { return codes_[channel % kChannels]; }
  double volts(unsigned channel) const;
  double milliamperes(unsigned channel) const;
  // Converter loads per channel (register-2 writes that named it).
  int loads(unsigned channel) const { return loads_[channel % kChannels]; }

  MicrowireEepromChip& eeprom() override { return *eeprom_; }

 private:
  Calibrations cal_;
  std::shared_ptr<MicrowireEepromChip> eeprom_;
  std::array<uint16_t, kChannels> codes_{};
  std::array<int, kChannels> loads_{};
};

}  // namespace ctlio::sim
