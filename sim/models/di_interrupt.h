// sim/models/di_interrupt.h: the eight-channel digital input module that
// latches edges and interrupts (ID 0x48).
//
// Registers: 0 reads the ID; a write of 0 to register N (0 to 7) clears both
// latches of channel N; 8 and 9 hold the falling- and rising-edge enables;
// 10 is a control register (kept); 11 and 12 read the latched falling and
// rising events; 13 reads the inputs inverted (a 0 bit is an active input).
//
// An input that becomes active is a rising edge, one that becomes inactive
// a falling edge; an edge latches when it is enabled for its channel. While
// any event is latched the module holds its slot's interrupt line up
// through the system register space (SystemSpace::raise), and drops it when
// the last latch is cleared.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API DiInterruptModule : public Device {
 public:
  static constexpr uint8_t kId = 0x48;
  static constexpr unsigned kChannels = 8;

  uint8_t read(uint32_t offset) override;
  void write(uint32_t offset, uint8_t value) override;

  // Physical stimulus: the input levels (1: active).
  void set_input(unsigned channel, bool active);
  void set_inputs(uint8_t active);
  // The input goes to the other level and back at once: both edges latch
  // (where enabled), as a pulse too short for anyone to read between them.
  void pulse(unsigned channel);
  // The channel changes level every `period` of the world's clock from now
  // on; the edges due are applied after each register access (a zero
  // period stops it).
  void toggle_every(unsigned channel, std::chrono::microseconds period);

  uint8_t inputs() const { return active_; }
  uint8_t rising_latched() const { return rising_; }
  uint8_t falling_latched() const { return falling_; }
  uint8_t rising_enables() const { return rising_enable_; }
  uint8_t falling_enables() const { return falling_enable_; }
  bool line() const { return line_; }

 private:
  void change(uint8_t active);  // new input levels: latch the enabled edges
  void update_line();
  void catch_up();  // the toggles due by now

  uint8_t active_ = 0, rising_ = 0, falling_ = 0;
  uint8_t rising_enable_ = 0, falling_enable_ = 0, control_ = 0;
  bool line_ = false;
  struct Toggle {
    std::chrono::microseconds period{0}, next{0};
  };
  std::array<Toggle, kChannels> toggles_{};
  bool catching_up_ = false;
};

}  // namespace ctlio::sim
