// sim/models/analog_input.cpp: the analog input module's registers,
// multiplexer and converter.
#include "sim/models/analog_input.h"

#include <cmath>

namespace ctlio::sim {
namespace {

// Models a register-driven converter: the constructor binds registers to handlers, and these share
// the selected input, the range and two deadlines on the simulated clock. A selection write picks
// input and range, a start takes the sample at once, and the ready bit follows when its deadline
// passes. Calibration goes through put_word and word, which hide how a board kind orders bits in
// the EEPROM. The registrars at the end hand out modules with their calibration already written.
std::chrono::microseconds time_now() { return World::get().clock().now(); }

// Reversing twice gives the value back, so put_word and word can share it. 0x0001 becomes 0x8000.
uint16_t reversed16(uint16_t v) {
  uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<uint16_t>(r | ((v >> i) & 1u) << (15 - i));
  return r;
}
// Mirrors a 6-bit address: 10 (001010) becomes 20 (010100). Higher bits are dropped.
unsigned reversed6(unsigned a) {
  unsigned r = 0;
  for (int i = 0; i < 6; ++i) r |= ((a >> i) & 1u) << (5 - i);
  return r;
}

uint8_t kind_code(AnalogInputModule::Kind k) {
  using K = AnalogInputModule::Kind;
  switch (k) {
    case K::K124: return 0;
    case K::K125: return 1;
    case K::K1202: return 2;
    case K::K19244: return 3;
    case K::K1207: return 4;
    case K::K138: return 0x80;
    case K::K7: break;
  }
  return 0xFF;  // no board-kind register
}

constexpr double kFullScale[4] = {10.0, 5.0, 2.5, 1.25};

}  // namespace

AnalogInputModule::AnalogInputModule() : AnalogInputModule(Config{}) {}

AnalogInputModule::AnalogInputModule(Config c, std::shared_ptr<MicrowireEepromChip> eeprom)
    : RegisterDevice(kId, 16), cfg_(c) {
  // A chip passed in keeps its contents and size. A new one gets 8 address bits on the large
  // kinds, because some of their calibration words lie beyond the 64 that 6 bits reach.
  if (!eeprom) {
    MicrowireEepromChip::Config chip;
    chip.address_bits = large_eeprom(cfg_.kind) ? 8 : 6;
    eeprom = std::make_shared<MicrowireEepromChip>(chip);
  }
  eeprom_ = std::move(eeprom);
  // Boards with a board-kind register carry firmware 16 and later.
  cfg_.firmware &= 0x1F;
  // Bit 4 must agree with the kind, as it announces register 7: the default 20 stays 20, but
  // becomes 4 on K7.
  if (cfg_.kind == Kind::K7)
    cfg_.firmware &= 0x0F;
  else
    cfg_.firmware |= 0x10;

  on_read(0, [](uint32_t) { return kId; });
  on_write(0, [this](uint32_t, uint8_t v) {
    eeprom_->set_lines(v & 0x02, v & 0x04, v & 0x08);
    int_mode_ = v & 0x40;
    const bool line = v & 0x80;
    // Only a rise of bit 7 counts, so EEPROM traffic that holds the bit high over several writes
    // starts one conversion.
    if (line && !start_line_) {
      if (wide(cfg_.kind))
        ++ignored_starts_;
      else
        start_conversion();
    }
    start_line_ = line;
  });
  on_read(1, [this](uint32_t) { return static_cast<uint8_t>(result_); });
  on_read(2, [this](uint32_t) { return static_cast<uint8_t>(result_ >> 8); });
  on_write(1, [this](uint32_t, uint8_t v) {
    if (wide(cfg_.kind)) return;
    range_ = (v >> 3) & 3;
    // Bit 7 supplies input bit 3. 0x8B gives range 1 and input 11 with the jumper; without it,
    // pair 3, stored as 103.
    input_ = static_cast<int>((v & 7) | ((v & 0x80) ? 8 : 0));
    if (!cfg_.single_ended_jumper) input_ = 100 + (input_ & 7);
  });
  on_write(2, [this](uint32_t, uint8_t v) { led_ = static_cast<uint16_t>((led_ & 0xFF00) | v); });
  on_write(3, [this](uint32_t, uint8_t v) { led_ = static_cast<uint16_t>((led_ & 0x00FF) | v << 8); });
  on_read(3, [this](uint32_t) {
    // result_ already holds the new sample while this is false; the deadline governs the ready bit
    // alone.
    const bool ready = !cfg_.stuck_busy && time_now() >= ready_at_;
    return static_cast<uint8_t>((ready ? 0x80 : 0) | (eeprom_->do_out() ? 0x40 : 0) | cfg_.firmware << 1 |
                                (cfg_.single_ended_jumper ? 1 : 0));
  });
  on_read(4, [this](uint32_t) { return static_cast<uint8_t>(wide(cfg_.kind) && settling() ? 1 : 0); });
  on_write(5, [this](uint32_t, uint8_t v) {
    if (!wide(cfg_.kind)) return;
    // The old selection is kept because selected_volts samples it until settled_at_. The new range
    // applies at once.
    previous_input_ = input_;
    range_ = v >> 6;
    const int n = v & 0x0F;
    switch ((v >> 4) & 3) {
      case 1: input_ = n < 15 ? n : -1; break;
      // Only n = 0 selects here, giving input 15; other values leave nothing selected.
      case 2: input_ = 15 + n < 16 ? 15 + n : -1; break;
      case 3: input_ = n < 8 ? 100 + n : -1; break;
      default: input_ = -1; break;
    }
    settled_at_ = time_now() + cfg_.mux_settle_time;
  });
  on_read(7, [this](uint32_t) { return kind_code(cfg_.kind); });
  on_write(7, [this](uint32_t, uint8_t v) {
    if (wide(cfg_.kind) && v == 0) start_conversion();
  });
  on_read(8, [this](uint32_t) { return static_cast<uint8_t>(cfg_.d_sub ? 1 : 0); });
}

bool AnalogInputModule::settling() const { return time_now() < settled_at_; }

// Full scale is 8192 codes; the sum is rounded and clamped to signed 14 bits. In range 0 without
// converter error, 5 V gives 4096, and 10 V gives 8192, cut to 8191.
int AnalogInputModule::code_for(double volts, unsigned hw_range) const {
  const double ideal = volts / kFullScale[hw_range & 3] * 8192.0;
  const double code = std::floor(ideal * cfg_.gain_error + cfg_.offset_error + 0.5);
  return static_cast<int>(code > 8191 ? 8191 : code < -8192 ? -8192 : code);
}

double AnalogInputModule::selected_volts() const {
  const int in = settling() ? previous_input_ : input_;
  // With nothing selected the converter sees 0 V, though offset_error still shows in the code.
  if (in < 0) return 0;
  if (in >= 100) return input(static_cast<unsigned>(in - 100)) - input(static_cast<unsigned>(in - 100 + 8));
  return input(static_cast<unsigned>(in));
}

// The code is stored times four to left-align its 14 bits: 4096 becomes 0x4000. A start during
// settling still converts, using the previous input, and is counted.
void AnalogInputModule::start_conversion() {
  ++conversions_;
  if (wide(cfg_.kind) && settling()) ++unsettled_;
  // The track-and-hold takes the input at the start.
  result_ = static_cast<uint16_t>(code_for(selected_volts(), range_) * 4);
  ready_at_ = time_now() + cfg_.conversion_time;
}

// Addresses past the end of the chip are ignored here and read as 0 in word.
void AnalogInputModule::put_word(unsigned address, uint16_t value) {
  auto& mem = eeprom_->memory();
  if (address >= mem.size()) return;
  mem[address] = large_eeprom(cfg_.kind) ? value : reversed16(value);
}

uint16_t AnalogInputModule::word(unsigned address) {
  auto& mem = eeprom_->memory();
  if (address >= mem.size()) return 0;
  return large_eeprom(cfg_.kind) ? mem[address] : reversed16(mem[address]);
}

// Logical voltage words: user gain 0-4, user offset 5-9, default gain
// 32-36, default offset 37-41; sent 6-bit reversed, or at 80.. on kind 1207.
unsigned AnalogInputModule::voltage_word(unsigned logical) const {
  // On K1207 logical 37 goes to 101; on the other kinds logical 5 goes to 40.
  if (cfg_.kind == Kind::K1207) return logical < 32 ? 80 + logical : 96 + logical - 32;
  return reversed6(logical);
}

void AnalogInputModule::put_voltage_calibration(unsigned range, uint16_t gain, int16_t offset, bool user,
                                                bool defaults) {
  if (user) {
    put_word(voltage_word(range), gain);
    put_word(voltage_word(5 + range), static_cast<uint16_t>(offset));
    // Address 2 is used directly, not through voltage_word. It is where logical 16 would land,
    // which no gain or offset uses.
    if (range == 0 && cfg_.kind != Kind::K1207) put_word(2, gain);  // the backup copy
  }
  if (defaults) {
    put_word(voltage_word(32 + range), gain);
    put_word(voltage_word(37 + range), static_cast<uint16_t>(offset));
  }
}

// The channel must stay below 16, or its user gain would land among the user offsets.
void AnalogInputModule::put_current_calibration(unsigned channel, uint16_t gain, int16_t offset, bool user,
                                                bool defaults) {
  if (user) {
    put_word(channel, gain);
    put_word(16 + channel, static_cast<uint16_t>(offset));
  }
  if (defaults) {
    put_word(32 + channel, gain);
    put_word(64 + channel, static_cast<uint16_t>(offset));
  }
}

// 32768 stands for a gain of one; a gain_error of 1.02 gives 32125. The result fits sixteen bits
// only while gain_error is above about 0.5.
uint16_t AnalogInputModule::ideal_gain() const {
  return static_cast<uint16_t>(std::lround(32768.0 / cfg_.gain_error));
}

// Counted in quarter codes, like the left-aligned result: an offset_error of 3 at gain 1 gives
// -12. Dividing by gain_error suits a correction that multiplies first and adds the offset
// afterwards.
int16_t AnalogInputModule::ideal_offset() const {
  return static_cast<int16_t>(std::lround(-cfg_.offset_error * 4.0 / cfg_.gain_error));
}

void AnalogInputModule::factory_calibrate() {
  const uint16_t g = ideal_gain();
  const int16_t o = ideal_offset();
  // K19244 gets current words only, K1207 both sorts, and K138 neither.
  if (cfg_.kind != Kind::K19244 && cfg_.kind != Kind::K138)
    for (unsigned r = 0; r < 5; ++r) put_voltage_calibration(r, g, o);
  if (large_eeprom(cfg_.kind))
    for (unsigned c = 0; c < 15; ++c) put_current_calibration(c, g, o);
  const unsigned dates = large_eeprom(cfg_.kind) ? 122 : 0;
  const uint16_t date[3] = {2024, 5, 17};
  // The three date values are stored twice, in six consecutive logical words.
  for (unsigned i = 0; i < 6; ++i)
    put_word(dates ? dates + i : reversed6(10 + i), date[i % 3]);
  // 63 is its own mirror image, so one address serves both layouts.
  put_word(63, 0x5099);
}

namespace {
std::shared_ptr<Device> make(AnalogInputModule::Kind k) {
  AnalogInputModule::Config c;
  c.kind = k;
  auto m = std::make_shared<AnalogInputModule>(c);
  m->factory_calibrate();
  return m;
}
using K = AnalogInputModule::Kind;
const ModelRegistrar registrar("5099", [](std::string_view) { return make(K::K124); });
const ModelRegistrar registrar7("5099-7", [](std::string_view) { return make(K::K7); });
const ModelRegistrar registrar124("5099-124", [](std::string_view) { return make(K::K124); });
const ModelRegistrar registrar125("5099-125", [](std::string_view) { return make(K::K125); });
const ModelRegistrar registrar1202("5099-1202", [](std::string_view) { return make(K::K1202); });
const ModelRegistrar registrar19244("5099-19244", [](std::string_view) { return make(K::K19244); });
const ModelRegistrar registrar1207("5099-1207", [](std::string_view) { return make(K::K1207); });
const ModelRegistrar registrar138("5099-138", [](std::string_view) { return make(K::K138); });
}  // namespace

}  // namespace ctlio::sim
