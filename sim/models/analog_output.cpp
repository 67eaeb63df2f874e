// sim/models/analog_output.cpp: the analog output module's registers and
// converters.
#include "sim/models/analog_output.h"

namespace ctlio::sim {
namespace {

// Where the factory puts each channel's codes: +10 V, -10 V, 20 mA, 0 mA.
constexpr unsigned kAddress[4][4] = {{15, 7, 11, 3}, {47, 39, 43, 35}, {31, 23, 27, 19}, {63, 55, 59, 51}};

uint16_t lsb_first(uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (v & (1u << i)) r = static_cast<uint16_t>(r | 1u << (15 - i));
  return r;
}

// Continues past both points without clamping; the two codes must differ, or it divides by zero.
// With 400 for -10 V and 16000 for +10 V, code 8200 gives 0 V.
double line(double code, double low_code, double high_code, double low, double high) {
  return low + (high - low) * (code - low_code) / (high_code - low_code);
}

}  // namespace

AnalogOutputModule::Calibrations AnalogOutputModule::factory() {
  return {{{16000, 400, 16120, 260}, {16210, 180, 15990, 330}, {15870, 510, 16230, 150}, {16100, 300, 16050, 410}}};
}

std::vector<uint16_t> AnalogOutputModule::image(const Calibrations& cal) {
  std::vector<uint16_t> words(64, 0xFFFF);
  for (int ch = 0; ch < kChannels; ++ch) {
    const Calibration& c = cal[ch];
    // This order must match the columns of kAddress, or the points end up at each other's
    // addresses.
    const uint16_t codes[4] = {c.plus10, c.minus10, c.ma20, c.ma0};
    for (int k = 0; k < 4; ++k) words[kAddress[ch][k]] = lsb_first(codes[k]);
  }
  return words;
}

AnalogOutputModule::AnalogOutputModule(const Calibrations& cal, std::shared_ptr<MicrowireEepromChip> eeprom,
                                       uint8_t firmware)
    : RegisterDevice(kId, 8), cal_(cal), eeprom_(std::move(eeprom)) {
  // Only a chip made here is filled from cal_; one passed in keeps its words.
  if (!eeprom_) {
    eeprom_ = std::make_shared<MicrowireEepromChip>();
    eeprom_->memory() = image(cal_);
  }
  RegisterDevice::reg(4) = firmware;
  attach_microwire(*this, eeprom_, MicrowireWiring{0, 0x02, 0x04, 0x08, 1, 0x40});
  on_write(2, [this](uint32_t, uint8_t v) {
    // The low byte must be in register 1 before this write, which loads all 14 bits together. 0x40
    // there and then 0x5F here give channel 1 the code 0x1F40.
    const unsigned ch = v >> 6;
    codes_[ch] = static_cast<uint16_t>((v & 0x3F) << 8 | RegisterDevice::reg(1));
    ++loads_[ch];
  });
}

// Before the first load the code is 0, which channel 0 of factory() shows as about -10.5 V.
double AnalogOutputModule::volts(unsigned channel) const {
  const Calibration& c = cal_[channel % kChannels];
  return line(code(channel), c.minus10, c.plus10, -10.0, 10.0);
}

double AnalogOutputModule::milliamperes(unsigned channel) const {
  const Calibration& c = cal_[channel % kChannels];
  // The current loop cannot push below 0 mA.
  const double ma = line(code(channel), c.ma0, c.ma20, 0.0, 20.0);
  return ma < 0 ? 0 : ma;
}

namespace {
const ModelRegistrar registrar("5086", [](std::string_view) { return std::make_shared<AnalogOutputModule>(); });
}  // namespace

}  // namespace ctlio::sim
