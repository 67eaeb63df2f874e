// sim/system_space.cpp: slot 9, the system register space.
#include "sim/system_space.h"

namespace ctlio::sim {
namespace {
// Presents the backplane's registers as a 256-byte array, with hooks on the offsets where a read
// or write does more than move a stored byte. The constructor binds those hooks; set_slot_count()
// and set_rotary() encode board wiring into plain registers. raise() and release() change a slot's
// line bit, latch an edge if its enable register allows it, then compare the pending set from
// before and after to decide whether to signal the slot driver.
constexpr uint8_t bit(int slot) { return static_cast<uint8_t>(1u << slot); }
}  // namespace

SystemSpace::SystemSpace() : RegisterDevice(0, 256) {
  reg(kDipSwitch) = 0;
  set_slot_count(8);
  set_rotary(0);

  for (uint32_t i = 0; i < 4; ++i)
    on_read(kTicks + i, [this, i](uint32_t) {
      // The clock moves before the sample, so each byte sees a later time. With a read time of one
      // tick and a count of 0xFE, byte 0 reads 0xFF and byte 1 then reads 0x01 from 0x100, which
      // assembles to 0x01FF.
      World::get().clock().advance(tick_read_time);
      return static_cast<uint8_t>(ticks() >> (8 * i));
    });

  on_read(kSources, [this](uint32_t) {
    uint8_t s = com_;
    if (second_) s |= 0x01;
    if (rising_pending_) s |= 0x04;
    if (level_pending()) s |= 0x08;
    if (falling_pending_) s |= 0x10;
    return s;
  });
  // The written enables are kept apart from the status, so reading this offset never returns them.
  on_write(kSources, [this](uint32_t, uint8_t v) { source_enables_ = v; });
  on_read(kSecondLevel, [this](uint32_t) { return second_; });
  // Writing a one clears that bit: 0x05 acknowledged with 0x01 leaves 0x04.
  on_write(kSecondLevel, [this](uint32_t, uint8_t v) { second_ &= static_cast<uint8_t>(~v); });
  on_read(kRisingPending, [this](uint32_t) { return rising_pending_; });
  on_write(kRisingPending, [this](uint32_t, uint8_t v) { rising_pending_ &= static_cast<uint8_t>(~v); });
  on_read(kLevelPending, [this](uint32_t) { return level_pending(); });
  on_write(kLevelPending, [](uint32_t, uint8_t) {});
  on_read(kFallingAck, [](uint32_t) { return uint8_t{0xFF}; });
  on_write(kFallingAck, [this](uint32_t, uint8_t v) { falling_pending_ &= static_cast<uint8_t>(~v); });
  on_write(kDispatchDone, [this](uint32_t, uint8_t) { ++dispatch_done; });
  // The write is diverted from the register array, so later reads still return the slot count and
  // rotary code.
  on_write(kRotarySlots, [this](uint32_t, uint8_t v) { led_output_ = v; });
  on_read(kIntControl, [this](uint32_t) { return int_control; });
  on_write(kIntControl, [this](uint32_t, uint8_t v) { int_control = v; });
  // This offset lies beyond the 256-byte array; without the hook a read would give 0xFF.
  on_read(kEndOfInterrupt, [](uint32_t) { return uint8_t{0}; });
  on_write(kEndOfInterrupt, [this](uint32_t, uint8_t v) { end_of_interrupt.push_back(v); });
}

void SystemSpace::set_slot_count(int slots) {
  // Older boards: a code at offset 35 (1, 4, or anything else for 8).
  reg(kSlotCountCode) = slots == 0 ? 0 : slots == 1 ? 1 : slots == 4 ? 4 : 8;
  // Newer boards: the high nibble of offset 101.
  uint8_t code = slots == 0 ? 0 : slots == 2 ? 4 : slots == 4 ? 6 : 1;
  // Keeps the rotary nibble: four slots with rotary 0 give 0x6F.
  reg(kRotarySlots) = static_cast<uint8_t>((reg(kRotarySlots) & 0x0F) | code << 4);
}

void SystemSpace::set_rotary(int position) {
  reg(kRotarySlots) = static_cast<uint8_t>((reg(kRotarySlots) & 0xF0) | (~position & 0x0F));
}

void SystemSpace::set_ticks(uint32_t value) {
  tick_base_ = value;
  tick_epoch_ = World::get().clock().now();
}

uint32_t SystemSpace::ticks() const {
  auto elapsed = World::get().clock().now() - tick_epoch_;
  return tick_base_ + static_cast<uint32_t>(elapsed / tick_period);
}

uint8_t SystemSpace::pending() {
  return static_cast<uint8_t>(rising_pending_ | level_pending() | falling_pending_);
}

void SystemSpace::fire_if_unmasked(int slot, uint8_t before) {
  uint8_t now = pending();
  // A slot that was already pending yields no fresh bit, so raising it again before its latch is
  // acknowledged sends no second signal.
  uint8_t fresh = static_cast<uint8_t>(now & ~before & bit(slot));
  if (fresh && (reg(kMasterMask) & bit(slot))) World::get().fire_interrupt(slot);
}

void SystemSpace::raise(int slot) {
  if (slot == 8) {  // no bit in the controller's masks: the driver signals directly
    World::get().fire_interrupt(slot);
    return;
  }
  if (slot < 0 || slot > 7 || line(slot)) return;
  // Must be sampled before lines_ changes, because level pending is computed from lines_.
  uint8_t before = pending();
  lines_ |= bit(slot);
  rising_pending_ |= static_cast<uint8_t>(reg(kRisingEnable) & bit(slot));
  fire_if_unmasked(slot, before);
}

void SystemSpace::release(int slot) {
  if (slot < 0 || slot > 7 || !line(slot)) return;
  uint8_t before = pending();
  lines_ &= static_cast<uint8_t>(~bit(slot));
  falling_pending_ |= static_cast<uint8_t>(reg(kFallingEnable) & bit(slot));
  fire_if_unmasked(slot, before);
}

}  // namespace ctlio::sim
