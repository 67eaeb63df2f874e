// sim/models/multifunction.cpp: the multi-function module's registers,
// converters and EEPROM wiring.
#include "sim/models/multifunction.h"

#include <cmath>

namespace ctlio::sim {
namespace {

constexpr int kBlockSize = 256;
constexpr double kShuntOhms = 125.0;

// Where a word of the calibration map starts (little-endian words).
constexpr size_t word_at(int block, int index) { return static_cast<size_t>(block * kBlockSize + 2 * index); }

// Writes two bytes without a range check, low byte first: block 1, index 30 lands at bytes 316 and
// 317.
void put_word(std::vector<uint8_t>& mem, int block, int index, uint16_t v) {
  const size_t at = word_at(block, index);
  mem[at] = static_cast<uint8_t>(v);
  mem[at + 1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

// Block 0 holds the gains and block 1 the offsets at the same index. Two sets of six inputs by
// five ranges fill indexes 0 to 59, and two sets of two outputs by five ranges fill 60 to 79.
std::vector<uint8_t> MultiFunctionModule::factory_image() {
  std::vector<uint8_t> mem(2048, 0xFF);
  for (int ch = 0; ch < kInputs; ++ch)
    for (int r = 0; r < 5; ++r)
      for (int base : {0, 30}) {
        put_word(mem, 0, base + 5 * ch + r, 32768);
        put_word(mem, 1, base + 5 * ch + r, 0);
      }
  for (int ch = 0; ch < kOutputs; ++ch)
    for (int r = 0; r < 5; ++r)
      for (int base : {60, 70}) {
        put_word(mem, 0, base + 5 * ch + r, 65534);
        put_word(mem, 1, base + 5 * ch + r, r < 2 ? 32768 : 0);
      }
  put_word(mem, 0, 127, 0x5081);
  return mem;
}

MultiFunctionModule::MultiFunctionModule(uint8_t firmware)
    : RegisterDevice(kId, 32), chip_(std::make_shared<I2cEepromChip>()) {
  chip_->memory() = factory_image();
  // Every input needs at least one value, because convert() takes its index modulo the sequence
  // length.
  for (auto& v : inputs_v_) v = {0.0};
  reg(31) = firmware;

  on_write(0, [this](uint32_t, uint8_t v) { outputs_ = v & 3u; });
  on_read(1, [this](uint32_t) { return static_cast<uint8_t>((~inputs_ & 3u) | (outputs_ << 4)); });
  // The low byte starts the frame, so the command in register 3 and the middle byte in register 2
  // must be written before it.
  on_write(1, [this](uint32_t, uint8_t v) { frame(v); });
  on_read(3, [this](uint32_t) { return status(); });
  on_write(5, [this](uint32_t, uint8_t v) {
    if (v == 1) convert();
  });
  on_write(6, [this](uint32_t, uint8_t v) {
    if (v == 1) initialised_ = true;
  });
  on_write(7, [this](uint32_t, uint8_t v) {
    if (reg(9) != 5) return;  // locked: the code stays
    // Code 855 is 0x357: 3 comes from register 8 and 0x57 is the byte written now. The high bits,
    // select and unlock must therefore be in place before this write.
    reference_ = (reg(8) & 3) << 8 | v;
    select_ = reg(10);
    // Locks again, so each change needs its own unlock.
    reg(9) = 0;
    ++reference_changes_;
    input_busy_ = busy_reads_;
  });
  // Writes of 7 to 10 keep their byte for the reference; reads give results.
  for (uint32_t r = 5; r < 5 + 2 * kInputs; ++r)
    on_read(r, [this](uint32_t offset) {
      // Offset 8 is 3 past the first result, so it reads the high byte of input 1.
      const uint16_t v = results_[(offset - 5) / 2];
      return static_cast<uint8_t>((offset - 5) % 2 ? v >> 8 : v & 0xFF);
    });
  on_write(kLineRegister, [this](uint32_t, uint8_t v) { lines(v); });
  on_read(kLineRegister, [this](uint32_t) {
    // The line is high only if neither side pulls it low; without an EEPROM the master reads back
    // its own level.
    const bool level = master_sda_ && (!eeprom_present_ || chip_->sda_out());
    return static_cast<uint8_t>(level ? 1 : 0);
  });
}

uint16_t MultiFunctionModule::word(int block, int index) const {
  const auto& mem = chip_->memory();
  const size_t at = word_at(block, index);
  return static_cast<uint16_t>(mem[at] | mem[at + 1] << 8);
}

// Edits the memory directly, past the bus, so it costs no write cycle and ignores write protect.
void MultiFunctionModule::set_word(int block, int index, uint16_t value) {
  put_word(chip_->memory(), block, index, value);
}

void MultiFunctionModule::set_input(int channel, double volts) { set_sequence(channel, {volts}); }
// 20 mA through the shunt becomes 2.5 V.
void MultiFunctionModule::set_current(int channel, double milliamperes) {
  set_input(channel, milliamperes / 1000.0 * kShuntOhms);
}
// An empty list becomes a single 0 V, and the next conversion starts at the first value again.
void MultiFunctionModule::set_sequence(int channel, std::vector<double> volts) {
  auto& v = inputs_v_[static_cast<size_t>(channel) % kInputs];
  v = volts.empty() ? std::vector<double>{0.0} : std::move(volts);
  next_[static_cast<size_t>(channel) % kInputs] = 0;
}

double MultiFunctionModule::full_scale() const {
  // 214 is handled apart because the proportion would give about 2.503 V instead of 2.5 V.
  const double stage = reference_ == 855 ? 10.0 : reference_ == 214 ? 2.5 : 10.0 * reference_ / 855.0;
  return select_ == 0xFE ? stage / 2 : stage;
}

void MultiFunctionModule::convert() {
  ++conversions_;
  const double fs = full_scale();
  for (int c = 0; c < kInputs; ++c) {
    auto& seq = inputs_v_[c];
    const double v = seq[next_[c] % seq.size()];
    next_[c] = (next_[c] + 1) % seq.size();
    double code = std::round(v / fs * 2048.0);
    // At 10 V full scale, 5 V gives 1024, while +10 V would give 2048 and is held at 2047. The
    // mask below then turns -1 into 0xFFF.
    code = code < -2048 ? -2048 : code > 2047 ? 2047 : code;
    results_[c] = static_cast<uint16_t>(static_cast<int>(code) & 0xFFF);
  }
  input_busy_ = busy_reads_;
}

void MultiFunctionModule::frame(uint8_t low) {
  const Frame f{reg(3), reg(2), low};
  // Frames with an unknown command are logged too, and also make the output converter busy.
  frames_.push_back(f);
  const auto value = static_cast<uint16_t>(f.middle << 8 | f.low);
  switch (f.command) {
    case 0: out_[0].code = value; break;
    case 2: out_[1].code = value; break;
    case 8: out_[0].range = static_cast<uint8_t>(low & 7); break;
    case 10: out_[1].range = static_cast<uint8_t>(low & 7); break;
    case 0x19: control_ = value; break;
    case 0x10: power_ = low; break;
    default: break;
  }
  output_busy_ = busy_reads_;
}

// Reading has a side effect: each read uses up one busy count of both converters. With the default
// of 2, two reads show busy and the third is clear.
uint8_t MultiFunctionModule::status() {
  uint8_t s = 0;
  if (input_busy_ > 0) {
    s |= 0x02;
    --input_busy_;
  }
  if (output_busy_ > 0) {
    s |= 0x10;
    --output_busy_;
  }
  return s;
}

double MultiFunctionModule::volts(int channel) const {
  const Output& o = out_[channel % kOutputs];
  // The range is empty until a range frame arrives, which differs from range code 0, a valid 0 to
  // 5 V.
  if (!powered(channel) || !o.range) return 0.0;
  switch (*o.range) {
    case 4: return (o.code - 32768.0) / 32768.0 * 10.0;
    case 3: return (o.code - 32768.0) / 32768.0 * 5.0;
    case 1: return o.code / 65536.0 * 10.0;
    case 0: return o.code / 65536.0 * 5.0;
    default: return 0.0;
  }
}

double MultiFunctionModule::milliamperes(int channel) const {
  const Output& o = out_[channel % kOutputs];
  // An empty range also compares unequal to 1, so it gives 0 here.
  if (!powered(channel) || o.range != 1) return 0.0;
  return o.code / 65536.0 * 20.0;
}

void MultiFunctionModule::lines(uint8_t v) {
  reg(kLineRegister) = v;
  // Kept even without an EEPROM, since the read of this register needs the master's level.
  master_sda_ = master_sda(v);
  if (eeprom_present_) drive_lines(*chip_, v);
}

namespace {
// The factory ignores its argument, so modules made this way have the default firmware version.
const ModelRegistrar registrar("5081W", [](std::string_view) { return std::make_shared<MultiFunctionModule>(); });
}  // namespace

}  // namespace ctlio::sim
