// sim/models/eeprom_module.h: a slot module whose 24-series EEPROM hangs on
// register 7: bit 0 SDA level, bit 1 SDA drive enable, bit 2 SCL, bit 3
// write-control (wired to the chip's write-protect pin). Reading register 7
// gives the SDA line: 1 high, 0 low. Module models that keep their settings
// in such an EEPROM derive from it or wire their own register the same way.
#pragma once

#include <memory>

#include "sim/models/i2c_eeprom.h"
#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API EepromModule : public RegisterDevice {
 public:
  static constexpr uint32_t kLineRegister = 7;

  explicit EepromModule(uint8_t id = 0, I2cEepromChip::Config chip = {});
  I2cEepromChip& chip() { return *chip_; }
  // Unplugs the chip: the lines float high and nothing acknowledges.
  void set_chip_present(bool present) { present_ = present; }
  // Register-7 values written, in order.
  const std::vector<uint8_t>& line_writes() const { return writes_; }

 private:
  void lines(uint8_t value);
  uint8_t sda() const;

  std::shared_ptr<I2cEepromChip> chip_;
  bool present_ = true;
  bool master_sda_ = true;
  std::vector<uint8_t> writes_;
};

}  // namespace ctlio::sim
