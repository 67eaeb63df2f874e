// sim/models/counter32.cpp: the 32-bit counter/frequency module's registers.
#include "sim/models/counter32.h"

#include <cmath>

namespace ctlio::sim {

// Simulates counters fed by stimulus calls and read through registers. The pulse, quadrature and
// frequency methods consult the mode registers on each call, so a mode must be set before the
// stimulus it should affect. Counts collect in counters_, while period derives its value from the
// signal's frequency on demand. A reader selects a source, latches it and then reads four bytes of
// the frozen value.
Counter32Module::Counter32Module(std::shared_ptr<MicrowireEepromChip> eeprom, uint8_t firmware)
    : RegisterDevice(kId, 32), eeprom_(eeprom ? std::move(eeprom) : std::make_shared<MicrowireEepromChip>()) {
  RegisterDevice::reg(2) = firmware;
  attach_microwire(*this, eeprom_, MicrowireWiring{1, 0x01, 0x02, 0x04, 1, 0x01});
  // The ready line of a write shares bit 0 of the ID register.
  on_read(0, [this](uint32_t) {
    return static_cast<uint8_t>(eeprom_->do_out() ? kId : kId & ~1u);
  });
  on_write(0, [this](uint32_t, uint8_t v) { xor_ = v; });
  on_write(7, [this](uint32_t, uint8_t v) { selector_ = v; });
  // Selector bit 2 picks channels 4 to 7. Levels 0xA0 with inversion 0x80 and selector 4 read as
  // 2.
  on_read(7, [this](uint32_t) {
    // The filter passes steady levels unchanged.
    const uint8_t seen = levels_ ^ xor_;
    return static_cast<uint8_t>((selector_ & 4) ? (seen >> 4) & 0x0F : seen & 0x0F);
  });
  on_write(17, [this](uint32_t, uint8_t v) {
    if (v != 0) return;
    // Register 16 must be written first: 2 latches counter 2, and 10 latches the period of channel
    // 2. Later counts leave the latched bytes alone.
    const unsigned sel = RegisterDevice::reg(16) & 0x0F;
    latched_ = sel < 8 ? counters_[sel] : period(sel - 8);
  });
  for (uint32_t i = 0; i < 4; ++i)
    on_read(16 + i, [this, i](uint32_t) { return static_cast<uint8_t>(latched_ >> (8 * i)); });
  on_write(19, [this](uint32_t, uint8_t mask) {
    // Mask 0x05 clears channels 0 and 2. A running signal still shows its period, because that
    // comes from hz_, and latched_ keeps its value.
    for (unsigned c = 0; c < 8; ++c)
      if (mask & (1u << c)) {
        counters_[c] = 0;
        periods_[c] = 0;
      }
  });
  on_write(27, [this](uint32_t, uint8_t v) { width_byte_ = v & 1; });
  for (uint32_t g = 0; g < 3; ++g)
    on_write(24 + g, [this, g](uint32_t, uint8_t v) {
      // Each write replaces one half of the width: 0x34 with register 27 at 0, then 0x12 with it
      // at 1, gives 0x1234.
      widths_[g] = width_byte_ ? static_cast<uint16_t>((widths_[g] & 0x00FF) | v << 8)
                               : static_cast<uint16_t>((widths_[g] & 0xFF00) | v);
    });
}

bool Counter32Module::pair_pulse_dir(unsigned pair) const {
  auto& self = const_cast<Counter32Module&>(*this);
  return (self.RegisterDevice::reg(4) >> pair) & 1u;
}

// The bit in register 10 has no effect unless the pair's bit in register 4 is set too.
bool Counter32Module::pair_ab(unsigned pair) const {
  auto& self = const_cast<Counter32Module&>(*this);
  return pair_pulse_dir(pair) && ((self.RegisterDevice::reg(10) >> pair) & 1u);
}

void Counter32Module::count_up_down(unsigned pair, bool up, uint32_t n) {
  // The even counter collects up steps and the odd one down steps, so pair 1 uses counters 2 and
  // 3. Sums wrap at 32 bits.
  counters_[2 * pair + (up ? 0 : 1)] += n;
}

void Counter32Module::pulses(unsigned channel, uint32_t count) {
  channel &= 7;
  const unsigned pair = channel / 2;
  if (pair_ab(pair)) return;  // quadrature inputs
  if (pair_pulse_dir(pair)) {
    // The direction is the odd input's level at the time of the call, so set_level must come
    // first.
    if (channel % 2 == 0) count_up_down(pair, (levels_ >> (channel + 1)) & 1u, count);
    return;  // the direction input counts nothing
  }
  counters_[channel] += count;
}

void Counter32Module::quadrature(unsigned pair, int64_t steps) {
  pair &= 3;
  if (!pair_ab(pair)) return;
  const uint64_t n = static_cast<uint64_t>(steps < 0 ? -steps : steps);
  count_up_down(pair, steps >= 0, static_cast<uint32_t>(n));
}

void Counter32Module::set_level(unsigned channel, bool level) {
  channel &= 7;
  levels_ = static_cast<uint8_t>(level ? levels_ | 1u << channel : levels_ & ~(1u << channel));
}

void Counter32Module::set_frequency(unsigned channel, double hz) {
  channel &= 7;
  // The last period must be taken before hz_ is zeroed, since period computes it from hz_. If
  // measurement is disabled, 0 is kept.
  if (hz <= 0) periods_[channel] = period(channel);
  hz_[channel] = hz > 0 ? hz : 0;
}

uint32_t Counter32Module::period(unsigned channel) const {
  channel &= 7;
  auto& self = const_cast<Counter32Module&>(*this);
  if (!((self.RegisterDevice::reg(8) >> channel) & 1u)) return 0;
  if (hz_[channel] <= 0) return periods_[channel];
  // One period of the 100 MHz reference, or eleven counted from the first
  // edge in high-speed mode.
  const double one = 1e8 / hz_[channel];
  // At 1000 Hz one period is 100000 counts, and this mode gives 1100001.
  if ((self.RegisterDevice::reg(9) >> channel) & 1u) return static_cast<uint32_t>(std::llround(11 * one)) + 1;
  return static_cast<uint32_t>(std::llround(one));
}

namespace {
const ModelRegistrar registrar("5028W", [](std::string_view) { return std::make_shared<Counter32Module>(); });
const ModelRegistrar registrar6("6028W", [](std::string_view) { return std::make_shared<Counter32Module>(); });
}  // namespace

}  // namespace ctlio::sim
