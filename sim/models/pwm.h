// sim/models/pwm.h: the eight-channel PWM output module.
//
// Registers: 0 ID 0x64; 1 digital inputs, inverted; 2 synchronous-start
// mask; 3, 4 trigger-input masks; 5 reads back the selection, a write of 1
// stops the synchronised channels; 6 reads the firmware, a write of 1
// starts the synchronised channels; 7 selects channels for 8..15 (write)
// and reads the running channels (firmware 3 on); 8/9 high count, 10/11 low
// count, 12/13 burst count (low byte first); 14 control (bits 0..2
// prescaler shift, bit 3 enable, bit 4 burst); 15 write 0 starts.
//
// The output runs on the world's virtual clock: a channel started at t
// makes pulses of (high + low) << shift microseconds; a burst ends after its
// count of pulses. Clearing the enable bit stops a channel.
#pragma once

#include <array>
#include <chrono>

#include "sim/sim.h"

namespace ctlio::sim {

class CTLIO_SIM_API PwmModule : public RegisterDevice {
 public:
  static constexpr uint8_t kId = 0x64;
  explicit PwmModule(uint8_t firmware = 3);

  // Stimulus: input levels (bit n = input n) and a pulse on trigger input
  // 1 or 2.
  void set_inputs(uint8_t levels) { inputs_ = levels; }
  void trigger(int source);
  // A module whose selection read-back disagrees with what was selected.
  void break_selection(bool broken) { broken_selection_ = broken; }

  // The output as a scope shows it.
  bool running(unsigned channel) const;
  double frequency(unsigned channel) const;  // Hz; 0 when not running
  double duty(unsigned channel) const;       // %; of the programmed counts
  uint64_t pulses(unsigned channel) const;   // since the last start

  struct Channel {
    uint16_t high = 0, low = 0, burst = 0;
    uint8_t control = 0;
    bool started = false;
    std::chrono::microseconds start{0};
  };
  const Channel& channel(unsigned n) const { return ch_[n & 7]; }
  int starts(unsigned n) const { return starts_[n & 7]; }

 private:
  void start(unsigned n);
  uint64_t period_us(unsigned n) const;

  std::array<Channel, 8> ch_{};
  std::array<int, 8> starts_{};
  uint8_t selection_ = 0, inputs_ = 0;
  bool broken_selection_ = false;
};

}  // namespace ctlio::sim
