// sim/models/di_interrupt.cpp: the DI interrupt module.
#include "sim/models/di_interrupt.h"

#include "sim/board_services.h"
#include "sim/system_space.h"

namespace ctlio::sim {
namespace {

constexpr uint32_t kFallingEnable = 8, kRisingEnable = 9, kControl = 10, kFallingEvents = 11, kRisingEvents = 12,
                   kInputs = 13;

}  // namespace

// The value is taken before the due toggles are applied, so edges that catch_up() latches here
// show in the next read.
uint8_t DiInterruptModule::read(uint32_t offset) {
  uint8_t v = 0;
  switch (offset) {
    case 0: v = kId; break;
    case kFallingEnable: v = falling_enable_; break;
    case kRisingEnable: v = rising_enable_; break;
    case kControl: v = control_; break;
    case kFallingEvents: v = falling_; break;
    case kRisingEvents: v = rising_; break;
    case kInputs: v = static_cast<uint8_t>(~active_); break;
    default: break;
  }
  catch_up();
  return v;
}

void DiInterruptModule::write(uint32_t offset, uint8_t value) {
  if (offset < kChannels) {
    // Non-zero values are ignored. Writing 0 to register 3 keeps the latches under mask 0xF7, and
    // the line drops only if no other channel has an event left.
    if (value == 0) {
      const auto keep = static_cast<uint8_t>(~(1u << offset));
      rising_ &= keep;
      falling_ &= keep;
      update_line();
    }
  } else if (offset == kFallingEnable) {
    // Enables act when an edge arrives: changing them neither clears a latched event nor latches
    // an earlier edge.
    falling_enable_ = value;
  } else if (offset == kRisingEnable) {
    rising_enable_ = value;
  } else if (offset == kControl) {
    control_ = value;
  }
  // Running after the clear lets a newly due edge raise the line again as a fresh interrupt.
  catch_up();
}

void DiInterruptModule::set_input(unsigned channel, bool active) {
  if (channel >= kChannels) return;
  const auto bit = static_cast<uint8_t>(1u << channel);
  change(active ? static_cast<uint8_t>(active_ | bit) : static_cast<uint8_t>(active_ & ~bit));
}

void DiInterruptModule::set_inputs(uint8_t active) { change(active); }

void DiInterruptModule::pulse(unsigned channel) {
  if (channel >= kChannels) return;
  // Both edges latch before the line is looked at: one rise of the line.
  const auto bit = static_cast<uint8_t>(1u << channel);
  // active_ stays untouched, since the input ends at the level it had.
  rising_ |= static_cast<uint8_t>(rising_enable_ & bit);
  falling_ |= static_cast<uint8_t>(falling_enable_ & bit);
  update_line();
}

// Levels that stay the same give no edge, so repeating a value latches nothing.
void DiInterruptModule::change(uint8_t active) {
  const auto up = static_cast<uint8_t>(active & ~active_);
  const auto down = static_cast<uint8_t>(active_ & ~active);
  active_ = active;
  rising_ |= static_cast<uint8_t>(up & rising_enable_);
  falling_ |= static_cast<uint8_t>(down & falling_enable_);
  update_line();
}

void DiInterruptModule::update_line() {
  const bool up = (rising_ | falling_) != 0;
  // Further events while the line is up raise no new interrupt; all latches must be cleared first.
  if (up == line_) return;
  line_ = up;  // first: the signal may run the library's handler right away
  const int slot = World::get().slot_of(this);
  if (slot < 1 || slot > 8) return;
  if (up) system_space().raise(slot);
  else system_space().release(slot);
}

void DiInterruptModule::toggle_every(unsigned channel, std::chrono::microseconds period) {
  if (channel >= kChannels) return;
  toggles_[channel] = {period, World::get().clock().now() + period};
}

void DiInterruptModule::catch_up() {
  if (catching_up_) return;  // a handler running inside an edge of this loop
  catching_up_ = true;
  // Sampled once, so the loops end even if a handler moves the clock. Channels are caught up one
  // after another, not merged in time order.
  const auto now = World::get().clock().now();
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    Toggle& t = toggles_[ch];
    if (t.period.count() <= 0 || t.next > now) continue;
    // An even number of changes leaves the level as it was and latches what
    // the last two latch anyway: skip them.
    if (auto due = (now - t.next) / t.period + 1; due > 3) t.next += t.period * ((due - 2) / 2 * 2);
    while (t.next <= now) {
      t.next += t.period;
      set_input(ch, !((active_ >> ch) & 1u));
    }
  }
  catching_up_ = false;
}

namespace {
const ModelRegistrar registrar("5032W", [](std::string_view) { return std::make_shared<DiInterruptModule>(); });
}  // namespace

}  // namespace ctlio::sim
