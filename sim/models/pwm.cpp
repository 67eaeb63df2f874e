// sim/models/pwm.cpp: the PWM module's registers and its outputs in time.
#include "sim/models/pwm.h"

namespace ctlio::sim {
namespace {
// Works out the PWM output on demand instead of running it: a channel is its counts, its control
// byte and a start time, and its state and pulse count follow from the virtual clock when asked.
// Writes to registers 8 to 15 act on the channels picked through register 7, so the selection has
// to be written first. Register 15, register 6 and the trigger inputs lead to start(), the last
// two through the masks in registers 2 to 4.
std::chrono::microseconds time_now() { return World::get().clock().now(); }
constexpr bool enabled(const PwmModule::Channel& c) { return (c.control & 0x08) != 0; }
constexpr bool burst_mode(const PwmModule::Channel& c) { return (c.control & 0x10) != 0; }
}  // namespace

PwmModule::PwmModule(uint8_t firmware) : RegisterDevice(kId, 16) {
  reg(6) = firmware;
  on_write(0, [](uint32_t, uint8_t) {});  // a reset strobe; the ID stays
  on_read(1, [this](uint32_t) { return static_cast<uint8_t>(~inputs_); });
  // The broken read-back flips all eight bits, so it never equals the real selection: 0x03 reads
  // as 0xFC.
  on_read(5, [this](uint32_t) { return static_cast<uint8_t>(broken_selection_ ? selection_ ^ 0xFF : selection_); });
  on_write(5, [this](uint32_t, uint8_t v) {
    if (v != 1) return;
    for (unsigned n = 0; n < 8; ++n)
      if (reg(2) & (1u << n)) ch_[n].started = false;
  });
  on_read(6, [this](uint32_t) { return reg(6); });
  on_write(6, [this](uint32_t, uint8_t v) {
    if (v != 1) return;
    for (unsigned n = 0; n < 8; ++n)
      if (reg(2) & (1u << n)) start(n);
  });
  on_write(7, [this](uint32_t, uint8_t v) { selection_ = v; });
  on_read(7, [this](uint32_t) {
    if (reg(6) < 3) return uint8_t{0};
    uint8_t m = 0;
    for (unsigned n = 0; n < 8; ++n)
      if (running(n)) m = static_cast<uint8_t>(m | 1u << n);
    return m;
  });
  // Count registers: low byte, then high byte, into every selected channel.
  auto word = [this](uint32_t offset, uint8_t v, uint16_t Channel::*field) {
    const bool high_byte = offset & 1;
    for (unsigned n = 0; n < 8; ++n) {
      if (!(selection_ & (1u << n))) continue;
      uint16_t& w = ch_[n].*field;
      // Replaces one byte and keeps the other: 0x1234 with a high byte of 0xAB becomes 0xAB34. A
      // running channel uses the half-written count at once.
      w = high_byte ? static_cast<uint16_t>((w & 0x00FF) | v << 8) : static_cast<uint16_t>((w & 0xFF00) | v);
    }
  };
  on_write(8, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::high); });
  on_write(9, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::high); });
  on_write(10, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::low); });
  on_write(11, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::low); });
  on_write(12, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::burst); });
  on_write(13, [word](uint32_t o, uint8_t v) { word(o, v, &Channel::burst); });
  on_write(14, [this](uint32_t, uint8_t v) {
    for (unsigned n = 0; n < 8; ++n) {
      if (!(selection_ & (1u << n))) continue;
      ch_[n].control = v;
      if (!enabled(ch_[n])) ch_[n].started = false;
    }
  });
  on_write(15, [this](uint32_t, uint8_t v) {
    if (v != 0) return;
    for (unsigned n = 0; n < 8; ++n)
      if (selection_ & (1u << n)) start(n);
  });
}

// Starting a running channel moves its time base to now, so its burst and pulse count begin again.
// A disabled channel is skipped and not counted in starts_.
void PwmModule::start(unsigned n) {
  Channel& c = ch_[n];
  if (!enabled(c)) return;
  c.started = true;
  c.start = time_now();
  ++starts_[n];
}

void PwmModule::trigger(int source) {
  if (source != 1 && source != 2) return;
  const uint8_t mask = reg(source == 1 ? 3 : 4);
  for (unsigned n = 0; n < 8; ++n)
    if (mask & (1u << n)) start(n);
}

// Gives 0 when both counts are 0, so callers test it before dividing. High 300, low 700 and a
// shift of 2 make 1000 << 2 = 4000 us.
uint64_t PwmModule::period_us(unsigned n) const {
  const Channel& c = ch_[n & 7];
  return (uint64_t{c.high} + c.low) << (c.control & 7);
}

uint64_t PwmModule::pulses(unsigned n) const {
  const Channel& c = ch_[n & 7];
  const uint64_t period = period_us(n);
  if (!c.started || period == 0) return 0;
  // Only whole periods count: 10000 us at a period of 4000 us gives 2.
  const uint64_t made = static_cast<uint64_t>((time_now() - c.start).count()) / period;
  const uint64_t burst = c.burst == 0 ? 65536 : c.burst;
  return burst_mode(c) && made > burst ? burst : made;
}

bool PwmModule::running(unsigned n) const {
  const Channel& c = ch_[n & 7];
  if (!c.started || !enabled(c)) return false;
  if (!burst_mode(c)) return true;
  const uint64_t burst = c.burst == 0 ? 65536 : c.burst;
  const uint64_t period = period_us(n);
  // The flag started stays set after a burst runs out, so the end is found from elapsed time here,
  // while pulses() keeps reporting the full burst.
  return period != 0 && static_cast<uint64_t>((time_now() - c.start).count()) < burst * period;
}

double PwmModule::frequency(unsigned n) const {
  const uint64_t period = period_us(n);
  return running(n) && period ? 1e6 / static_cast<double>(period) : 0.0;
}

double PwmModule::duty(unsigned n) const {
  const Channel& c = ch_[n & 7];
  const unsigned sum = unsigned{c.high} + c.low;
  return sum ? 100.0 * c.high / sum : 0.0;
}

namespace {
const ModelRegistrar registrar("5091W", [](std::string_view) { return std::make_shared<PwmModule>(); });
const ModelRegistrar registrar6("6091W", [](std::string_view) { return std::make_shared<PwmModule>(); });
}  // namespace

}  // namespace ctlio::sim
