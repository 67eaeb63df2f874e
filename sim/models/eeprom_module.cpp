// sim/models/eeprom_module.cpp: register 7 wired to an I2C EEPROM chip.
#include "sim/models/eeprom_module.h"

namespace ctlio::sim {

EepromModule::EepromModule(uint8_t id, I2cEepromChip::Config chip)
    : RegisterDevice(id, 64), chip_(std::make_shared<I2cEepromChip>(chip)) {
  on_write(kLineRegister, [this](uint32_t, uint8_t v) { lines(v); });
  on_read(kLineRegister, [this](uint32_t) { return sda(); });
}

void EepromModule::lines(uint8_t v) {
  writes_.push_back(v);
  reg(kLineRegister) = v;
  master_sda_ = master_sda(v);
  if (present_) drive_lines(*chip_, v);
}

uint8_t EepromModule::sda() const {
  bool level = master_sda_ && (!present_ || chip_->sda_out());
  return level ? 1 : 0;
}

namespace {
const ModelRegistrar registrar("eeprom24", [](std::string_view) { return std::make_shared<EepromModule>(); });
}  // namespace

}  // namespace ctlio::sim
