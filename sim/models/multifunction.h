// sim/models/multifunction.h: the multi-function module: six analog inputs
// on a 12-bit converter, two analog outputs on a 16-bit converter, two
// digital inputs and outputs, and a 24-series EEPROM on register 23.
//
// Registers as the module has them:
//   0  read: ID 4; write: digital outputs (bits 0 and 1)
//   1  read: inputs inverted in bits 0 and 1, output states in bits 4 and 5;
//      write: output converter frame, low byte (starts the frame)
//   2, 3  write: frame middle byte and command byte; 3 read: status, bit 1
//      input conversion busy, bit 4 output converter busy
//   5  write 1: converts all six inputs; 5 + 2c, 6 + 2c read: result of
//      input c, low byte and high byte (12 bits, two's complement)
//   6  write 1: initialisation done
//   7, 8, 9, 10  write: reference code low byte, high two bits; 5 unlocks a
//      reference change; reference select. The change takes effect with the
//      low byte, when unlocked.
//   23 I2C lines as register 7 of the EEPROM modules (bit 0 SDA, bit 1 SDA
//      drive, bit 2 SCL, bit 3 write-control); read: SDA (1 high)
//   31 read: firmware version
//
// Input full scale: reference code 855 is +-10 V, 214 is +-2.5 V (others in
// proportion to 855); select 0xFE halves it, 0xE2 keeps it. A current input
// flows through a 125 ohm shunt.
//
// Output frames (command, middle, low): 0 and 2 load the code of channel 0
// and 1; 8 and 10 set its range code; 0x19 the control word; 0x10 the power
// word (bit c powers channel c). Range codes: 4 is +-10 V, 3 +-5 V, 1 0 to
// 10 V (and 0 to 20 mA on the current output), 0 0 to 5 V; codes are
// straight binary. A channel that is not powered or has no valid range
// shows 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/models/i2c_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API MultiFunctionModule : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 4;
  static constexpr int kInputs = 6, kOutputs = 2;
  static constexpr uint32_t kLineRegister = 23;

  // The EEPROM as the factory leaves it: user and default calibration of
  // every input (gain 32768, offset 0) and output (gain 65534, offset 32768
  // in the bipolar ranges 0 and 1, else 0), and the save mark.
  static std::vector<uint8_t> factory_image();

  explicit MultiFunctionModule(uint8_t firmware = 0x12);

  // EEPROM.
  I2cEepromChip& eeprom() { return *chip_; }
  void set_eeprom_present(bool present) { eeprom_present_ = present; }
  uint16_t word(int block, int index) const;
  void set_word(int block, int index, uint16_t value);

  // Inputs: volts at the terminals, or a current through the shunt. A
  // sequence gives one value per conversion, then repeats.
  void set_input(int channel, double volts);
  void set_current(int channel, double milliamperes);
  void set_sequence(int channel, std::vector<double> volts);
  double full_scale() const;  // the selected input range, volts
  int conversions() const { return conversions_; }
  int reference_changes() const { return reference_changes_; }
  bool initialised() const { return initialised_; }

  // Outputs.
  uint16_t code(int channel) const { return out_[channel % kOutputs].code; }
  std::optional<uint8_t> range_code(int channel) const { return out_[channel % kOutputs].range; }
  bool powered(int channel) const { return (power_ >> (channel % kOutputs)) & 1u; }
  uint16_t control() const { return control_; }
  double volts(int channel) const;
  double milliamperes(int channel) const;
  struct Frame {
    uint8_t command, middle, low;
  };
  const std::vector<Frame>& frames() const { return frames_; }

  // Digital I/O.
  void set_inputs(uint8_t levels) { inputs_ = levels & 3u; }
  uint8_t outputs() const { return outputs_; }

  // Converter busy: the status reads that show busy after each start or
  // frame.
  void set_busy_reads(int reads) { busy_reads_ = reads; }

 private:
  struct Output {
    uint16_t code = 0;
    std::optional<uint8_t> range;
  };
  void convert();
  void frame(uint8_t low);
  void lines(uint8_t value);
  uint8_t status();

  std::shared_ptr<I2cEepromChip> chip_;
  bool eeprom_present_ = true, master_sda_ = true;
  std::array<std::vector<double>, kInputs> inputs_v_{};
  std::array<size_t, kInputs> next_{};
  std::array<uint16_t, kInputs> results_{};
  int reference_ = 855, reference_changes_ = 0, conversions_ = 0;
  uint8_t select_ = 0xE2;
  bool initialised_ = false;
  std::array<Output, kOutputs> out_{};
  uint8_t power_ = 0;
  uint16_t control_ = 0;
  std::vector<Frame> frames_;
  uint8_t inputs_ = 0, outputs_ = 0;
  int busy_reads_ = 2, input_busy_ = 0, output_busy_ = 0;
};

}  // namespace ctlio::sim
