// sim/system_space.h: the system register space behind slot 9: backplane
// ID, DIP switch, battery, slot count, the free-running tick counter and the
// backplane's interrupt controller.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API SystemSpace : public RegisterDevice {
 public:
  // Register offsets as the backplane decodes them.
  static constexpr uint32_t kBackplaneId = 0, kDipSwitch = 1, kDispatchDone = 3, kSources = 5,
                            kSecondLevel = 7, kRisingEnable = 8, kRisingPending = 9,
                            kLevelEnable = 10, kLevelPending = 11, kFallingEnable = 12,
                            kFallingAck = 13, kBattery = 14, kTicks = 20, kTimer1 = 28,
                            kTimer2 = 30, kMasterMask = 34, kSlotCountCode = 35,
                            kRotarySlots = 101;
  // The interrupt control unit of the CPU's bus interface.
  static constexpr uint32_t kIntControl = 0xFF38, kEndOfInterrupt = 0xFF22;

  SystemSpace();

  // Physical stimulus. raise() asserts the slot's interrupt line: a rising
  // edge latches when enabled; a level is pending exactly while the line is
  // up (acknowledging it changes nothing until the module drops the line).
  // When a newly pending source is unmasked in the master mask, the slot
  // driver's signal is sent (World::fire_interrupt). release() drops the
  // line (falling edge).
  void raise(int slot);
  void release(int slot);
  bool line(int slot) const { return slot >= 0 && slot < 8 && ((lines_ >> slot) & 1u); }
  // Second-level sources (bit 0 timer 1 .. bit 4 battery low) and the
  // serial ports 2 to 4 (bits 5 to 7 of the source status).
  void raise_second(unsigned bit) { second_ |= static_cast<uint8_t>(1u << bit); }
  void raise_com(int port) { com_ |= static_cast<uint8_t>(1u << (port + 3)); }

  // Switch positions and wiring, encoded into the registers the boards read:
  // offset 35 (slot-count code of the older boards) and offset 101 (slot
  // count in the high nibble, rotary switch inverted in the low nibble).
  void set_slot_count(int slots);
  void set_rotary(int position);

  // Tick counter: counts `tick_period` of the world's clock. A read of one
  // counter byte takes `tick_read_time` (the bus access), so a read of the
  // four bytes can straddle a carry.
  void set_ticks(uint32_t value);
  uint32_t ticks() const;
  std::chrono::microseconds tick_period{1000};
  std::chrono::microseconds tick_read_time{0};

  // Interrupt controller state.
  uint8_t rising_pending() const { return rising_pending_; }
  uint8_t level_pending() { return static_cast<uint8_t>(lines_ & reg(kLevelEnable)); }
  uint8_t falling_pending() const { return falling_pending_; }
  uint8_t second_level() const { return second_; }
  uint8_t source_enables() const { return source_enables_; }
  uint8_t led_output() const { return led_output_; }  // last write of offset 101
  uint8_t int_control = 0x0F;                         // masked at reset
  std::vector<uint8_t> end_of_interrupt;              // writes of kEndOfInterrupt
  int dispatch_done = 0;                              // writes of kDispatchDone

 private:
  void fire_if_unmasked(int slot, uint8_t before);

  uint8_t pending();  // every slot source
  uint8_t lines_ = 0, rising_pending_ = 0, falling_pending_ = 0;
  uint8_t second_ = 0, com_ = 0, source_enables_ = 0, led_output_ = 0;
  uint32_t tick_base_ = 0;
  std::chrono::microseconds tick_epoch_{0};
};

}  // namespace ctlio::sim
