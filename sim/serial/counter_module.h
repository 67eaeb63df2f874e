// sim/serial/counter_module.h: the remote counter module: two 32-bit
// counters with maximum and preset values, alarm limits and outputs, an LED
// display, input levels, minimum signal widths and a gate mode.
#pragma once

#include <array>

#include "sim/serial/remote_module.h"

namespace ctlio::sim {

class CTLIO_SIM_API CounterRemote : public RemoteModule {
 public:
  explicit CounterRemote(int address);

  // Pulses on a counter's input: counted while counting runs; past the
  // maximum the counter starts again from its preset value.
  void pulse(int counter, uint32_t n = 1);
  uint32_t count(int counter);
  uint32_t max_value(int counter);
  std::string display();
  int digital_outputs();

 protected:
  std::optional<std::string> command(std::string_view c) override;
  void apply_safe_values() override { do_ = 0; }

 private:
  std::array<uint32_t, 2> count_{}, max_{0xFFFFFFFFu, 0xFFFFFFFFu}, preset_{}, limit_{};
  std::array<bool, 2> running_{true, true}, alarm_{}, overflow_{};
  int do_ = 0, input_mode_ = 0, module_mode_ = 0, gate_ = 0;
  char alarm_mode_ = 'M';
  std::string level_high_ = "24", level_low_ = "08";
  std::string width_high_ = "00100", width_low_ = "00100";
  std::string display_;
};

}  // namespace ctlio::sim
